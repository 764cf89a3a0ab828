// On Linux the C++ runtime's and the libraries' teardown is sound: main
// returns, and the checks a sanitized build makes at the end still run.
#include "processend.h"

#include <cstdio>
#include <cstdlib>

namespace processend {

void now(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

int atReturn(int status) { return status; }

} // namespace processend
