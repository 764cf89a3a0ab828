#include "shownfile.h"

#include "filework.h"
#include "textcodec.h"
#include "utf8.h"

#include <QFileInfo>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <new>

struct ShownFile::Opened {
    std::shared_ptr<files::OpenFile> file;
    std::string name;
    QString path;
    files::Stamp stamp;
    QString error;
};

struct ShownFile::Read {
    std::shared_ptr<QTextDocument> document;
    filetext::FileForm form;
    std::uint64_t bytesHash = 0;
    QString error;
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
                         std::shared_ptr<const std::atomic<bool>> dropped,
                         const ShownFile::DocumentMaker &makeDocument)
{
    ShownFile::Read read;
    try {
        std::string bytes = files::readBytes(*file, name);
        read.bytesHash = files::hashOf(bytes);
        filetext::Text text = filetext::fromFile(std::move(bytes));
        file.reset();
        if (*dropped)
            return read;
        read.document = memotext::handOver(makeDocument(text.text, look, dropped.get()), gui);
        read.form = std::move(text.form);
    } catch (const memotext::Stopped &) {
        // No longer wanted: nothing to hand back.
    } catch (const std::bad_alloc &) {
        // What was made of it has gone with the stack, and the memory with it.
        read.document.reset();
        read.error = QStringLiteral("Text exceeds memo capacity. Não há memória suficiente para mostrar o arquivo "
                                    "\"%1\"; ele não foi alterado.")
                         .arg(utf8::toQString(files::fullPath(name)));
    } catch (const std::exception &error) {
        read.error = QString::fromUtf8(error.what());
    }
    return read;
}

} // namespace

ShownFile::ShownFile(QObject *parent) : QObject(parent), m_makeDocument(memotext::documentOf) {}

// Whatever is under way is dropped unheard: nothing that listens to this
// object may be called while it goes.
ShownFile::~ShownFile()
{
    disconnect();
    forget();
}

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
    m_opening->setFuture(QtConcurrent::run(&filework::pool(), openFile, std::move(request)));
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
    m_source = Source{file.path, file.stamp, {}, std::nullopt};
    m_loading = Loading::Reading;
    m_reading = std::make_unique<QFutureWatcher<Read>>();
    connect(m_reading.get(), &QFutureWatcher<Read>::finished, this, &ShownFile::reading);
    m_reading->setFuture(QtConcurrent::run(&filework::pool(), readFile, file.file, file.name, m_look, thread(),
                                           droppedFlag(), m_makeDocument));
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
    m_source->bytesHash = read.bytesHash;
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
    if (m_job)
        m_job->drop();
}

void ShownFile::save(const QString &target, QTextDocument *document)
{
    if (m_job)
        return;
    m_error.clear();
    m_job = std::make_unique<SaveJob>(target, m_source, document, filework::pool());
    connect(m_job.get(), &SaveJob::stateChanged, this, &ShownFile::saveStateChanged);
    connect(m_job.get(), &SaveJob::asks, this, &ShownFile::saveAsks);
    connect(m_job.get(), &SaveJob::ended, this, &ShownFile::saved);
    m_job->start();
}

ShownFile::Edits ShownFile::editsOf(const QTextDocument *document, const QString &named, bool besideTheFile) const
{
    Edits edits;
    const QString text = memotext::textOf(document);
    filetext::FileForm form;
    if (m_source)
        form = m_source->form;
    else
        form.encoding = files::encodingForNewText();
    if (!filetext::fits(text, form.encoding))
        form.encoding = files::Encoding::Utf8;
    edits.bytes = filetext::toFile(text, form);
    const QString own = m_source ? m_source->path : named;
    edits.fileName = own.isEmpty() ? std::string("texto sem nome.txt") : utf8::from(QFileInfo(own).fileName());
    if (!own.isEmpty() && besideTheFile)
        edits.folders.push_back(utf8::from(QFileInfo(own).absolutePath()));
    for (const std::string &folder : files::recoveryFolders())
        edits.folders.push_back(folder);
    return edits;
}

void ShownFile::answerSave(bool yes)
{
    if (m_job)
        m_job->answer(yes);
}

void ShownFile::dropSave()
{
    if (m_job)
        m_job->drop();
}

bool ShownFile::finishSaveWithin(QDeadlineTimer deadline) { return !m_job || m_job->finishWithin(deadline); }

void ShownFile::saved(Saved outcome)
{
    // The job goes once this returns: it is what calls here.
    std::unique_ptr<SaveJob> job = std::move(m_job);
    switch (outcome) {
    case Saved::Written:
        m_source = job->written();
        m_shows = m_source->path;
        break;
    case Saved::Failed:
        m_error = job->error();
        // A save that left the text's own file as it was read here
        // (untouched, or put back) did not change it for this window.
        if (job->ownFileAsItWas() && m_source)
            m_source->stamp = *job->ownFileAsItWas();
        break;
    case Saved::Declined:
    case Saved::Dropped:
        break;
    }
    job->disconnect(this);
    job.release()->deleteLater();
    Q_EMIT saveEnded(outcome);
}
