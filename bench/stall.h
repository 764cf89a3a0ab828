// For the benchmarks of large texts: how long the event loop is kept from
// running, the process's peak memory, and one process per case, so that
// each case's peak is its own.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

// While watching, a timer fires as often as it can; the longest gap between
// two of its firings is the longest the window stopped answering.
class StallWatch {
public:
    StallWatch()
    {
        m_heartbeat.setInterval(0);
        QObject::connect(&m_heartbeat, &QTimer::timeout, &m_heartbeat, [this] {
            m_longest = std::max(m_longest, m_sinceLast.nsecsElapsed());
            m_sinceLast.restart();
        });
        m_sinceLast.start();
        m_heartbeat.start();
    }

    // The longest stall so far, in nanoseconds; stops watching.
    qint64 stop()
    {
        m_heartbeat.stop();
        return std::max(m_longest, m_sinceLast.nsecsElapsed());
    }

private:
    QTimer m_heartbeat;
    QElapsedTimer m_sinceLast;
    qint64 m_longest = 0;
};

inline double peakMegabytes()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Runs this program once for each case, named as its argument. The cases
// come first: a process started from this one would report this one's peak
// memory as its own.
inline void runEachCase(const QStringList &cases)
{
    for (const QString &name : cases) {
        QProcess one;
        one.setProcessChannelMode(QProcess::ForwardedChannels);
        one.start(QCoreApplication::applicationFilePath(), {name});
        one.waitForFinished(-1);
    }
}
