// Starting a script command.
//
// The launch returns at once and never waits for the command. Before
// starting anything it checks that the command can run at all, so that a
// missing interpreter or script, or a listing whose output cannot be
// written, is reported instead of failing unseen.
//
// A download runs in a console the user watches and outlives the program:
// nothing here can end it; when its script fails, the console stays open
// with a line that says so until the user presses a key. A hidden listing
// belongs to whoever started it: the launch hands back a Listing, which
// tells how the script ended and what it said on its error output, with
// which a newer listing supersedes it and the window ends it when it
// closes, together with everything the script started.
#pragma once

#include "command.h"
#include "errortail.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace script {

// How long ending a listing may wait for it to be gone. A killed process
// is gone in milliseconds; this only bounds what the GUI thread can lose to
// a system that is slow to let go.
inline constexpr std::chrono::milliseconds kEndDeadline{2000};

// How a listing's script ended: on Linux the script's own exit, on Windows
// cmd.exe's, which is the script's.
struct Ending {
    bool signalled = false;  // ended by a signal, whose number is code (Linux)
    std::uint32_t code = 0;  // the exit status
    // The last lines of its error output, as written, as an ErrorTail keeps
    // them: at most kErrorTailSize bytes, and the offsets in them where a
    // long line's middle was left out.
    std::string errorOutput;
    std::vector<std::size_t> omissions;

    bool failed() const { return signalled || code != 0; }
};

// A hidden listing the program started. It belongs to its handle:
// destroying the handle, or assigning over it, ends it as end() does, and
// so does the program's end, however it ends (on Linux a keeper process
// ends it when the program is gone; on Windows the job object is closed).
class Listing {
public:
    // What the platform knows the listing by, defined by each platform.
    struct Platform;

    Listing() noexcept;
    explicit Listing(std::unique_ptr<Platform> platform) noexcept;
    ~Listing();
    Listing(Listing &&other) noexcept;
    Listing &operator=(Listing &&other) noexcept;
    Listing(const Listing &) = delete;
    Listing &operator=(const Listing &) = delete;

    // Whether the listing's script still runs. Never waits.
    bool running() const;

    // How the script ended, once it has; nothing while it runs, nor for a
    // listing that was ended, or never started. Never waits.
    std::optional<Ending> ending() const;

    // Whether nothing of the listing is left: the script has ended and so
    // has everything it started (on Linux its keeper too, which is then
    // reaped). Until then, what the script started may still write the
    // listing's output. Never waits.
    bool finished() const;

    // Ends the listing and everything it started, then waits for it to be
    // gone, at most kEndDeadline. Harmless on a listing that has finished,
    // has been ended, or was never started.
    void end() noexcept;

private:
    std::unique_ptr<Platform> m_platform;
};

struct LaunchResult {
    bool perlMissing = false;     // no "perl" where the command would look for it
    bool scriptMissing = false;   // no "script.pl" in the working directory
    bool terminalMissing = false; // a visible command has no console to run in
    std::string relayFailure;     // why a listing could not write the relay file
    // Who still holds the relay file when that is why, each as "1234 (perl)",
    // where the system tells (Linux).
    std::vector<std::string> relayHolders;
    std::string failure;          // the system's reason when starting failed
    std::string folder;           // the working folder (UTF-8), where "script.pl" was looked for
    bool calledOff = false;       // no longer wanted by the time it would start: nothing to tell
    Listing listing;              // the hidden listing started, if any

    bool started() const
    {
        return !perlMissing && !scriptMissing && !terminalMissing && relayFailure.empty() &&
               failure.empty() && !calledOff;
    }
};

// What a launch waits on while it goes: the working folder (the script
// looked for, the relay file taken), or the end of the listing it
// supersedes, which must let go of the relay file first.
enum class LaunchStep { Folder, PreviousListing };

// What a launch is given besides its command.
struct LaunchPlace {
    // The working folder, absolute (UTF-8): "script.pl" is looked for and
    // the relay file written there, and the command runs in it. The
    // process's own working directory is never used, as a dialog may move
    // it while the launch waits beside the window.
    std::string folder;
    // The listing a hidden command supersedes.
    Listing *superseded = nullptr;
    // Told as the launch goes, for whoever waits on it; may be left out.
    std::atomic<LaunchStep> *step = nullptr;
    // Set by whoever waits on the launch once it is no longer wanted (a
    // newer listing has been asked): a launch that has not started the
    // script by then starts nothing, and leaves the superseded listing be.
    const std::atomic<bool> *calledOff = nullptr;
};

// A file's name in a folder (UTF-8).
std::string pathIn(const std::string &folder, const char *name);

// Runs "perl script.pl" with the command's arguments in place.folder:
// hidden with its output in the relay file, or visible in a console. A
// hidden command ends *place.superseded once every other check has passed,
// so that the listing the user asked for last is the one that writes; if
// someone else still holds the relay file after that, it starts nothing. A
// visible command leaves it alone. The script receives the same arguments
// wherever it runs. Implemented once per platform.
LaunchResult launch(const Command &command, const LaunchPlace &place);
// The same in the process's working directory, as it is now.
LaunchResult launch(const Command &command, Listing *superseded = nullptr);

// What to tell the user when a launch did not start (UTF-8); empty when it did.
std::string describe(const LaunchResult &result);

} // namespace script
