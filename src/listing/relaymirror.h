// The relay file's life as the main window sees it: emptied or written
// with the scratch list, mirrored into the output memos, removed at close.
//
// Where the file lies is asked as each operation is asked for, on the GUI
// thread, and the operation carries that absolute name to its file thread:
// a dialog that moves the process's working folder while an operation
// waits its turn changes nothing of it.
//
// Every operation on the file runs on the file threads, never on the GUI
// thread, one at a time and in the order asked, so that a working folder
// that stops answering (a network share, a FUSE mount) costs listings,
// never the window. What else must happen in that order (the start of a
// listing, which truncates the file) waits its turn too, beside the window
// as well.
//
// A memo is given the file's text only when it differs from what the memo
// shows, so a finished listing keeps the place the user scrolled to; a file
// whose stamp has not changed since it was shown is not even read again.
// Reading the file and building the memo's document happen on a file
// thread, so a listing of tens of megabytes does not freeze the window: the
// GUI thread only swaps the finished document in. A listing too large to
// hold in memory empties the memo and is told (tooLarge()), instead of
// ending the program; it stays in the file.
#pragma once

#include "memotext.h"
#include "textfile.h"

#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QPlainTextEdit;
class QTextDocument;

class RelayMirror : public QObject {
    Q_OBJECT

public:
    // The relay file's absolute name, as it is now (it may wait on no disk).
    using PathNow = std::function<std::string()>;
    explicit RelayMirror(PathNow path, QObject *parent = nullptr);
    ~RelayMirror() override;

    // Empties the file, or writes bytes into it. A failure is told by
    // saveFailed() when told is set, and passes without a word otherwise.
    void save(std::string bytes, bool told);
    // Starts bringing the file into memo, unless the memo already shows
    // this state of the file or a load is already on its way. A file that
    // cannot be read (missing, or still being written) leaves the memo as
    // it was.
    void showIn(QPlainTextEdit *memo);
    // Once everything asked before has been done, runs turn on the GUI
    // thread, then the work it gives (if any) on a file thread, then what
    // that gives back on the GUI thread, unless the file's end has been
    // asked for meanwhile. What is asked after it waits for the work, not
    // for what it gives back. Work must not throw.
    using Beside = std::function<std::function<void()>()>;
    using Turn = std::function<Beside()>;
    void afterPendingBeside(Turn turn);
    // Removes the file, unless someone still writes it, once everything
    // asked before has been done, and cancels loads not yet begun. The
    // last thing asked: it no longer needs the event loop to go on, so
    // that it is done even as the program ends (as far as the end waits).
    void removeAtEnd();

    // Something asked has not been done yet.
    bool isBusy() const { return m_running || !m_queue.empty(); }
    bool isLoading() const { return isBusy(); }

    // The last load found the file too large to be shown: the memo it was
    // for was emptied, and the listing is to be read in the file itself.
    // Told until a load shows the file again, the file is written here or
    // by a listing started after it, or the user has read it.
    bool tooLarge() const { return m_tooLarge; }
    void dismissTooLarge();
    // What tells it, naming the file as it was given.
    QString tooLargeText() const;

    // How a listing's bytes become a memo's document on a file thread
    // (listingtext::listingDocument); tests give one that runs out of
    // memory.
    using DocumentMaker = std::function<std::unique_ptr<QTextDocument>(
        std::string_view bytes, const memotext::Look &look, const memotext::StopFlag *stop)>;
    void setDocumentMaker(DocumentMaker maker) { m_makeDocument = std::move(maker); }

    struct Loaded {
        std::optional<files::Stamp> stamp;
        size_t textHash = 0; // of the bytes the text is read from
        bool failed = false;
        bool unchanged = false; // the stamp the memo shows: not read again
        bool tooLarge = false;  // failed: more than memory holds
        // Only when the text differs from what the memo shows.
        std::shared_ptr<QTextDocument> document;
    };
    // What one operation came to.
    struct Done {
        Loaded loaded;
        std::string error; // a save's failure
        std::function<void()> then; // what work beside the window gives back
    };

Q_SIGNALS:
    void saveFailed(const QString &message);
    // tooLarge() changed.
    void tooLargeChanged();

private:
    struct Shown {
        std::string path;
        files::Stamp stamp;
        size_t textHash;
        bool tooLarge = false; // the memo was emptied: its hash is no text's
    };
    struct Operation {
        enum class Kind { Save, Load, Beside } kind;
        std::string bytes;
        bool told = false;
        QPointer<QPlainTextEdit> memo;
        Turn turn;
        std::string path; // the relay file's, as it was when asked for
    };

    void enqueue(Operation operation);
    void next();
    void finished();
    void setTooLarge(bool tooLarge);

    PathNow m_path;
    QHash<const QPlainTextEdit *, Shown> m_shown;
    std::deque<Operation> m_queue;
    std::optional<Operation> m_current;
    bool m_running = false;
    bool m_inNext = false;
    bool m_ended = false;
    bool m_tooLarge = false;
    DocumentMaker m_makeDocument;
    QFutureWatcher<Done> m_watcher;
    // Calls off the load under way.
    std::shared_ptr<memotext::StopFlag> m_stop = std::make_shared<memotext::StopFlag>(false);
};
