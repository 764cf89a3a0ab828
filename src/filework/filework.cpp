#include "filework.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace filework {

namespace {

// A pool with nothing running or queued: a task is taken from the queue
// by a thread that is still counted as active.
bool idle(const QThreadPool &threads) { return threads.activeThreadCount() == 0; }

} // namespace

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
    const auto done = [] { return idle(pool()) && idle(*QThreadPool::globalInstance()); };
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

bool end(QDeadlineTimer deadline)
{
    if (!waitForDone(deadline))
        return false;
    platform::letThreadsGo(pool(), deadline);
    return true;
}

} // namespace filework
