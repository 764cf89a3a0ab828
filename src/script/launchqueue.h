// The launches the main window asks for, free of any window: which presses
// wait and in what order, which of them still start when their turn comes,
// and what the window says while they wait. Its clock is given to it.
//
// Launches run beside the window one at a time, in the order pressed, as
// their turns come (a launch looks for the script and takes the relay file,
// either of which may wait on a working folder that does not answer). A
// press made while others wait is kept: each download press runs once; a
// listing asked while another listing waits to start replaces it, as only
// the listing asked last would be shown; so does one asked while a listing's
// launch is under way, which is called off if it has not started the
// script yet. The program's end drops whatever waits, and what a launch
// under way then started is ended, not used.
#pragma once

#include "launch.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace script {

class LaunchQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Id = std::uint64_t;
    enum class Kind { Download, Listing };

    // How long launches may wait before the window says why: a working
    // folder that answers takes milliseconds.
    static constexpr std::chrono::milliseconds kPatience{1000};

    // A press, which waits for its turn. A listing replaces the listing
    // that waits to start, if any.
    Id press(Kind kind, Clock::time_point now);
    // The press's turn has come: whether it is still to start (it was not
    // replaced, and the program is not ending). It is then under way.
    bool turn(Id id, Clock::time_point now);
    // The launch under way came back: whether what it started is the
    // window's (not once the program ends: then it is ended).
    bool back(Id id, Clock::time_point now);
    // The program ends: what waits is dropped, and nothing is said to wait.
    void end();
    // A listing has been asked since the listing under way was: that one
    // is to be called off, unless it has started.
    bool underWayCalledOff() const { return m_underWayCalledOff; }

    bool ended() const { return m_ended; }
    // Presses that have not come back, the one under way included.
    std::size_t pending() const { return m_waiting.size() + (m_underWay ? 1 : 0); }
    // What the status bar says of the launches (UTF-8): once they have
    // waited for a while, what they wait for (step: what the launch under
    // way told last) and how many; else empty.
    std::string waitingText(Clock::time_point now, LaunchStep step) const;
    // When waitingText() next changes with time alone, if it will.
    std::optional<Clock::time_point> nextChange(Clock::time_point now) const;

private:
    struct Waiting {
        Id id;
        Kind kind;
    };

    std::deque<Waiting> m_waiting;
    std::optional<Id> m_underWay;
    bool m_underWayIsListing = false;
    bool m_underWayCalledOff = false;
    Id m_next = 1;
    // Since when the launch at the head has waited: from its press, or
    // from the return of the one before it.
    Clock::time_point m_waitingSince;
    bool m_ended = false;
};

} // namespace script
