#include "editskeeper.h"

#include "memomap.h"
#include "recovery.h"
#include "textfile.h"
#include "utf8.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QTextDocument>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <mutex>

namespace {

using Clock = files::KeepSchedule::Clock;

// How much of a document's text is read at a time, in UTF-16 units, and how
// long the reading may hold the window up before it lets it answer.
constexpr int kTextSlice = 1 << 16;
constexpr std::chrono::milliseconds kSliceTime{10};

// Runs work on the pool and hands its result to done on the keeper's
// thread; the work holds nothing of the keeper's, so that it may outlive
// it.
template <typename Work, typename Done>
void onFileThread(QObject *keeper, QThreadPool &pool, Work work, Done done)
{
    using Result = decltype(work());
    auto *watcher = new QFutureWatcher<Result>(keeper);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, keeper, [watcher, done] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&pool, std::move(work)));
}

} // namespace

// What a write on a file thread comes to.
struct EditsKeeper::Written {
    bool succeeded = false;
    QString copy;
    QString file;
    QString error;
};

// What a write under way and the text's settling tell each other: either
// the write finds the text settled and removes what it made, or the
// settling finds what the write made and has it removed.
struct EditsKeeper::WriteState {
    std::mutex mutex;
    bool settled = false;
    std::string written;
};

EditsKeeper::EditsKeeper(const files::kept::Places &places, EditsNow editsNow, QThreadPool &pool,
                         files::KeepSchedule::Timing timing, QObject *parent)
    : QObject(parent), m_places(places), m_editsNow(std::move(editsNow)), m_pool(pool), m_schedule(timing),
      m_write(std::make_shared<WriteState>())
{
    m_wake.setSingleShot(true);
    connect(&m_wake, &QTimer::timeout, this, &EditsKeeper::step);
    m_take.setInterval(0);
    connect(&m_take, &QTimer::timeout, this, &EditsKeeper::takeSlice);
}

void EditsKeeper::edited()
{
    m_schedule.edited(Clock::now());
    step();
}

void EditsKeeper::saved()
{
    settleWrite();
    m_schedule.saved();
    giveUpTaking();
    step();
}

void EditsKeeper::dropped()
{
    settleWrite();
    m_schedule.dropped();
    giveUpTaking();
    step();
}

void EditsKeeper::settleWrite()
{
    std::string written;
    {
        const std::lock_guard<std::mutex> lock(m_write->mutex);
        m_write->settled = true;
        written = m_write->written;
    }
    // Written, but not yet told here: removed now, should the program end
    // before the schedule's removal could start.
    if (!written.empty())
        (void)QtConcurrent::run(&m_pool, [written] { files::kept::forget(written); });
}

void EditsKeeper::step()
{
    switch (m_schedule.next(Clock::now())) {
    case files::KeepSchedule::Step::Write:
        write();
        break;
    case files::KeepSchedule::Step::Remove:
        remove();
        break;
    case files::KeepSchedule::Step::None:
        break;
    }
    if (const std::optional<Clock::time_point> wake = m_schedule.wakeAt()) {
        const auto delay = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now());
        m_wake.start(std::max<std::chrono::milliseconds>(delay, std::chrono::milliseconds(0)));
    } else {
        m_wake.stop();
    }
    // Nothing under way (a removal due has just started): what waited may
    // look now.
    if (!m_schedule.busy()) {
        const QStringList waiting = std::exchange(m_waitingFinds, {});
        for (const QString &file : waiting)
            startFind(file);
    }
}

void EditsKeeper::write()
{
    Edits edits = m_editsNow();
    if (!edits.document) {
        writeTaken(edits);
        return;
    }
    const QMetaObject::Connection changed =
        connect(edits.document, &QTextDocument::contentsChange, this, [this] {
            if (giveUpTaking())
                step();
        });
    m_taking = Taking{std::move(edits), 0, changed};
    m_take.start();
}

void EditsKeeper::takeSlice()
{
    if (!m_taking)
        return;
    const QTextDocument *document = m_taking->edits.document;
    if (!document) {
        if (giveUpTaking())
            step();
        return;
    }
    const memotext::TextMap *map = memotext::TextMap::of(document);
    const int length = map->length();
    QString &text = m_taking->edits.text;
    if (m_taking->offset == 0)
        text.reserve(length);
    QElapsedTimer clock;
    clock.start();
    while (m_taking->offset < length) {
        if (clock.hasExpired(kSliceTime.count()))
            return;
        const int to = std::min(length, m_taking->offset + kTextSlice);
        text += map->textBetween(m_taking->offset, to);
        m_taking->offset = to;
    }
    m_take.stop();
    disconnect(m_taking->changed);
    const Edits edits = std::move(m_taking->edits);
    m_taking.reset();
    writeTaken(edits);
}

bool EditsKeeper::giveUpTaking()
{
    if (!m_taking)
        return false;
    m_take.stop();
    disconnect(m_taking->changed);
    m_taking.reset();
    m_schedule.abandoned(Clock::now());
    return true;
}

void EditsKeeper::writeTaken(const Edits &edits)
{
    const std::string state = m_places.state;
    const std::string file = utf8::from(edits.file);
    // A copy of this file's written here before is replaced; one of another
    // file's (the text was saved under another name since) goes once the
    // new one is written.
    const bool sameFile = !m_copy.isEmpty() && m_copyFile == edits.file;
    const std::string previous = sameFile ? utf8::from(m_copy) : std::string();
    const std::string obsolete = !m_copy.isEmpty() && !sameFile ? utf8::from(m_copy) : std::string();
    const QString text = edits.text;
    const filetext::FileForm form = edits.form;
    m_write = std::make_shared<WriteState>();
    onFileThread(
        this, m_pool,
        [state, file, previous, obsolete, text, form, shared = m_write] {
            Written written;
            written.file = utf8::toQString(file);
            try {
                const std::string copy = files::kept::keep(state, file, recovery::bytesOf(text, form), previous);
                written.copy = utf8::toQString(copy);
                written.succeeded = true;
                if (!obsolete.empty())
                    files::kept::forget(obsolete);
                // Saved or let go meanwhile: the copy goes at once, here,
                // should the program end before its removal could start.
                const std::lock_guard<std::mutex> lock(shared->mutex);
                if (shared->settled)
                    files::kept::forget(copy);
                else
                    shared->written = copy;
            } catch (const std::exception &error) {
                written.error = QString::fromUtf8(error.what());
            }
            return written;
        },
        [this](const Written &written) {
            m_write = std::make_shared<WriteState>();
            if (written.succeeded) {
                m_copy = written.copy;
                m_copyFile = written.file;
                Q_EMIT kept(m_copy);
            } else {
                Q_EMIT failed(recovery::keepFailedText(written.error));
            }
            ended(written.succeeded);
        });
}

void EditsKeeper::remove()
{
    const QString copy = m_copy;
    const std::string path = utf8::from(copy);
    onFileThread(
        this, m_pool, [path] { return files::kept::forget(path); },
        [this, copy](bool gone) {
            if (gone) {
                if (m_copy == copy) {
                    m_copy.clear();
                    m_copyFile.clear();
                }
                Q_EMIT removed(copy);
            } else {
                Q_EMIT failed(recovery::removeFailedText(copy));
            }
            ended(gone);
        });
}

void EditsKeeper::ended(bool succeeded)
{
    m_schedule.ended(succeeded, Clock::now());
    step();
}

void EditsKeeper::find(const QString &file)
{
    if (m_schedule.busy())
        m_waitingFinds.append(file);
    else
        startFind(file);
}

void EditsKeeper::startFind(const QString &file)
{
    const files::kept::Places places = m_places;
    const std::string path = utf8::from(file);
    std::vector<std::string> skip;
    if (!m_copy.isEmpty())
        skip.push_back(utf8::from(m_copy));
    onFileThread(
        this, m_pool, [places, path, skip] { return files::kept::find(path, places, skip); },
        [this, file](const std::vector<files::kept::Copy> &copies) { Q_EMIT found(file, copies); });
}

void EditsKeeper::prune(std::chrono::hours maxAge)
{
    const std::string state = m_places.state;
    const std::int64_t age = std::chrono::duration_cast<std::chrono::milliseconds>(maxAge).count();
    onFileThread(
        this, m_pool,
        [state, age] {
            const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
            return state.empty() ? 0 : files::kept::prune(state, now, age);
        },
        [this](int removed) { Q_EMIT pruned(removed); });
}
