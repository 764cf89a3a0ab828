// Starting a script command and forgetting it.
//
// The launch returns at once: the program never waits for the command,
// keeps no handle to it and never hears of it again; the command outlives
// the program. Before starting anything it checks that the command can run
// at all, so that a missing interpreter or script, or a listing whose output
// cannot be written, is reported instead of failing unseen.
#pragma once

#include "command.h"

#include <string>

namespace script {

struct LaunchResult {
    bool perlMissing = false;     // no "perl" on the search path
    bool scriptMissing = false;   // no "script.pl" in the working directory
    bool terminalMissing = false; // a visible command has no console to run in
    std::string relayFailure;     // why a listing could not write the relay file
    std::string failure;          // the system's reason when starting failed
    std::string folder;           // the working directory, where "script.pl" was looked for

    bool started() const
    {
        return !perlMissing && !scriptMissing && !terminalMissing && relayFailure.empty() &&
               failure.empty();
    }
};

// Runs "perl script.pl" with the command's arguments in the working
// directory: hidden with its output in the relay file, or visible in a
// console. Implemented once per platform.
LaunchResult launch(const Command &command);

// What to tell the user when a launch did not start (UTF-8); empty when it did.
std::string describe(const LaunchResult &result);

} // namespace script
