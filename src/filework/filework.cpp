#include "filework.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace filework {

namespace {

// A pool with nothing running or queued: a task is taken from the queue
// by a thread that is still counted as active.
bool idle(const QThreadPool &threads) { return threads.activeThreadCount() == 0; }

// How many pieces of file work given up still run. The process has one file
// pool, so it has one count.
std::atomic<int> &givenUpRunning()
{
    static std::atomic<int> count{0};
    return count;
}

} // namespace

GiveUp::GiveUp() : m_state(std::make_shared<std::atomic<int>>(Running)) {}

void GiveUp::ended()
{
    if (m_state->exchange(Ended) == GivenUp)
        --givenUpRunning();
}

void GiveUp::giveUp()
{
    int running = Running;
    if (m_state->compare_exchange_strong(running, GivenUp))
        ++givenUpRunning();
}

// Made on first use and never torn down by the libraries' teardown while
// the program runs (see the header): on Windows the process ends before
// static objects go, and on Linux end() has let the threads go by then.
QThreadPool &pool()
{
    static QThreadPool files;
    static const bool configured = [] {
        files.setObjectName(QStringLiteral("FileWork"));
        files.setMaxThreadCount(std::max(16, 4 * QThread::idealThreadCount()));
        files.setExpiryTimeout(platform::threadExpiry());
        return true;
    }();
    Q_UNUSED(configured)
    return files;
}

// QThreadPool::waitForDone() would also wait for the threads to end, which
// is not sound everywhere (see processend.h): the pools are watched
// instead, briefly and as long as the deadline lets.
bool waitForDone(QDeadlineTimer deadline)
{
    // A piece given up is counted before its thread is no longer active:
    // should it end in between, it is merely waited for a moment longer.
    const auto done = [] {
        return pool().activeThreadCount() <= givenUpRunning().load() && idle(*QThreadPool::globalInstance());
    };
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

bool end(QDeadlineTimer deadline)
{
    if (!waitForDone(deadline) || givenUpRunning().load() > 0)
        return false;
    platform::letThreadsGo(pool(), deadline);
    return true;
}

} // namespace filework
