// Starting a script command.
//
// The launch returns at once and never waits for the command. Before
// starting anything it checks that the command can run at all, so that a
// missing interpreter or script, or a listing whose output cannot be
// written, is reported instead of failing unseen.
//
// A download runs in a console the user watches and outlives the program:
// nothing here can end it. A hidden listing belongs to whoever started it:
// the launch hands back a Listing, with which a newer listing supersedes it
// and the window ends it when it closes, together with everything the
// script started (its process group on Linux, a job object on Windows).
#pragma once

#include "command.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace script {

// How long ending a listing may wait for it to be gone. A killed process
// is gone in milliseconds; this only bounds what the GUI thread can lose to
// a system that is slow to let go.
inline constexpr std::chrono::milliseconds kEndDeadline{2000};

// A hidden listing the program started. Closing the handle (destroying it,
// assigning over it) leaves the listing running; end() ends it with all it
// started.
class Listing {
public:
    // What the platform knows the listing by, owned by the Listing: on
    // Linux a pidfd of the script, its session's id (which is its process
    // group's too) and the identity of the relay file it writes, by which
    // what it started is told once the script has ended; on Windows a
    // handle of cmd.exe and of the job object it runs in.
    struct Handles {
        std::intptr_t process = -1;
        std::intptr_t group = -1;
        std::uint64_t relayDevice = 0;
        std::uint64_t relayInode = 0;
    };

    Listing() = default;
    explicit Listing(Handles handles) noexcept : m_handles(handles) {}
    ~Listing();
    Listing(Listing &&other) noexcept;
    Listing &operator=(Listing &&other) noexcept;
    Listing(const Listing &) = delete;
    Listing &operator=(const Listing &) = delete;

    // Whether the process the listing started (the script on Linux,
    // cmd.exe on Windows) still runs.
    bool running() const;

    // Ends the listing and everything it started, then waits for it to be
    // gone, at most kEndDeadline. Harmless on a listing that has finished,
    // has been ended, or was never started.
    void end() noexcept;

private:
    void close() noexcept;

    Handles m_handles;
};

struct LaunchResult {
    bool perlMissing = false;     // no "perl" where the command would look for it
    bool scriptMissing = false;   // no "script.pl" in the working directory
    bool terminalMissing = false; // a visible command has no console to run in
    std::string relayFailure;     // why a listing could not write the relay file
    std::string failure;          // the system's reason when starting failed
    std::string folder;           // the working directory (UTF-8), where "script.pl" was looked for
    Listing listing;              // the hidden listing started, if any

    bool started() const
    {
        return !perlMissing && !scriptMissing && !terminalMissing && relayFailure.empty() &&
               failure.empty();
    }
};

// Runs "perl script.pl" with the command's arguments in the working
// directory: hidden with its output in the relay file, or visible in a
// console. A hidden command ends *superseded once every other check has
// passed, so that the listing the user asked for last is the one that
// writes; if someone else still holds the relay file after that, it starts
// nothing. A visible command leaves *superseded alone. Implemented once per
// platform.
LaunchResult launch(const Command &command, Listing *superseded = nullptr);

// What to tell the user when a launch did not start (UTF-8); empty when it did.
std::string describe(const LaunchResult &result);

} // namespace script
