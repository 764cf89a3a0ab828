#include "filework.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace filework {

QThreadPool &pool()
{
    static QThreadPool files;
    static const bool configured = [] {
        files.setObjectName(QStringLiteral("FileWork"));
        files.setMaxThreadCount(std::max(16, 4 * QThread::idealThreadCount()));
        return true;
    }();
    Q_UNUSED(configured)
    return files;
}

bool waitForDone(QDeadlineTimer deadline)
{
    const auto left = [&deadline] {
        return deadline.isForever() ? -1 : int(std::max<qint64>(0, deadline.remainingTime()));
    };
    // Both asked, even when the first has not finished: each finishes what
    // it can by the deadline.
    const bool files = pool().waitForDone(left());
    const bool qt = QThreadPool::globalInstance()->waitForDone(left());
    return files && qt;
}

} // namespace filework
