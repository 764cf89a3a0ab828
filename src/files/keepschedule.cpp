#include "keepschedule.h"

#include <algorithm>
#include <utility>

namespace files {

void KeepSchedule::edited(Time now)
{
    if (!m_unkept)
        m_firstUnkept = now;
    m_unkept = true;
    m_lastEdit = now;
}

void KeepSchedule::settled()
{
    m_unkept = false;
    switch (m_underWay) {
    case Step::Write:
        // The write may yet make a copy: it goes once the write has ended.
        m_settledDuringWrite = true;
        break;
    case Step::Remove:
        break;
    case Step::None:
        m_removeWanted = m_copy;
        break;
    }
}

void KeepSchedule::ended(bool succeeded, Time now)
{
    const Step step = std::exchange(m_underWay, Step::None);
    if (step == Step::Write) {
        if (succeeded) {
            m_copy = true;
        } else if (!m_settledDuringWrite) {
            // The edits it held are still to be kept, but not at once.
            if (!m_unkept)
                m_firstUnkept = now;
            m_unkept = true;
            m_notBefore = now + m_timing.retry;
        }
        if (m_settledDuringWrite)
            m_removeWanted = m_copy;
        m_settledDuringWrite = false;
    } else if (step == Step::Remove && succeeded) {
        m_copy = false;
    }
}

void KeepSchedule::abandoned(Time now)
{
    if (std::exchange(m_underWay, Step::None) != Step::Write)
        return;
    if (std::exchange(m_settledDuringWrite, false))
        m_removeWanted = m_copy;
    else
        edited(now);
}

KeepSchedule::Time KeepSchedule::due() const
{
    return std::max(m_notBefore, std::min(m_lastEdit + m_timing.quiet, m_firstUnkept + m_timing.longest));
}

KeepSchedule::Step KeepSchedule::next(Time now)
{
    if (busy())
        return Step::None;
    if (m_removeWanted) {
        m_removeWanted = false;
        m_underWay = Step::Remove;
    } else if (m_unkept && now >= due()) {
        m_unkept = false;
        m_underWay = Step::Write;
    }
    return m_underWay;
}

std::optional<KeepSchedule::Time> KeepSchedule::wakeAt() const
{
    if (busy())
        return std::nullopt;
    // A time already past: at once.
    if (m_removeWanted)
        return Time{};
    if (m_unkept)
        return due();
    return std::nullopt;
}

} // namespace files
