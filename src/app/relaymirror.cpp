#include "relaymirror.h"

#include "memotext.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Runs on a worker thread.
RelayMirror::Loaded load(const std::string &path, std::optional<size_t> shownHash,
                         const memotext::Look &look, QThread *gui)
{
    RelayMirror::Loaded loaded;
    loaded.stamp = files::stampOf(path, files::Links::Refuse);
    QString text;
    try {
        text = memotext::fromListing(files::loadText(path, files::Links::Refuse));
    } catch (const std::exception &) {
        // Missing, still being written, not a plain file, or too large to
        // hold: the memo keeps what it shows.
        loaded.failed = true;
        return loaded;
    }
    loaded.textHash = qHash(text);
    if (shownHash == loaded.textHash)
        return loaded;
    loaded.document = memotext::handOver(memotext::documentOf(text, look), gui);
    return loaded;
}

} // namespace

RelayMirror::RelayMirror(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("RelayMirror"));
    connect(&m_loading, &QFutureWatcher<Loaded>::finished, this, &RelayMirror::apply);
}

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
    m_loading.setFuture(QtConcurrent::run(load, path, shownHash, memotext::lookOf(memo), thread()));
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
