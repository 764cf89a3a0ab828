// For the start-up benchmark: once a window is on screen, prints "shown"
// and the process's resident memory in kilobytes, then ends the program;
// with TORVANE_PROBE_STAYS set, the window stays until it is closed, for a
// benchmark that watches it from outside.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QWidget>
#include <QWindow>

#include <cstdio>

class ShownProbe : public QObject {
public:
    explicit ShownProbe(QWidget *window) : m_window(window)
    {
        window->winId(); // makes the native window, so its exposure can be watched
        window->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto *window = qobject_cast<QWindow *>(watched);
        if (event->type() == QEvent::Expose && window && window->isExposed() && !m_reported) {
            m_reported = true;
            std::printf("shown %lld %d %d\n", residentKilobytes(), m_window->width(),
                        m_window->height());
            std::fflush(stdout);
            if (!qEnvironmentVariableIsEmpty("TORVANE_PROBE_STAYS"))
                return false;
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    // Linux's count; elsewhere none (-1).
    static long long residentKilobytes()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }

    QWidget *m_window;
    bool m_reported = false;
};
