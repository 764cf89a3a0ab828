// On Linux a thread's end is sound and quick: idle file threads end after
// a while, and at the program's end they go at once, so that what they
// keep per thread (the fonts of documents they built) is freed while the
// libraries that made it are still there.
#include "filework.h"

#include <QThreadPool>

#include <algorithm>

namespace filework::platform {

int threadExpiry() { return QThreadPool().expiryTimeout(); }

void letThreadsGo(QThreadPool &pool, QDeadlineTimer deadline)
{
    pool.waitForDone(deadline.isForever() ? -1 : int(std::max<qint64>(0, deadline.remainingTime())));
}

} // namespace filework::platform
