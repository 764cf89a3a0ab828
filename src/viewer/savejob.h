// One save of the viewer's text, from the press of "Salvar" to its end, as
// a job that runs beside the window and never waits in it:
//
//   Working  the text is read out of the memo's document and made into the
//            file's bytes a slice at a time, on the GUI thread, so that no
//            slice holds the window up and only the bytes are kept (does
//            the encoding hold every character?); then, on a file thread,
//            the file at the name is held and looked at (may it be written
//            over without asking?) and written, or put back should the
//            write fall short in place;
//   Asking   a question waits for the user (asks(), then answer()), after
//            which the job works again, or ends declined;
//   Ended    written, declined, failed or dropped (ended()).
//
// A job that is dropped (the text is no longer wanted) ends at once; a
// write already under way goes on unseen on its thread, and one that has
// not yet begun writes nothing.
#pragma once

#include "filetext.h"
#include "filework.h"
#include "memotext.h"
#include "textfile.h"

#include <QFutureWatcher>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

class QTextDocument;
class QThreadPool;

class SaveJob : public QObject {
    Q_OBJECT

public:
    enum class State { Working, Asking, Ended };
    Q_ENUM(State)
    enum class Outcome { Written, Declined, Failed, Dropped };
    Q_ENUM(Outcome)

    // What a save finds at its name: nothing when no file is there.
    using Found = std::optional<files::Stamp>;

    // The file a text was read from or last written to.
    struct Source {
        QString path;            // in full, as messages name it
        files::Stamp stamp;      // its state then
        filetext::FileForm form; // how it is stored
        // A hash (files::hashOf) of its bytes then, when known.
        std::optional<std::uint64_t> bytesHash;
    };

    // What a save asks before it writes.
    enum class Question {
        None,
        ChangedElsewhere, // the text's own file, changed by another program since
        ReplacesAnother,  // an existing file other than the text's own
        ReplacesUnseen,   // an existing file, while the text belongs to none
        NeedsUtf8,        // the file's encoding cannot hold every character
    };
    Q_ENUM(Question)

    // Whether a save may write over what it found at target (a full path),
    // and if not, what to ask first. The text's own file (or a file put in
    // its place under its name) that looks changed since it was read or
    // written here (touched, its permissions changed by a backup program, an
    // identical copy put there by a sync program) asks only when its bytes,
    // as hashed in foundHash, are not those read or written here.
    static Question questionBefore(const std::optional<Source> &source, const QString &target, const Found &found,
                                   std::optional<std::uint64_t> foundHash = std::nullopt);
    // Whether questionBefore() needs the hash of the bytes found to tell:
    // what was found at target looks changed, yet is as large as the bytes
    // read or written here.
    static bool needsBytes(const std::optional<Source> &source, const QString &target, const Found &found);
    // The same where the target is the text's own file's name.
    static bool needsBytes(const std::optional<Source> &source, const Found &found);
    // The question's words; source names the text's own file, if any.
    static QString questionText(Question question, const QString &target, const std::optional<Source> &source,
                                const QString &encoding = {});

    // Saves the document's text to target (as the user named it) for a
    // text that belongs to source, if to any file; the work on files runs
    // on pool.
    SaveJob(const QString &target, const std::optional<Source> &source, QTextDocument *document,
            QThreadPool &pool, QObject *parent = nullptr);
    ~SaveJob() override;

    void start();
    // Runs what is left of the job here, waiting for the file thread until
    // deadline at most: the text copied at once, then the look at the file
    // waited for. Whether the job has ended or asks by then; when not, it
    // goes on beside the window as before. For the session's end, which
    // must be told before it goes on whether the text is written.
    bool finishWithin(QDeadlineTimer deadline);
    // The user's answer to the question asked.
    void answer(bool yes);
    // The text is no longer wanted: the job ends (dropped) at once.
    void drop();

    State state() const { return m_state; }
    // Waiting on the disk or copying, rather than for the user's answer.
    bool isWorking() const { return m_state == State::Working; }
    Outcome outcome() const { return m_outcome; }
    // The file written, in full once it is known.
    QString target() const { return m_target; }
    // Failed: why.
    QString error() const { return m_error; }
    // Written: the file the text now belongs to.
    const std::optional<Source> &written() const { return m_written; }
    // Failed: the text's own file, found as it was read or written here and
    // left so (untouched, or put back), under its stamp now.
    const std::optional<files::Stamp> &ownFileAsItWas() const { return m_ownFileAsItWas; }

    // What the worker thread hands back for one look at the file.
    struct Written;

Q_SIGNALS:
    void stateChanged(SaveJob::State state);
    void asks(SaveJob::Question question, const QString &text);
    void ended(SaveJob::Outcome outcome);

private:
    void setState(State state);
    void startCopying();
    void copySlice();
    // Copies the text for about time; true once it has been handed on.
    bool copyFor(std::chrono::milliseconds time);
    void check();
    void checked();
    void end(Outcome outcome);

    struct Request;
    std::unique_ptr<Request> m_request;
    QPointer<QTextDocument> m_document;
    QThreadPool &m_pool;
    State m_state = State::Working;
    Outcome m_outcome = Outcome::Dropped;
    // Edits that reach the document while it is saved (none should) keep
    // it marked changed.
    bool m_edited = false;
    QTimer m_copying;
    std::unique_ptr<QFutureWatcher<Written>> m_checking;
    // The look under way, which a drop gives up.
    filework::GiveUp m_look;
    // What the last look found that a "yes" agrees to.
    Found m_found;
    Question m_asked = Question::None;
    std::shared_ptr<std::atomic<bool>> m_dropped = std::make_shared<std::atomic<bool>>(false);
    QString m_target;
    QString m_error;
    std::optional<Source> m_written;
    std::optional<files::Stamp> m_ownFileAsItWas;
};
