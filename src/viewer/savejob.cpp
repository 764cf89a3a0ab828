#include "savejob.h"

#include "filework.h"
#include "memomap.h"
#include "utf8.h"

#include <QElapsedTimer>
#include <QScopeGuard>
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
    // The text being made into the file's bytes, and how far it has come.
    std::unique_ptr<filetext::Encoder> encoder;
    int offset = 0;
    // The bytes made, and their form.
    std::shared_ptr<const files::Parts> bytes;
    filetext::FileForm written;
};

// What one look at the file came to.
struct SaveJob::Written {
    enum class Kind { Written, Asks, Failed } kind = Kind::Failed;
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
    std::shared_ptr<const files::Parts> bytes;
    std::optional<SaveJob::Source> source;
    std::optional<SaveJob::Found> agreed;
    std::shared_ptr<const std::atomic<bool>> dropped;
    filework::GiveUp work;
};

// Runs on a file thread: the file's bytes written where they may be without
// a question. What the name holds is looked at by the save itself, once it
// holds the file, so nothing can change it in between.
SaveJob::Written writeFile(Look look)
{
    using Kind = SaveJob::Written::Kind;
    const auto ended = qScopeGuard([&look] { look.work.ended(); });
    SaveJob::Written written;
    try {
        written.target = utf8::toQString(files::fullPath(look.name));
        files::Hasher hasher;
        for (const std::string &part : *look.bytes)
            hasher.add(part);
        written.bytesHash = hasher.value();
        const files::CheckContent check = [&](const SaveJob::Found &found, const files::ContentHash &contentHash) {
            // A text no longer wanted writes nothing.
            if (*look.dropped)
                return false;
            const std::optional<std::uint64_t> foundHash =
                SaveJob::needsBytes(look.source, written.target, found) ? contentHash() : std::nullopt;
            written.foundAsItWas = found && look.source && found->sameFileAs(look.source->stamp) &&
                                   SaveJob::questionBefore(look.source, look.source->path, found, foundHash) ==
                                       SaveJob::Question::None;
            if (look.agreed == found)
                return true;
            written.question = SaveJob::questionBefore(look.source, written.target, found, foundHash);
            return written.question == SaveJob::Question::None;
        };
        written.stamp = files::replaceText(look.name, *look.bytes, check, files::Progress());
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

namespace {

// The text's own file, or another put in its place under its name.
bool isOwnFile(const std::optional<SaveJob::Source> &source, const QString &target, const SaveJob::Found &found)
{
    return source && found && (found->sameFileAs(source->stamp) || target == source->path);
}

} // namespace

bool SaveJob::needsBytes(const std::optional<Source> &source, const QString &target, const Found &found)
{
    // Bytes of another size cannot be the same bytes.
    return isOwnFile(source, target, found) && source->bytesHash && !found->sameContentAs(source->stamp) &&
           found->size == source->stamp.size;
}

bool SaveJob::needsBytes(const std::optional<Source> &source, const Found &found)
{
    return source && needsBytes(source, source->path, found);
}

SaveJob::Question SaveJob::questionBefore(const std::optional<Source> &source, const QString &target,
                                          const Found &found, std::optional<std::uint64_t> foundHash)
{
    if (!found)
        return Question::None;
    if (isOwnFile(source, target, found)) {
        if (found->sameContentAs(source->stamp))
            return Question::None;
        // Touched, its permissions changed, an identical copy put in its
        // place: only its bytes tell whether anyone changed it.
        if (needsBytes(source, target, found) && foundHash && foundHash == source->bytesHash)
            return Question::None;
        return Question::ChangedElsewhere;
    }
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
    // A change of the user's text; the pieces of a long line cut again at
    // rows, after an edit made before the save, are none.
    if (document)
        connect(document, &QTextDocument::contentsChange, this, [this, document] {
            const memotext::TextMap::Change &change = memotext::TextMap::of(document)->lastChange();
            if (change.removed > 0 || change.added > 0)
                m_edited = true;
        });
}

SaveJob::~SaveJob() { *m_dropped = true; }

void SaveJob::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

namespace {

// How much of the text is read out of the document at a time, in UTF-16
// units, and how long a slice of the work may hold the window up.
constexpr int kTextSlice = 1 << 16;
constexpr std::chrono::milliseconds kSliceTime{20};

} // namespace

// The text is read out of the document and made into the file's bytes a
// slice at a time, so that even a text of many megabytes holds the window up
// for no slice long and is never held but as its bytes; these are written on
// a file thread.
void SaveJob::start()
{
    Q_EMIT stateChanged(m_state);
    if (!m_document) {
        end(Outcome::Dropped);
        return;
    }
    startCopying();
}

void SaveJob::startCopying()
{
    m_request->encoder = std::make_unique<filetext::Encoder>(m_request->form);
    m_request->offset = 0;
    m_copying.start();
}

void SaveJob::copySlice() { copyFor(kSliceTime); }

bool SaveJob::copyFor(std::chrono::milliseconds time)
{
    if (!m_document) {
        end(Outcome::Dropped);
        return false;
    }
    const memotext::TextMap *map = memotext::TextMap::of(m_document);
    filetext::Encoder &encoder = *m_request->encoder;
    const int length = map->length();
    QElapsedTimer clock;
    clock.start();
    while (!encoder.done() && encoder.fits()) {
        if (clock.hasExpired(time.count()))
            return false;
        const int to = std::min(length, m_request->offset + kTextSlice);
        encoder.add(map->textBetween(m_request->offset, to));
        m_request->offset = to;
        if (to >= length) {
            encoder.end();
            m_request->offset = 0;
        }
    }
    m_copying.stop();
    if (!encoder.fits()) {
        // Asked before anything more is made; a "yes" makes it again.
        m_request->encoder.reset();
        m_asked = Question::NeedsUtf8;
        setState(State::Asking);
        Q_EMIT asks(m_asked, questionText(m_asked, m_target, m_request->source,
                                          QString::fromStdString(files::nameOf(m_request->form.encoding))));
        return false;
    }
    m_request->written = encoder.writtenForm();
    m_request->bytes = std::make_shared<const files::Parts>(encoder.takeBytes());
    m_request->encoder.reset();
    check();
    return true;
}

bool SaveJob::finishWithin(QDeadlineTimer deadline)
{
    if (m_state == State::Working && m_request->encoder &&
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
    m_look = filework::GiveUp();
    const Look look{m_request->name, m_request->bytes, m_request->source, m_request->agreed, m_dropped, m_look};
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
        m_request->written.settled = true;
        m_written = Source{m_target, written.stamp, m_request->written, written.bytesHash};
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
        m_asked = Question::None;
        setState(State::Working);
        startCopying();
        return;
    }
    m_request->agreed = m_found;
    m_asked = Question::None;
    check();
}

void SaveJob::drop()
{
    *m_dropped = true;
    // A write that waits on a disk that does not answer is no longer
    // waited for, not even by the program's end.
    if (m_checking)
        m_look.giveUp();
    if (m_state != State::Ended)
        end(Outcome::Dropped);
}

void SaveJob::end(Outcome outcome)
{
    m_copying.stop();
    m_request->encoder.reset();
    m_request->bytes.reset();
    // A look still under way is left to finish unseen.
    if (m_checking) {
        m_checking->disconnect(this);
        m_checking.release()->deleteLater();
    }
    m_outcome = outcome;
    setState(State::Ended);
    Q_EMIT ended(outcome);
}

