#include "savejob.h"

#include "utf8.h"

#include <QTextDocument>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

struct SaveJob::Request {
    std::string name; // as the user gave it
    std::optional<Source> source;
    filetext::FileForm form;
    // A state of the name the user has agreed to replace.
    std::optional<Found> agreed;
    std::unique_ptr<memotext::SnapshotTaker> taker;
    std::shared_ptr<const memotext::Snapshot> text;
};

// What one look at the file came to.
struct SaveJob::Written {
    enum class Kind { Written, Asks, DoesNotFit, Failed } kind = Kind::Failed;
    QString target;                // in full
    files::Stamp stamp;            // Written: the file's state as written
    std::uint64_t bytesHash = 0;   // of the bytes written
    Question question = Question::None;
    Found found;                   // Asks: what the name held
    bool foundAsItWas = false;     // the text's own file, as it was read or written here
    QString error;                 // Failed
    std::optional<files::Stamp> unchanged; // Failed: the file as it was before
};

namespace {

// All a file thread needs for one look, copied, so that it depends on
// nothing of the job's.
struct Look {
    std::string name;
    std::shared_ptr<const memotext::Snapshot> text;
    filetext::FileForm form;
    std::optional<SaveJob::Source> source;
    std::optional<SaveJob::Found> agreed;
    std::shared_ptr<const std::atomic<bool>> dropped;
};

// Runs on a file thread: the text in the form asked for, written where it
// may be without a question. What the name holds is looked at by the save
// itself, once it holds the file, so nothing can change it in between.
SaveJob::Written writeFile(const Look &look)
{
    using Kind = SaveJob::Written::Kind;
    SaveJob::Written written;
    try {
        written.target = utf8::toQString(files::fullPath(look.name));
        std::string bytes;
        {
            const QString text = memotext::textOf(*look.text);
            if (!filetext::fits(text, look.form.encoding)) {
                written.kind = Kind::DoesNotFit;
                return written;
            }
            bytes = filetext::toFile(text, look.form);
        }
        written.bytesHash = files::hashOf(bytes);
        const files::CheckContent check = [&](const SaveJob::Found &found, const files::ContentHash &contentHash) {
            // A text no longer wanted writes nothing.
            if (*look.dropped)
                return false;
            const std::optional<std::uint64_t> foundHash =
                SaveJob::needsBytes(look.source, found) ? contentHash() : std::nullopt;
            written.foundAsItWas = found && look.source && found->sameFileAs(look.source->stamp) &&
                                   SaveJob::questionBefore(look.source, look.source->path, found, foundHash) ==
                                       SaveJob::Question::None;
            if (look.agreed == found)
                return true;
            written.question = SaveJob::questionBefore(look.source, written.target, found, foundHash);
            return written.question == SaveJob::Question::None;
        };
        written.stamp = files::replaceText(look.name, bytes, check, files::Progress());
        written.kind = Kind::Written;
    } catch (const files::NotAsExpected &notAsExpected) {
        written.kind = Kind::Asks;
        written.found = notAsExpected.found;
    } catch (const files::SaveFailed &failed) {
        written.kind = Kind::Failed;
        written.error = QString::fromUtf8(failed.what());
        written.unchanged = failed.unchanged;
    } catch (const std::exception &error) {
        written.kind = Kind::Failed;
        written.error = QString::fromUtf8(error.what());
    }
    return written;
}

} // namespace

bool SaveJob::needsBytes(const std::optional<Source> &source, const Found &found)
{
    return source && found && source->bytesHash && found->onlyInodeChangedSince(source->stamp);
}

SaveJob::Question SaveJob::questionBefore(const std::optional<Source> &source, const QString &target,
                                          const Found &found, std::optional<std::uint64_t> foundHash)
{
    if (!found)
        return Question::None;
    if (source && found->sameFileAs(source->stamp)) {
        if (found->sameContentAs(source->stamp))
            return Question::None;
        // Only its inode changed: its bytes tell whether anyone changed it.
        if (needsBytes(source, found) && foundHash == source->bytesHash)
            return Question::None;
        return Question::ChangedElsewhere;
    }
    // Another file under the text's own name: its file was replaced.
    if (source && target == source->path)
        return Question::ChangedElsewhere;
    return source ? Question::ReplacesAnother : Question::ReplacesUnseen;
}

QString SaveJob::questionText(Question question, const QString &target, const std::optional<Source> &source,
                              const QString &encoding)
{
    switch (question) {
    case Question::None:
        break;
    case Question::ChangedElsewhere:
        return QStringLiteral("O arquivo \"%1\" foi alterado por outro programa depois de aberto aqui. "
                              "Deseja substituí-lo pelo texto mostrado?")
            .arg(target);
    case Question::ReplacesAnother:
        return QStringLiteral("O arquivo \"%1\" já existe. Deseja substituí-lo pelo texto mostrado, "
                              "que foi aberto de \"%2\"?")
            .arg(target, source ? source->path : QString());
    case Question::ReplacesUnseen:
        return QStringLiteral("O arquivo \"%1\" já existe, e o texto mostrado não foi aberto dele. "
                              "Deseja substituí-lo pelo texto mostrado?")
            .arg(target);
    case Question::NeedsUtf8:
        return QStringLiteral("O texto tem caracteres que a codificação do arquivo (%1) não pode "
                              "guardar. Salvar o arquivo em UTF-8?")
            .arg(encoding);
    }
    return {};
}

SaveJob::SaveJob(const QString &target, const std::optional<Source> &source, QTextDocument *document,
                 QThreadPool &pool, QObject *parent)
    : QObject(parent), m_request(std::make_unique<Request>()), m_document(document), m_pool(pool),
      m_target(target)
{
    m_request->name = utf8::from(target);
    m_request->source = source;
    if (source)
        m_request->form = source->form;
    else
        m_request->form.settled = false;
    // A text whose bytes have told no encoding yet is stored as new text is.
    if (!m_request->form.settled)
        m_request->form.encoding = files::encodingForNewText();
    m_copying.setInterval(0);
    connect(&m_copying, &QTimer::timeout, this, &SaveJob::copySlice);
    if (document)
        connect(document, &QTextDocument::contentsChange, this, [this] { m_edited = true; });
}

SaveJob::~SaveJob() { *m_dropped = true; }

void SaveJob::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

// The text is copied out of the document a slice at a time, so that even a
// text of many megabytes holds the window up for no slice long; it is made
// into the file's bytes and written on a file thread.
void SaveJob::start()
{
    Q_EMIT stateChanged(m_state);
    if (!m_document) {
        end(Outcome::Dropped);
        return;
    }
    m_request->taker = std::make_unique<memotext::SnapshotTaker>(m_document);
    m_copying.start();
}

void SaveJob::copySlice() { copyFor(std::chrono::milliseconds(20)); }

bool SaveJob::copyFor(std::chrono::milliseconds time)
{
    if (!m_document) {
        end(Outcome::Dropped);
        return false;
    }
    if (!m_request->taker->takeFor(time))
        return false;
    m_copying.stop();
    m_request->text = std::make_shared<const memotext::Snapshot>(std::move(m_request->taker->result()));
    m_request->taker.reset();
    check();
    return true;
}

bool SaveJob::finishWithin(QDeadlineTimer deadline)
{
    if (m_state == State::Working && m_request->taker &&
        !copyFor(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0))))
        return m_state == State::Ended;
    // A bounded wait for the file thread, polled: its end is then taken here
    // rather than from the event loop.
    while (m_checking && !m_checking->future().isFinished()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    if (m_checking) {
        m_checking->disconnect(this);
        checked();
    }
    return m_state != State::Working;
}

void SaveJob::check()
{
    setState(State::Working);
    const Look look{m_request->name,   m_request->text, m_request->form, m_request->source,
                    m_request->agreed, m_dropped};
    m_checking = std::make_unique<QFutureWatcher<Written>>();
    connect(m_checking.get(), &QFutureWatcher<Written>::finished, this, &SaveJob::checked);
    m_checking->setFuture(QtConcurrent::run(&m_pool, writeFile, look));
}

void SaveJob::checked()
{
    // The watcher goes once this returns: it is what calls here.
    const Written written = m_checking->result();
    m_checking.release()->deleteLater();
    m_target = written.target;
    switch (written.kind) {
    case Written::Kind::DoesNotFit:
        m_asked = Question::NeedsUtf8;
        setState(State::Asking);
        Q_EMIT asks(m_asked, questionText(m_asked, m_target, m_request->source,
                                          QString::fromStdString(files::nameOf(m_request->form.encoding))));
        return;
    case Written::Kind::Asks:
        m_asked = written.question;
        m_found = written.found;
        setState(State::Asking);
        Q_EMIT asks(m_asked, questionText(m_asked, m_target, m_request->source));
        return;
    case Written::Kind::Failed:
        m_error = written.error;
        if (written.unchanged && written.foundAsItWas)
            m_ownFileAsItWas = written.unchanged;
        end(Outcome::Failed);
        return;
    case Written::Kind::Written:
        m_request->form.settled = true;
        m_written = Source{m_target, written.stamp, m_request->form, written.bytesHash};
        if (m_document && !m_edited)
            m_document->setModified(false);
        end(Outcome::Written);
        return;
    }
}

void SaveJob::answer(bool yes)
{
    if (m_state != State::Asking)
        return;
    if (!yes) {
        end(Outcome::Declined);
        return;
    }
    if (m_asked == Question::NeedsUtf8) {
        m_request->form.encoding = files::Encoding::Utf8;
        m_request->form.settled = true;
    } else {
        m_request->agreed = m_found;
    }
    m_asked = Question::None;
    check();
}

void SaveJob::drop()
{
    *m_dropped = true;
    if (m_state != State::Ended)
        end(Outcome::Dropped);
}

void SaveJob::end(Outcome outcome)
{
    m_copying.stop();
    m_request->taker.reset();
    // A look still under way is left to finish unseen.
    if (m_checking) {
        m_checking->disconnect(this);
        m_checking.release()->deleteLater();
    }
    m_outcome = outcome;
    setState(State::Ended);
    Q_EMIT ended(outcome);
}

