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
// check is made by the save itself, against what it finds at the name. A
// save is a job (savejob.h) that asks its questions by signal and ends by
// signal; nothing here waits.
#pragma once

#include "memotext.h"
#include "savejob.h"
#include "textfile.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTextDocument;

class ShownFile : public QObject {
    Q_OBJECT

public:
    using Found = SaveJob::Found;
    using Source = SaveJob::Source;
    using Question = SaveJob::Question;
    using Saved = SaveJob::Outcome;

    static Question questionBefore(const std::optional<Source> &source, const QString &target, const Found &found,
                                   std::optional<std::uint64_t> foundHash = std::nullopt)
    {
        return SaveJob::questionBefore(source, target, found, foundHash);
    }
    static QString questionText(Question question, const QString &target, const std::optional<Source> &source,
                                const QString &encoding = {})
    {
        return SaveJob::questionText(question, target, source, encoding);
    }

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

    // The text belongs to no file any more, and a load or save under way
    // is dropped.
    void forget();

    // How the file's text becomes the memo's document on a worker thread
    // (memotext::documentOf); tests give one that runs out of memory. A
    // file whose text memory cannot hold fails to load, told as such.
    using DocumentMaker = std::function<std::unique_ptr<QTextDocument>(
        const QString &text, const memotext::Look &look, const memotext::StopFlag *stop)>;
    void setDocumentMaker(DocumentMaker maker) { m_makeDocument = std::move(maker); }

    // --- Saving ----------------------------------------------------------

    // The document's text as the bytes of the file it belongs to (in UTF-8
    // when that file's encoding cannot hold every character typed), and
    // where to keep it when it cannot be saved: beside that file (or, for a
    // text of no file yet, beside named, the file the File page names in
    // full) unless besideTheFile is false, as when its disk does not
    // answer; then in the user's own folders. UTF-8 names.
    struct Edits {
        std::string bytes;
        std::string fileName;
        std::vector<std::string> folders; // in the order to try
    };
    Edits editsOf(const QTextDocument *document, const QString &named, bool besideTheFile) const;

    // Starts writing the document's text to target (as the user named it).
    // The document must not change meanwhile (the window makes it
    // read-only); it is marked unchanged afterwards only when it still is
    // the text written. saveAsks() when the user must answer a question
    // (answerSave()), saveEnded() at the end; error() says why a save
    // failed. One save at a time: none starts while one is under way.
    void save(const QString &target, QTextDocument *document);
    void answerSave(bool yes);
    bool isSaving() const { return m_job != nullptr; }
    // Part of the save: the text being copied out or on the disk, rather
    // than a question waiting for the user.
    bool isWriting() const { return m_job && m_job->isWorking(); }
    // What the save under way writes, in full once it is known.
    QString savingTo() const { return m_job ? m_job->target() : QString(); }
    QString error() const { return m_error; }
    // The save under way is no longer wanted: it ends, dropped, at once,
    // and the text keeps the file it belongs to.
    void dropSave();
    // Waits, until deadline at most, for the save under way to end or ask
    // (SaveJob::finishWithin): whether it has.
    bool finishSaveWithin(QDeadlineTimer deadline);

Q_SIGNALS:
    void opened();
    void loadFailed(const QString &message);
    // The document is the memo's to adopt; the file's form is known.
    void loaded(QTextDocument *document);
    void saveStateChanged(SaveJob::State state);
    void saveAsks(SaveJob::Question question, const QString &text);
    void saveEnded(SaveJob::Outcome outcome);

public:
    // What the worker threads hand back.
    struct Opened;
    struct Read;

private:
    enum class Loading { None, Opening, Reading };

    void opening();
    void reading();
    void saved(Saved outcome);
    // The flag the work under way for the present text watches.
    std::shared_ptr<const std::atomic<bool>> droppedFlag();

    std::optional<Source> m_source;
    QString m_shows;
    Loading m_loading = Loading::None;
    memotext::Look m_look;
    std::unique_ptr<QFutureWatcher<Opened>> m_opening;
    std::unique_ptr<QFutureWatcher<Read>> m_reading;
    // Set when the text being read is no longer wanted.
    std::shared_ptr<std::atomic<bool>> m_dropped;
    // The save under way.
    std::unique_ptr<SaveJob> m_job;
    QString m_error;
    DocumentMaker m_makeDocument;
};
