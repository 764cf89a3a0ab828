// The life of the file whose text the viewer shows: which file the text
// belongs to and the state that file was in when it was read or written
// here, how it is stored, where a save goes and when to ask before it
// writes, and the loads and saves themselves, which run beside the window
// so that neither a large file nor a disk that stops answering holds it up.
//
// A save goes to the file it is given (the File page's name): the text's
// own file is replaced without a question while it is as it was read or
// written here; any other existing file, or one that changed meanwhile, only
// once the user has agreed to replace it; a new name is simply written. The
// check is made by the save itself, against what it finds at the name.
#pragma once

#include "memotext.h"
#include "textfile.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

class ShownFile : public QObject {
    Q_OBJECT

public:
    // What a save finds at its name: nothing when no file is there.
    using Found = std::optional<files::Stamp>;

    // The file a text was read from or last written to.
    struct Source {
        QString path;            // in full, as messages name it
        files::Stamp stamp;      // its state then
        memotext::FileForm form; // how it is stored
    };

    // What a save asks before it writes.
    enum class Question {
        None,
        ChangedElsewhere, // the text's own file, changed by another program since
        ReplacesAnother,  // an existing file other than the text's own
        ReplacesUnseen,   // an existing file, while the text belongs to none
        NeedsUtf8,        // the file's encoding cannot hold every character
    };

    // Asks the user a question (its text given) and tells whether the
    // answer was yes.
    using Asker = std::function<bool(Question, const QString &text)>;

    // Whether a save may write over what it found at target (a full path),
    // and if not, what to ask first.
    static Question questionBefore(const std::optional<Source> &source, const QString &target,
                                   const Found &found);
    // The question's words; source names the text's own file, if any.
    static QString questionText(Question question, const QString &target,
                                const std::optional<Source> &source, const QString &encoding = {});

    explicit ShownFile(QObject *parent = nullptr);
    ~ShownFile() override;

    const std::optional<Source> &source() const { return m_source; }
    // The file, in full, the text belongs to or is being read from; empty
    // when none.
    QString shows() const { return m_shows; }

    // --- Loading ---------------------------------------------------------

    // Opens the file name names and reads it into a document made for a
    // memo of that look, beside the window: opened() or loadFailed(), then,
    // once opened, loaded(). Whatever the text belonged to is forgotten.
    void load(const QString &name, const memotext::Look &look);
    bool isLoading() const { return m_loading != Loading::None; }
    // Opened and being read; loaded() follows.
    bool isReading() const { return m_loading == Loading::Reading; }

    // The text belongs to no file any more, and a load under way is dropped.
    void forget();

    // --- Saving ----------------------------------------------------------

    enum class Saved { Written, Declined, Failed, Dropped };
    // Writes the document's text to target (as the user named it), asking
    // what must be asked, and returns once it is written, declined or has
    // failed (failure: error() says why). Meanwhile the event loop runs, so
    // the window keeps answering; the document must not change while its
    // text is copied out, and is marked unchanged afterwards only when it
    // still is the text written. Dropped: the text was forgotten meanwhile.
    Saved save(const QString &target, QTextDocument *document, const Asker &ask);
    bool isSaving() const { return m_saving; }

    // Runs done once the save under way has ended (at once, from the event
    // loop, when none is). Should its writing not end within the patience
    // given, writingWaits() asks the window to tell the user that the disk
    // is slow to answer; stopWaiting() then runs every giveUp instead of its
    // done. Time a question of the save waits for the user does not count.
    void afterSave(std::function<void()> done, std::function<void()> giveUp = {});
    void stopWaiting();
    void setPatience(std::chrono::milliseconds patience);
    // Part of the save: the text being copied out or written, rather than a
    // question waiting for the user.
    bool isWriting() const { return m_writing; }
    // What the save under way writes, in full once it is known.
    QString savingTo() const { return m_savingTo; }
    QString error() const { return m_error; }

Q_SIGNALS:
    void opened();
    void loadFailed(const QString &message);
    // The document is the memo's to adopt; the file's form is known.
    void loaded(QTextDocument *document);
    void saveEnded();
    // The writing has waited on the disk past the patience, with something
    // waiting for the save to end.
    void writingWaits();

public:
    // What the worker threads hand back.
    struct Opened;
    struct Read;
    struct Written;

private:
    enum class Loading { None, Opening, Reading };

    void opening();
    void reading();
    void patienceOver();
    // The flag the work under way for the present text watches.
    std::shared_ptr<const std::atomic<bool>> droppedFlag();

    std::optional<Source> m_source;
    QString m_shows;
    // Counts what the text belongs to: a load or save that finishes after
    // the text has been forgotten or loaded again is dropped.
    int m_generation = 0;
    Loading m_loading = Loading::None;
    memotext::Look m_look;
    std::unique_ptr<QFutureWatcher<Opened>> m_opening;
    std::unique_ptr<QFutureWatcher<Read>> m_reading;
    // Set when the text being read or saved is no longer wanted.
    std::shared_ptr<std::atomic<bool>> m_dropped;
    bool m_saving = false;
    bool m_writing = false;
    // What waits for the save under way: each done runs once it has ended,
    // or each giveUp if the user stops waiting on the disk.
    std::vector<std::pair<std::function<void()>, std::function<void()>>> m_afterSave;
    QTimer m_patience;
    QString m_savingTo;
    QString m_error;
};
