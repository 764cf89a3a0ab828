#include "shownfile.h"

#include "textcodec.h"
#include "utf8.h"

#include <QEventLoop>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

struct ShownFile::Opened {
    std::shared_ptr<files::OpenFile> file;
    std::string name;
    QString path;
    files::Stamp stamp;
    QString error;
};

struct ShownFile::Read {
    std::shared_ptr<QTextDocument> document;
    memotext::FileForm form;
    QString error;
};

// What one try of a save came to.
struct ShownFile::Written {
    enum class Kind { Written, Asks, DoesNotFit, Failed } kind = Kind::Failed;
    QString target;              // in full
    files::Stamp stamp;          // Written: the file's state as written
    Question question = Question::None;
    Found found;                 // Asks: what the name held
    bool foundSource = false;    // the text's own file, as it was read or written here
    QString error;               // Failed
    std::optional<files::Stamp> unchanged; // Failed, the file as it was before
};

namespace {

// Runs on a worker thread: the file opened and held, so that what is read
// next is what was opened.
ShownFile::Opened openFile(ShownFile::Opened opened)
{
    try {
        opened.file = std::make_shared<files::OpenFile>(files::openForReading(opened.name));
        opened.path = utf8::toQString(files::fullPath(opened.name));
        if (const std::optional<files::Stamp> stamp = files::stampOf(*opened.file))
            opened.stamp = *stamp;
    } catch (const std::exception &error) {
        opened.file.reset();
        opened.error = QString::fromUtf8(error.what());
    }
    return opened;
}

// Runs on a worker thread: the whole file into a document for the memo.
ShownFile::Read readFile(std::shared_ptr<files::OpenFile> file, const std::string &name,
                         const memotext::Look &look, QThread *gui,
                         std::shared_ptr<const std::atomic<bool>> dropped)
{
    ShownFile::Read read;
    try {
        memotext::Text text = memotext::fromFile(files::readBytes(*file, name));
        file.reset();
        if (*dropped)
            return read;
        read.document = memotext::handOver(memotext::documentOf(text.text, look, dropped.get()), gui);
        read.form = std::move(text.form);
    } catch (const memotext::Stopped &) {
        // No longer wanted: nothing to hand back.
    } catch (const std::exception &error) {
        read.error = QString::fromUtf8(error.what());
    }
    return read;
}

struct SaveRequest {
    std::string name; // as the user gave it
    std::shared_ptr<const memotext::Snapshot> text;
    memotext::FileForm form;
    std::optional<ShownFile::Source> source;
    // A state of the name the user has agreed to replace.
    std::optional<ShownFile::Found> agreed;
    // Set once the text is no longer wanted: a save that has not yet
    // written anything then writes nothing.
    std::shared_ptr<const std::atomic<bool>> dropped;
};

// Runs on a worker thread: the text in the form asked for, written where it
// may be without a question. What the name holds is looked at by the save
// itself, once it holds the file, so nothing can change it in between.
ShownFile::Written writeFile(const SaveRequest &request)
{
    using Kind = ShownFile::Written::Kind;
    ShownFile::Written written;
    try {
        written.target = utf8::toQString(files::fullPath(request.name));
        std::string bytes;
        {
            const QString text = memotext::textOf(*request.text);
            if (!memotext::fits(text, request.form.encoding)) {
                written.kind = Kind::DoesNotFit;
                return written;
            }
            bytes = memotext::toFile(text, request.form);
        }
        const files::Check check = [&](const ShownFile::Found &found) {
            // A text no longer wanted writes nothing.
            if (*request.dropped)
                return false;
            written.foundSource = found && request.source && found->sameFileAs(request.source->stamp) &&
                                  found->sameContentAs(request.source->stamp);
            if (request.agreed == found)
                return true;
            written.question = ShownFile::questionBefore(request.source, written.target, found);
            return written.question == ShownFile::Question::None;
        };
        written.stamp = files::replaceText(request.name, bytes, check);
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

ShownFile::Question ShownFile::questionBefore(const std::optional<Source> &source, const QString &target,
                                              const Found &found)
{
    if (!found)
        return Question::None;
    if (source && found->sameFileAs(source->stamp))
        return found->sameContentAs(source->stamp) ? Question::None : Question::ChangedElsewhere;
    // Another file under the text's own name: its file was replaced.
    if (source && target == source->path)
        return Question::ChangedElsewhere;
    return source ? Question::ReplacesAnother : Question::ReplacesUnseen;
}

QString ShownFile::questionText(Question question, const QString &target,
                                const std::optional<Source> &source, const QString &encoding)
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

namespace {

// How long a close waits on a save's writing before the user is told that
// the disk is slow to answer: a large text on a slow disk takes seconds.
constexpr std::chrono::milliseconds kPatience{5000};

} // namespace

ShownFile::ShownFile(QObject *parent) : QObject(parent)
{
    m_patience.setSingleShot(true);
    m_patience.setInterval(kPatience);
    connect(&m_patience, &QTimer::timeout, this, &ShownFile::patienceOver);
    connect(this, &ShownFile::saveEnded, this, [this] {
        m_patience.stop();
        for (auto &[done, giveUp] : std::exchange(m_afterSave, {}))
            QTimer::singleShot(0, this, std::move(done));
    });
}

void ShownFile::setPatience(std::chrono::milliseconds patience) { m_patience.setInterval(patience); }

void ShownFile::afterSave(std::function<void()> done, std::function<void()> giveUp)
{
    if (!isSaving()) {
        QTimer::singleShot(0, this, std::move(done));
        return;
    }
    m_afterSave.emplace_back(std::move(done), std::move(giveUp));
    if (!m_patience.isActive())
        m_patience.start();
}

void ShownFile::patienceOver()
{
    if (!isSaving() || m_afterSave.empty())
        return;
    // The save waits for the user's answer to one of its questions, not
    // for the disk.
    if (!isWriting()) {
        m_patience.start();
        return;
    }
    Q_EMIT writingWaits();
}

void ShownFile::stopWaiting()
{
    for (auto &[done, giveUp] : std::exchange(m_afterSave, {})) {
        if (giveUp)
            giveUp();
    }
}

ShownFile::~ShownFile() { forget(); }

void ShownFile::load(const QString &name, const memotext::Look &look)
{
    forget();
    m_look = look;
    m_loading = Loading::Opening;
    m_opening = std::make_unique<QFutureWatcher<Opened>>();
    connect(m_opening.get(), &QFutureWatcher<Opened>::finished, this, &ShownFile::opening);
    Opened request;
    request.name = utf8::from(name);
    m_shows = utf8::toQString(files::fullPath(request.name));
    m_opening->setFuture(QtConcurrent::run(openFile, std::move(request)));
}

void ShownFile::opening()
{
    const Opened file = m_opening->result();
    m_opening.reset();
    if (!file.error.isEmpty()) {
        m_loading = Loading::None;
        m_shows.clear();
        Q_EMIT loadFailed(file.error);
        return;
    }
    m_source = Source{file.path, file.stamp, {}};
    m_loading = Loading::Reading;
    m_reading = std::make_unique<QFutureWatcher<Read>>();
    connect(m_reading.get(), &QFutureWatcher<Read>::finished, this, &ShownFile::reading);
    m_reading->setFuture(QtConcurrent::run(readFile, file.file, file.name, m_look, thread(),
                                           droppedFlag()));
    Q_EMIT opened();
}

void ShownFile::reading()
{
    const Read read = m_reading->result();
    m_reading.reset();
    m_loading = Loading::None;
    if (!read.error.isEmpty()) {
        m_source.reset();
        m_shows.clear();
        Q_EMIT loadFailed(read.error);
        return;
    }
    m_source->form = read.form;
    Q_EMIT loaded(read.document.get());
}

std::shared_ptr<const std::atomic<bool>> ShownFile::droppedFlag()
{
    if (!m_dropped)
        m_dropped = std::make_shared<std::atomic<bool>>(false);
    return m_dropped;
}

void ShownFile::forget()
{
    ++m_generation;
    m_source.reset();
    m_shows.clear();
    m_loading = Loading::None;
    // A load or save under way is left to finish unseen: what a load reads
    // is thrown away, and a save that has not yet written writes nothing.
    if (m_dropped)
        *m_dropped = true;
    m_dropped.reset();
    m_opening.reset();
    m_reading.reset();
}

ShownFile::Saved ShownFile::save(const QString &target, QTextDocument *shown, const Asker &ask)
{
    using Kind = Written::Kind;
    const int generation = m_generation;
    const QPointer<QTextDocument> document = shown;
    m_saving = true;
    m_writing = true;
    m_savingTo = target;
    m_error.clear();
    // Edits that reach the document while it is saved (none should) keep
    // it marked changed.
    bool edited = false;
    const QMetaObject::Connection watch =
        connect(document, &QTextDocument::contentsChange, this, [&edited] { edited = true; });

    Saved outcome = Saved::Failed;
    SaveRequest request;
    request.name = utf8::from(target);
    request.source = m_source;
    request.dropped = droppedFlag();
    if (m_source)
        request.form = m_source->form;
    else
        request.form.settled = false;
    // A text whose bytes have told no encoding yet is stored as new text is.
    if (!request.form.settled)
        request.form.encoding = files::encodingForNewText();

    // The text is copied out of the document a slice at a time, so that
    // even a text of many megabytes holds the window up for no slice long;
    // it is made into the file's bytes and written on a worker thread.
    QEventLoop untilDone;
    memotext::SnapshotTaker taker(document);
    QTimer copying;
    connect(&copying, &QTimer::timeout, &untilDone, [&] {
        if (generation != m_generation || !document || taker.takeFor(std::chrono::milliseconds(20))) {
            copying.stop();
            untilDone.quit();
        }
    });
    copying.start(0);
    untilDone.exec();
    request.text = std::make_shared<const memotext::Snapshot>(std::move(taker.result()));
    m_writing = false;

    for (bool again = true; again && generation == m_generation;) {
        again = false;
        QFutureWatcher<Written> writing;
        connect(&writing, &QFutureWatcher<Written>::finished, &untilDone, &QEventLoop::quit);
        m_writing = true;
        writing.setFuture(QtConcurrent::run(writeFile, request));
        untilDone.exec();
        m_writing = false;
        if (!writing.isFinished() || generation != m_generation) {
            outcome = Saved::Dropped;
            break;
        }
        const Written written = writing.result();
        m_savingTo = written.target;
        switch (written.kind) {
        case Kind::DoesNotFit:
            if (!ask(Question::NeedsUtf8,
                     questionText(Question::NeedsUtf8, written.target, m_source,
                                  QString::fromStdString(files::nameOf(request.form.encoding))))) {
                outcome = Saved::Declined;
                break;
            }
            request.form.encoding = files::Encoding::Utf8;
            request.form.settled = true;
            again = true;
            break;
        case Kind::Asks:
            if (!ask(written.question, questionText(written.question, written.target, m_source))) {
                outcome = Saved::Declined;
                break;
            }
            request.agreed = written.found;
            again = true;
            break;
        case Kind::Failed:
            m_error = written.error;
            // A save that left the text's own file as it was read here
            // (untouched, or put back) did not change it for this window.
            if (written.unchanged && written.foundSource && m_source)
                m_source->stamp = *written.unchanged;
            outcome = Saved::Failed;
            break;
        case Kind::Written:
            request.form.settled = true;
            m_source = Source{written.target, written.stamp, request.form};
            m_shows = written.target;
            if (!edited)
                document->setModified(false);
            outcome = Saved::Written;
            break;
        }
    }
    if (generation != m_generation)
        outcome = Saved::Dropped;
    disconnect(watch);
    m_saving = false;
    m_savingTo.clear();
    Q_EMIT saveEnded();
    return outcome;
}
