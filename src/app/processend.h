// How the program's process ends once its windows are gone, implemented
// once per platform.
#pragma once

namespace processend {

// Ends the process at once with the given status, the standard streams
// flushed, waiting for nothing that still runs beside it (a read or a
// write the user no longer waits for).
[[noreturn]] void now(int status);

// For main to return once everything of the program's own has been torn
// down: the status, where the libraries' own teardown at the process's end
// is sound; where it is not, the process ends here, as now() ends it.
int atReturn(int status);

} // namespace processend
