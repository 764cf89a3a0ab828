#include "launchqueue.h"

#include <algorithm>

namespace script {

LaunchQueue::Id LaunchQueue::press(Kind kind, Clock::time_point now)
{
    const Id id = m_next++;
    if (m_ended)
        return id;
    if (pending() == 0)
        m_waitingSince = now;
    // The listing that waits to start would be replaced at once by this one
    // as it starts: the relay file would show only this one's output.
    if (kind == Kind::Listing) {
        m_underWayCalledOff = m_underWayCalledOff || (m_underWay && m_underWayIsListing);
        m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                       [](const Waiting &waiting) { return waiting.kind == Kind::Listing; }),
                        m_waiting.end());
    }
    m_waiting.push_back({id, kind});
    return id;
}

bool LaunchQueue::turn(Id id, Clock::time_point)
{
    const auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
                                    [id](const Waiting &waiting) { return waiting.id == id; });
    if (m_ended || found == m_waiting.end())
        return false;
    m_underWayIsListing = found->kind == Kind::Listing;
    m_underWayCalledOff = false;
    m_waiting.erase(found);
    m_underWay = id;
    return true;
}

bool LaunchQueue::back(Id id, Clock::time_point now)
{
    if (m_underWay == id) {
        m_underWay.reset();
        m_underWayCalledOff = false;
        m_waitingSince = now;
    }
    return !m_ended;
}

void LaunchQueue::end()
{
    m_ended = true;
    m_waiting.clear();
    m_underWay.reset();
}

std::string LaunchQueue::waitingText(Clock::time_point now, LaunchStep step) const
{
    const std::size_t count = pending();
    if (m_ended || count == 0 || now - m_waitingSince < kPatience)
        return {};
    // Only the launch under way can be ending the listing before it; one
    // that has not had its turn waits on the relay file's work before it,
    // which waits on the folder.
    const bool previous = m_underWay && step == LaunchStep::PreviousListing;
    const std::string why = previous ? "A listagem anterior ainda está terminando; "
                                     : "A pasta de trabalho não responde; ";
    const std::string when = previous ? " em seguida." : " quando ela responder.";
    if (count == 1)
        return why + "o comando começa" + when;
    return why + std::to_string(count) + " comandos começam, na ordem pedida," + when;
}

std::optional<LaunchQueue::Clock::time_point> LaunchQueue::nextChange(Clock::time_point now) const
{
    if (m_ended || pending() == 0 || now - m_waitingSince >= kPatience)
        return std::nullopt;
    return m_waitingSince + kPatience;
}

} // namespace script
