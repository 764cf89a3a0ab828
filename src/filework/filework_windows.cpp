// On Windows no file thread ever ends while the program runs, and nothing
// waits for one: with this toolchain's runtime a thread's end can fault in
// its thread_local teardown and leave a lock held that every later thread
// end waits for (see processend_windows.cpp). A pool thread that expired
// would be waited for when work came again; so they never expire, and at
// the end they stay idle until the process ends.
#include "filework.h"

namespace filework::platform {

int threadExpiry() { return -1; }

void letThreadsGo(QThreadPool &, QDeadlineTimer) {}

} // namespace filework::platform
