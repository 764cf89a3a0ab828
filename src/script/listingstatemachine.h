// The state machine of the hidden listing the window started last, free of
// any window: what the window says of it, that it runs, and, when it
// failed, why, in the script's own words. A listing that succeeds says
// nothing, and so does one that was ended before it could end on its own
// (superseded by a newer one, or ended at close).
//
// A listing runs until its output is complete: once its script has ended,
// what the script started may still write the output, and the window says
// so until nothing of it is left.
#pragma once

#include "failuretext.h"
#include "launch.h"

#include <optional>
#include <string>

namespace script {

class ListingStateMachine {
public:
    enum class State { Idle, Running, Succeeded, Failed, Superseded, EndedAtClose };

    // reading: how the script's error output is read, and for which system
    // the advice is.
    explicit ListingStateMachine(TextReading reading = thisSystemsReading());

    // A listing started, which the user knows by name (its button's caption).
    // One still running is superseded by it.
    void started(std::string name);
    // The running listing's script ended on its own, as told; nothing when
    // it is gone without a word of how (ended from outside the program).
    void ended(const std::optional<Ending> &ending);
    // What the ended script started still runs, and may write the output.
    void leftRunning();
    // Nothing of the listing is left.
    void allGone();
    // The running listing was ended to make way for a newer one that then
    // could not start.
    void superseded();
    // The window closes and ends the running listing.
    void closing();
    // The user has read the failure and put it away.
    void dismissed();

    // How the listing's script ended, or that it runs, or was ended.
    State state() const { return m_state; }
    // Whether anything of the listing may still write its output: its
    // script, or what that started.
    bool running() const { return m_state == State::Running || m_leftRunning; }
    // While the listing runs, what the window says of it; else empty (UTF-8).
    std::string runningText() const;
    // When the listing failed, what the window says of it; else empty
    // (UTF-8). Its first line says how the listing ended; Perl's own
    // failures follow, said in Portuguese, then the script's own lines.
    std::string failureText() const;

private:
    std::string failureOf(const Ending &ending) const;

    TextReading m_reading;
    State m_state = State::Idle;
    bool m_leftRunning = false;
    std::string m_name;
    std::string m_failure; // what a failure says, worked out as the listing ends
};

} // namespace script
