// The state machine of the hidden listing the window started last, free of
// any window: what the window says of it, that it runs, and, when it
// failed, why, in the script's own words. A listing that succeeds says
// nothing, and so does one that was ended before it could end on its own
// (superseded by a newer one, or ended at close).
#pragma once

#include "launch.h"

#include <optional>
#include <string>
#include <string_view>

namespace script {

class ListingStateMachine {
public:
    enum class State { Idle, Running, Succeeded, Failed, Superseded, EndedAtClose };

    // A listing started, which the user knows by name (its button's caption).
    // One still running is superseded by it.
    void started(std::string name);
    // The running listing ended on its own, as told; nothing when it is
    // gone without a word of how (ended from outside the program).
    void ended(const std::optional<Ending> &ending);
    // The running listing was ended to make way for a newer one that then
    // could not start.
    void superseded();
    // The window closes and ends the running listing.
    void closing();
    // The user has read the failure and put it away.
    void dismissed();

    State state() const { return m_state; }
    // While a listing runs, what the window says of it; else empty (UTF-8).
    std::string runningText() const;
    // When the listing failed, what the window says of it; else empty (UTF-8).
    std::string failureText() const;

private:
    State m_state = State::Idle;
    std::string m_name;
    Ending m_ending;
};

// How many of the last lines of the error output a failure shows.
inline constexpr std::size_t kShownErrorLines = 4;

// The last lines of a listing's error output with words in them, decoded as
// listings are (UTF-8, else the system's code page), control characters
// made blanks, a line of more than a few hundred characters cut to its end,
// and a first line cut off by the kept tail left out (UTF-8).
std::string lastLines(std::string_view errorOutput, std::size_t lines = kShownErrorLines);

} // namespace script
