/*
 * Sets up operating-system conditions for the tests and reports what the program did under them,
 * using POSIX calls and Qt's own view of its windows. Setup failures that are checked end the run
 * through qFatal, so a test does not go on from a state that was never reached. The settings watch
 * changes a process-wide environment variable from its construction to its destruction. Window
 * facts come from one helper that reads a QWindow into a TopWindow.
 */
#include "testplatform.h"

#include "filesizelimit_posix.h"
#include "textfile.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QFile>
#include <QFileDialog>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testplatform {

RunningListing::RunningListing(const QString &path)
    : m_file(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644))
{
    // LOCK_EX without LOCK_NB waits until another holder lets go. The file is created if missing
    // but not truncated, so a listing already there keeps its text.
    if (m_file < 0 || ::flock(int(m_file), LOCK_EX) != 0)
        qFatal("cannot lock %s", qPrintable(path));
}

// Closing the descriptor is what drops the lock; O_CLOEXEC keeps programs started meanwhile from
// inheriting it and holding the lock longer.
RunningListing::~RunningListing() { ::close(int(m_file)); }

QString reasonFor(Failure failure)
{
    switch (failure) {
    // POSIX has one error, ENOENT, for a missing file and for a missing folder on the way to it.
    case Failure::FileNotFound:
    case Failure::PathNotFound:
        return QString::fromLocal8Bit(std::strerror(ENOENT));
    case Failure::IsDirectory:
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    case Failure::InUse:
        return QString::fromUtf8(files::kInUseReason);
    }
    return {};
}

QByteArray saved(QByteArray text) { return text; }

WritesFailBeyond::WritesFailBeyond(qint64 bytes) : m_limit(std::make_shared<FileSizeLimit>(rlim_t(bytes))) {}

WritesFailBeyond::~WritesFailBeyond() = default;

bool WritesFailBeyond::canFailWrites() { return true; }

void changeAttributesOnly(const QString &path)
{
    // A new mode moves the inode's change time but leaves the content and the modification time
    // alone.
    if (::chmod(QFile::encodeName(path).constData(), 0600) != 0)
        qFatal("cannot change the permissions of %s", qPrintable(path));
}

void rewriteKeepingTime(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    if (::stat(name.constData(), &before) != 0)
        qFatal("cannot look at %s", qPrintable(path));
    QFile file(path);
    // ReadWrite does not truncate: writing "xy" over "abcdef" leaves "xycdef".
    if (!file.open(QIODevice::ReadWrite) || file.write(bytes) != bytes.size())
        qFatal("cannot rewrite %s", qPrintable(path));
    // Closed before the times are set, since buffered bytes flushed later would move the
    // modification time again.
    file.close();
    // utimensat takes the access time first, then the modification time, both to the nanosecond.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    if (::utimensat(AT_FDCWD, name.constData(), times, 0) != 0)
        qFatal("cannot put the time back on %s", qPrintable(path));
}

QString argumentEncoding() { return QStringLiteral("UTF-8"); }

std::optional<QByteArray> inNewTextEncoding(const QString &text) { return text.toUtf8(); }

bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The line reads "pid (name) state ...", and the name may itself hold spaces and parentheses,
    // so the last ")" ends it. In "42 (a) b) S" that is index 8, and the state is at 10. A zombie,
    // "Z", has exited and only waits for its parent, so it counts as not running.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
}

void answerFileDialog(QStringList *openedIn, const QString &name)
{
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    // With no dialog up yet, openedIn stays as it was, which lets the caller tell that nothing was
    // answered.
    if (!dialog || !dialog->isVisible())
        return;
    *openedIn << dialog->directory().canonicalPath();
    if (name.isEmpty()) {
        dialog->reject();
        return;
    }
    dialog->selectFile(name);
    // accept() is protected in QFileDialog but public in QDialog; being virtual, the file dialog's
    // own version still runs.
    static_cast<QDialog *>(dialog)->accept();
}

void installStandIns(const QString &folder, const QString &bin)
{
    if (!QFile::copy(QStringLiteral(TORVANE_FIXTURES "/script.pl"), folder + QStringLiteral("/script.pl")))
        qFatal("cannot copy the fixture script");
    const QString terminal = bin + QStringLiteral("/x-terminal-emulator");
    QFile file(terminal);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(terminal));
    // Called with "-e perl script.pl", it records three lines, drops the "-e" and becomes "perl
    // script.pl". The record goes to the working directory, where ranInAConsole looks for it.
    file.write("#!/bin/sh\n"
               "printf '%s\\n' \"$@\" > \"$PWD/terminal-args\"\n"
               "[ \"$1\" = -e ] && shift\n"
               "exec \"$@\" > /dev/null\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool ranInAConsole(const QString &folder)
{
    QFile file(folder + QStringLiteral("/terminal-args"));
    return file.open(QIODevice::ReadOnly) && file.readAll().startsWith("-e\n");
}

// Qt's settings go under XDG_CONFIG_HOME, pointed at a folder of the test's.
QtSettingsWatch::QtSettingsWatch() : m_previous(qgetenv("XDG_CONFIG_HOME"))
{
    m_folder = QDir::tempPath() + QStringLiteral("/torvane-settings-watch");
    // The folder's name is fixed, so leftovers of an earlier run would otherwise count as settings
    // left behind.
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_folder));
}

QtSettingsWatch::~QtSettingsWatch()
{
    qputenv("XDG_CONFIG_HOME", m_previous);
    QDir(m_folder).removeRecursively();
}

bool QtSettingsWatch::leftBehind() const
{
    // Hidden is needed for dot files, which the listing would otherwise pass over.
    return !QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
}

} // namespace testplatform

namespace testplatform {

namespace {

TopWindow described(const QWindow *window)
{
    TopWindow top;
    top.title = window->title();
    if (const QWindow *owner = window->transientParent())
        top.owner = owner->title();
    // A minimized window still counts as visible in Qt, so its state is checked as well.
    top.shown = window->isVisible() && !(window->windowStates() & Qt::WindowMinimized);
    top.taskBarButton = window->isVisible() && window->type() == Qt::Window && !window->transientParent();
    return top;
}

} // namespace

QList<TopWindow> topWindows()
{
    QList<TopWindow> windows;
    for (const QWindow *window : QGuiApplication::topLevelWindows())
        windows << described(window);
    return windows;
}

// The widget must already have its native window: windowHandle() is null before that, and
// described() dereferences it.
TopWindow topWindowOf(const QWidget *window) { return described(window->windowHandle()); }

bool applicationOwnsWindows() { return false; }

QString windowInFront()
{
    const QWindow *focus = QGuiApplication::focusWindow();
    return focus ? focus->title() : QString();
}

void minimizeWithItsBox(QWidget *window) { window->showMinimized(); }

void restoreFromTheTaskBar()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // showNormal also clears a maximized state, so such a window comes back at its normal
        // size.
        if (window->isMinimized())
            window->showNormal();
    }
}

} // namespace testplatform
