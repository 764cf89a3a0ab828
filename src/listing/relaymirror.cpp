#include "relaymirror.h"

#include "filework.h"
#include "listingtext.h"
#include "memotext.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Runs on a file thread. Only the file's bytes and the document are ever
// whole in memory: the text is read from the bytes a slice at a time into
// the document. Whether it differs from what the memo shows is told by the
// bytes, which the text is made from.
RelayMirror::Done load(const std::string &path, std::optional<files::Stamp> shownStamp,
                       std::optional<size_t> shownHash, const memotext::Look &look, QThread *gui,
                       std::shared_ptr<const memotext::StopFlag> stop, const RelayMirror::DocumentMaker &makeDocument)
{
    RelayMirror::Done done;
    RelayMirror::Loaded &loaded = done.loaded;
    loaded.stamp = files::stampOf(path, files::Links::Refuse);
    if (!loaded.stamp) {
        loaded.failed = true;
        return done;
    }
    if (loaded.stamp == shownStamp) {
        loaded.unchanged = true;
        return done;
    }
    try {
        std::string bytes;
        try {
            bytes = files::loadText(path, files::Links::Refuse);
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
            // Missing, still being written, or not a plain file: the memo
            // keeps what it shows.
            loaded.failed = true;
            return done;
        }
        loaded.textHash = qHashBits(bytes.data(), bytes.size());
        if (shownHash == loaded.textHash)
            return done;
        loaded.document = memotext::handOver(makeDocument(bytes, look, stop.get()), gui);
    } catch (const memotext::Stopped &) {
        loaded.failed = true;
        loaded.document.reset();
    } catch (const std::bad_alloc &) {
        // Whatever was made of it has gone with the stack: the memory is
        // free again for the window.
        loaded.failed = true;
        loaded.tooLarge = true;
        loaded.document.reset();
    }
    return done;
}

// Runs on a file thread.
RelayMirror::Done save(const std::string &path, const std::string &bytes)
{
    RelayMirror::Done done;
    try {
        files::saveText(path, bytes, files::Links::Refuse);
    } catch (const std::exception &error) {
        done.error = error.what();
    }
    return done;
}

} // namespace

RelayMirror::RelayMirror(PathNow path, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_makeDocument(listingtext::listingDocument)
{
    setObjectName(QStringLiteral("RelayMirror"));
    connect(&m_watcher, &QFutureWatcher<Done>::finished, this, &RelayMirror::finished);
}

// A load under way is called off and not waited for: it ends at its next
// slice, so that the program ends at once whatever the listing's size.
RelayMirror::~RelayMirror() { m_stop->store(true); }

void RelayMirror::save(std::string bytes, bool told)
{
    enqueue({Operation::Kind::Save, std::move(bytes), told, nullptr, {}, {}});
}

void RelayMirror::showIn(QPlainTextEdit *memo)
{
    const auto isLoad = [](const Operation &operation) { return operation.kind == Operation::Kind::Load; };
    if ((m_current && isLoad(*m_current)) || std::any_of(m_queue.begin(), m_queue.end(), isLoad))
        return;
    enqueue({Operation::Kind::Load, {}, false, memo, {}, {}});
}

void RelayMirror::afterPendingBeside(Turn turn)
{
    enqueue({Operation::Kind::Beside, {}, false, nullptr, std::move(turn), {}});
}

void RelayMirror::enqueue(Operation operation)
{
    if (m_ended)
        return;
    operation.path = m_path();
    // Saves not yet begun come to one: the file keeps the last text written.
    if (operation.kind == Operation::Kind::Save && !m_queue.empty() && m_queue.back().kind == Operation::Kind::Save &&
        m_queue.back().path == operation.path) {
        m_queue.back().bytes = std::move(operation.bytes);
        m_queue.back().told = m_queue.back().told || operation.told;
        return;
    }
    m_queue.push_back(std::move(operation));
    next();
}

void RelayMirror::next()
{
    // A load whose memo has gone is passed over, and the next one taken.
    if (m_running || m_inNext)
        return;
    m_inNext = true;
    while (!m_running && !m_queue.empty()) {
        Operation operation = std::move(m_queue.front());
        m_queue.pop_front();
        switch (operation.kind) {
        case Operation::Kind::Save:
            m_running = true;
            m_watcher.setFuture(QtConcurrent::run(&filework::pool(), ::save, operation.path, operation.bytes));
            break;
        case Operation::Kind::Beside: {
            Beside work = operation.turn();
            if (!work)
                continue;
            m_running = true;
            m_watcher.setFuture(QtConcurrent::run(&filework::pool(), [work = std::move(work)] {
                Done done;
                done.then = work();
                return done;
            }));
            break;
        }
        case Operation::Kind::Load: {
            const QPlainTextEdit *memo = operation.memo;
            if (!memo)
                continue;
            const auto shown = m_shown.constFind(memo);
            const bool known = shown != m_shown.cend() && shown->path == operation.path;
            m_stop = std::make_shared<memotext::StopFlag>(false);
            m_running = true;
            m_watcher.setFuture(QtConcurrent::run(
                &filework::pool(), load, operation.path, known ? std::optional(shown->stamp) : std::nullopt,
                known && !shown->tooLarge ? std::optional(shown->textHash) : std::nullopt, memotext::lookOf(memo),
                thread(), m_stop, m_makeDocument));
            break;
        }
        }
        m_current = std::move(operation);
    }
    m_inNext = false;
}

void RelayMirror::finished()
{
    if (!m_running)
        return;
    const Done done = m_watcher.result();
    const Operation operation = std::move(*m_current);
    m_current.reset();
    m_running = false;
    if (operation.kind == Operation::Kind::Load && operation.memo && done.loaded.tooLarge) {
        // Nothing of an earlier listing stays in sight as if it were this
        // one; the same state of the file is not tried again.
        operation.memo->clear();
        m_shown.insert(operation.memo, {operation.path, *done.loaded.stamp, 0, true});
    } else if (operation.kind == Operation::Kind::Load && operation.memo && !done.loaded.failed &&
               !done.loaded.unchanged) {
        const Loaded &loaded = done.loaded;
        if (QTextDocument *document = loaded.document.get())
            memotext::adopt(operation.memo, document);
        else
            operation.memo->viewport()->update();
        // The stamp taken before reading: should the file have changed
        // meanwhile, the next tick sees a new stamp and reads it again.
        if (loaded.stamp)
            m_shown.insert(operation.memo, {operation.path, *loaded.stamp, loaded.textHash});
    }
    // What the file holds now is another text: a load's verdict, or what
    // was written into it here or by a listing started beside.
    if (operation.kind != Operation::Kind::Load || !done.loaded.unchanged)
        setTooLarge(operation.kind == Operation::Kind::Load && done.loaded.tooLarge);
    next();
    if (operation.kind == Operation::Kind::Save && operation.told && !done.error.empty())
        Q_EMIT saveFailed(QString::fromStdString(done.error));
    // Last, as it may ask the user something while what follows goes on.
    if (operation.kind == Operation::Kind::Beside && done.then && !m_ended)
        done.then();
}

void RelayMirror::setTooLarge(bool tooLarge)
{
    if (std::exchange(m_tooLarge, tooLarge) != tooLarge)
        Q_EMIT tooLargeChanged();
}

void RelayMirror::dismissTooLarge() { setTooLarge(false); }

QString RelayMirror::tooLargeText() const
{
    // The file's own name: where it lies is the working folder the user knows.
    const std::string path = m_path();
    const std::size_t slash = path.find_last_of("/\\");
    return QStringLiteral("A listagem é grande demais para ser mostrada; ela está em %1.")
        .arg(QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1)));
}

void RelayMirror::removeAtEnd()
{
    if (std::exchange(m_ended, true))
        return;
    // Loads not begun are of no use any more, nor is one under way.
    std::vector<std::pair<std::string, std::string>> saves;
    for (const Operation &operation : m_queue) {
        if (operation.kind == Operation::Kind::Save)
            saves.emplace_back(operation.path, operation.bytes);
    }
    m_queue.clear();
    m_stop->store(true);
    QFuture<Done> underWay = m_running ? m_watcher.future() : QFuture<Done>();
    // Not waited for here: the program's end waits for the file threads, as long as it may.
    [[maybe_unused]] const QFuture<void> removing = QtConcurrent::run(&filework::pool(), [path = m_path(), saves = std::move(saves), underWay]() mutable {
        underWay.waitForFinished();
        for (const auto &[savePath, bytes] : saves)
            ::save(savePath, bytes);
        files::removeUnlessInUse(path);
    });
}
