// On Windows the process ends without the libraries' teardown, which can
// wait for ever: with this toolchain's C++ runtime a thread's thread_local
// objects are destroyed after the memory they live in has been freed (Qt
// keeps one for its regular expressions, used by Qt's own file listings).
// When that memory has been reused, the destructor faults, the loader
// swallows the fault, and the thread runtime's lock on thread-specific
// data stays held; the C++ runtime's teardown then waits for that lock,
// and the process never ends. By the time main returns, the program has
// nothing of its own left to tear down: its files are closed and written.
#include "processend.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace processend {

void now(int status)
{
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    // Not reached unless the system refused.
    std::_Exit(status);
}

int atReturn(int status) { now(status); }

} // namespace processend
