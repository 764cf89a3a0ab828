#include "relaymirror.h"

#include "memotext.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Runs on a worker thread. Only the file's bytes and the document are ever
// whole in memory: the text is read from the bytes a slice at a time into
// the document. Whether it differs from what the memo shows is told by the
// bytes, which the text is made from.
RelayMirror::Loaded load(const std::string &path, std::optional<size_t> shownHash,
                         const memotext::Look &look, QThread *gui,
                         std::shared_ptr<const memotext::StopFlag> stop)
{
    RelayMirror::Loaded loaded;
    loaded.stamp = files::stampOf(path, files::Links::Refuse);
    try {
        std::string bytes;
        try {
            bytes = files::loadText(path, files::Links::Refuse);
        } catch (const std::exception &) {
            // Missing, still being written, not a plain file, or too large to
            // hold: the memo keeps what it shows.
            loaded.failed = true;
            return loaded;
        }
        loaded.textHash = qHashBits(bytes.data(), bytes.size());
        if (shownHash == loaded.textHash)
            return loaded;
        loaded.document = memotext::handOver(memotext::listingDocument(bytes, look, stop.get()), gui);
    } catch (const memotext::Stopped &) {
        loaded.failed = true;
        loaded.document.reset();
    }
    return loaded;
}

} // namespace

RelayMirror::RelayMirror(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("RelayMirror"));
    connect(&m_loading, &QFutureWatcher<Loaded>::finished, this, &RelayMirror::apply);
}

// A load under way is called off and not waited for: it ends at its next
// slice, so that the program ends at once whatever the listing's size.
RelayMirror::~RelayMirror() { m_stop->store(true); }

void RelayMirror::showIn(QPlainTextEdit *memo, const std::string &path)
{
    if (isLoading())
        return;
    const std::optional<files::Stamp> stamp = files::stampOf(path, files::Links::Refuse);
    if (!stamp)
        return;
    const auto shown = m_shown.constFind(memo);
    if (shown != m_shown.cend() && shown->stamp == *stamp)
        return;

    const std::optional<size_t> shownHash =
        shown != m_shown.cend() ? std::optional<size_t>(shown->textHash) : std::nullopt;
    m_loadingFor = memo;
    m_busy = true;
    m_stop = std::make_shared<memotext::StopFlag>(false);
    m_loading.setFuture(
        QtConcurrent::run(load, path, shownHash, memotext::lookOf(memo), thread(), m_stop));
}

void RelayMirror::apply()
{
    const Loaded loaded = m_loading.result();
    QPlainTextEdit *memo = m_loadingFor;
    if (memo && !loaded.failed) {
        if (QTextDocument *document = loaded.document.get()) {
            memotext::adopt(memo, document);
        } else {
            memo->viewport()->update();
        }
        // The stamp taken before reading: should the file have changed
        // meanwhile, the next tick sees a new stamp and reads it again.
        if (loaded.stamp)
            m_shown.insert(memo, {*loaded.stamp, loaded.textHash});
    }
    m_busy = false;
}
