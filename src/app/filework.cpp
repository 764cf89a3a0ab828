#include "filework.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace filework {

// Owned by the application, so that its threads end with it, as those of
// Qt's own pool do (the program's end waits for them only as long as it
// may: Project1.cpp). Asked for on the GUI thread only.
QThreadPool &pool()
{
    QCoreApplication *application = QCoreApplication::instance();
    Q_ASSERT(application);
    const QString name = QStringLiteral("FileWork");
    if (auto *files = application->findChild<QThreadPool *>(name, Qt::FindDirectChildrenOnly))
        return *files;
    auto *files = new QThreadPool(application);
    files->setObjectName(name);
    files->setMaxThreadCount(std::max(16, 4 * QThread::idealThreadCount()));
    return *files;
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
