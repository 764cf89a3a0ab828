#include "fontwarmup.h"

#include "designmetrics.h"
#include "messages.h"

#include <QFontMetrics>

FontWarmUp::FontWarmUp() : m_platform(beginWithoutApplication()) {}

FontWarmUp::~FontWarmUp() { finish(); }

void FontWarmUp::continueWithApplication()
{
    // A thread of Qt's own: the font engines it loads are dropped on that
    // thread as it ends. Qt starts from the platform's configuration, so
    // the worker waits for that first, not the main thread.
    m_qt.reset(QThread::create([platform = std::move(m_platform)]() mutable {
        if (platform.joinable())
            platform.join();
        QFontMetrics(designmetrics::windowFont()).horizontalAdvance(messages::kApplicationTitle);
    }));
    m_qt->start();
}

void FontWarmUp::finish()
{
    if (m_platform.joinable())
        m_platform.join();
    if (m_qt) {
        m_qt->wait();
        m_qt.reset();
    }
}
