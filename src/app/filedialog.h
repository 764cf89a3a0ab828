// An open or save dialog that, like a dialog component on a form, lives as
// long as its window and remembers the name it gave last. Running it goes
// through a replaceable runner, so that tests can answer it.
//
// Before the dialog shows, the folder it would open in is looked at beside
// the window: the system's dialog reads it on the GUI thread, and a folder
// that does not answer (a network share, a stopped disk) would freeze the
// whole program, its end included, for as long as it does not answer. One
// that has not answered within a second is said, and the dialog opens in
// the home folder instead; when that does not answer either, it does not
// open, and that is said too.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

class FileDialog : public QObject {
    Q_OBJECT

public:
    enum class Kind { Open, Save };
    // Shows the dialog in dialog.folder() with dialog.fileName in its name
    // box; on confirmation stores the chosen full path in dialog.fileName
    // and returns true.
    using Runner = std::function<bool(FileDialog &dialog, QWidget *parent)>;
    // Looks at a folder beside the window: the future finishes once the
    // folder has answered, however.
    using Probe = std::function<QFuture<void>(const QString &folder)>;

    explicit FileDialog(Kind kind, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    // Opens the dialog without waiting for the folder: finished(true) with
    // fileName set to the chosen full path, or finished(false). While one
    // is on its way, open() does nothing.
    void open(QWidget *parent);
    bool isOpen() const { return m_state != State::Closed; }
    // Runs the dialog at once, in the folder as it is; the name chosen is
    // given with the system's own separators, and the working directory is
    // put back afterwards, should the system's dialog have moved it.
    bool execute(QWidget *parent);
    // A note about the folder (folderWaits()) that the user reads before
    // the dialog opens: the dialog, modal, would cover it until it closed.
    // Once the folder has answered, the dialog waits for the note to go.
    void openAfter(QWidget *note);
    void setRunner(Runner runner) { m_runner = std::move(runner); }
    void setProbe(Probe probe) { m_probe = std::move(probe); }

    // The folder the dialog opens in, for its runner.
    QString folder() const { return m_folder; }
    // The process's working folder (absolute, UTF-8). While the dialog is
    // open, and until the folder is back, the one it had when the dialog
    // was asked for: Windows' Open dialog moves the process's folder while
    // the user browses, so does Linux's (see filedialog_qt.cpp), and
    // putting it back, which may wait on the folder, is done beside the
    // window.
    std::string workingFolder() const;

    // The name box's text: what the dialog opens with and what it gave last.
    QString fileName;

Q_SIGNALS:
    void finished(bool chosen);
    // The folder has not answered within a second: what is done instead.
    void folderWaits(const QString &text);

private:
    enum class State { Closed, LookingAtFolder, LookingAtHome, AfterNote, Showing };

    QString openingFolder() const;
    void look(QFutureWatcher<void> &watcher, const QString &folder);
    void answered(const QString &folder);
    void waited();
    void show(const QString &folder);
    void close(bool chosen);
    void hold();
    void release();
    bool run(QWidget *parent);

    Kind m_kind;
    Runner m_runner;
    Probe m_probe;
    State m_state = State::Closed;
    std::optional<std::string> m_heldFolder;
    QString m_wanted;
    QString m_folder;
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_note;
    QString m_answered;
    QTimer m_patience;
    QFutureWatcher<void> m_wantedAnswer;
    QFutureWatcher<void> m_homeAnswer;
    QFutureWatcher<void> m_putBack;
};

namespace filedialog {

// The system's own dialog, implemented once per platform: no title, filter,
// default extension or folder of its own; it opens in dialog.folder() (or
// where the remembered name lies), accepts any name, existing or not,
// asks nothing before a name is replaced (nothing is written until the
// user saves again), and leaves no settings behind.
bool runSystemDialog(FileDialog &dialog, QWidget *parent);

// Looks at the folder on a thread of its own that nothing ever waits for:
// a folder that never answers holds that thread, and neither the window
// nor the program's end.
QFuture<void> lookAtFolder(const QString &folder);

// Makes the folder the process's working folder, on such a thread too.
QFuture<void> changeFolder(const QString &folder);

} // namespace filedialog
