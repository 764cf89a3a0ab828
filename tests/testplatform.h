// What the window tests need of the platform, implemented once per
// platform, so that their tables say per platform what must differ.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

class QWidget;

namespace testplatform {

// A running listing as the relay file sees it: a writer holding the file,
// with the platform's own means (an exclusive flock on Linux; on Windows a
// handle open for writing that lets others only read, as cmd.exe's
// redirection holds it).
class RunningListing {
public:
    explicit RunningListing(const QString &path);
    ~RunningListing();
    RunningListing(const RunningListing &) = delete;
    RunningListing &operator=(const RunningListing &) = delete;

private:
    std::intptr_t m_file;
};

enum class Failure { FileNotFound, PathNotFound, IsDirectory, InUse };

// The system's own reason for a failure, as the file layer's messages
// carry it: without its trailing full stop.
QString reasonFor(Failure failure);

// A path as the system names it: with backslashes on Windows.
inline QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// Text as a saved file holds it: lines end in CR LF on Windows.
QByteArray saved(QByteArray text);

// The bytes of a text that has no encoding of its own yet (a new file, or
// plain ASCII) as the system stores text for the script: UTF-8 on Linux, the
// ANSI code page on Windows; nothing when that code page cannot hold it.
std::optional<QByteArray> inNewTextEncoding(const QString &text);

// While alive, a file this process writes cannot grow beyond bytes: a
// write past it fails part-way, as on a full disk. Where the system cannot
// limit it (Windows), canFailWrites() is false and it does nothing.
class WritesFailBeyond {
public:
    explicit WritesFailBeyond(qint64 bytes);
    ~WritesFailBeyond();
    WritesFailBeyond(const WritesFailBeyond &) = delete;
    WritesFailBeyond &operator=(const WritesFailBeyond &) = delete;
    static bool canFailWrites();

private:
    std::shared_ptr<void> m_limit;
};

// What other programs do to a file behind the program's back, changing
// its inode and nothing else that a look tells: its permissions or
// attributes changed, leaving it writable (Linux: others may no longer read
// it; Windows: it is hidden); or its bytes rewritten at the same size with
// the time it was written put back, to the last digit.
void changeAttributesOnly(const QString &path);
void rewriteKeepingTime(const QString &path, const QByteArray &bytes);

// The encoding the script's arguments travel in: "UTF-8" on Linux, the
// system's ANSI code page on Windows ("Windows-1252").
QString argumentEncoding();

// Puts in place what a started command runs: "script.pl" in folder, and in
// bin, which the test puts first on the search path, what stands in for the
// console of downloads on Linux (a terminal emulator that records how it
// was called in "terminal-args" and runs the command) or for perl.exe on
// Windows. Both record their arguments as the fixture script does.
void installStandIns(const QString &folder, const QString &bin);

// Whether the download in folder was started in a console: on Linux the
// terminal emulator was called with -e; on Windows cmd.exe is given a new
// console when it is started, which the launch's own tests check.
bool ranInAConsole(const QString &folder);

// Whether the process runs; one that has exited runs no longer, even
// before it is reaped.
bool isRunning(qint64 pid);

// Answers the system's file dialog once one is open: records the folder it
// opened in, then confirms name, or cancels when name is empty. Does
// nothing while no dialog is open.
void answerFileDialog(QStringList *openedIn, const QString &name);

// Watches the place where Qt keeps its settings (a file under the user's
// configuration folder on Linux, a registry key on Windows) while alive.
// The program's top-level windows as the desktop has them. On Windows, as
// the system has them: the owner, and the task bar's rule (a shown window
// gets a button when nothing owns it, or it asks for one, and it is no tool
// window). Elsewhere as Qt tells the window manager: the transient parent,
// and a button for a shown normal window that is transient for none.
struct TopWindow {
    QString title;
    QString owner; // the owner's title; empty when nothing owns it
    bool shown = false;
    bool taskBarButton = false;
};
QList<TopWindow> topWindows();
TopWindow topWindowOf(const QWidget *window);

// Whether a window of the application's own owns the program's windows, as
// on Windows.
bool applicationOwnsWindows();

// The title of the program's window in front of the others.
QString windowInFront();

// The window's own minimize box, as the user presses it; the task bar's
// command that restores the program's minimized windows.
void minimizeWithItsBox(QWidget *window);
void restoreFromTheTaskBar();

class QtSettingsWatch {
public:
    QtSettingsWatch();
    ~QtSettingsWatch();
    QtSettingsWatch(const QtSettingsWatch &) = delete;
    QtSettingsWatch &operator=(const QtSettingsWatch &) = delete;

    bool leftBehind() const;

private:
    QString m_folder;
    QByteArray m_previous;
};

} // namespace testplatform
