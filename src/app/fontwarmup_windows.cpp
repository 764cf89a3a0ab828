// Windows has the system's fonts listed as the process starts; what takes
// long is Qt's own font database, which needs the application object.
#include "fontwarmup.h"

std::thread FontWarmUp::beginWithoutApplication() { return {}; }
