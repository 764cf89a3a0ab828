// Desktops other than Windows: Qt finds fonts through fontconfig, whose
// first use reads its configuration files and the caches of every font
// folder. That needs no application object, so it overlaps with Qt's
// connection to the display.
#include "fontwarmup.h"

#include <fontconfig/fontconfig.h>

std::thread FontWarmUp::beginWithoutApplication()
{
    return std::thread([] { FcInit(); });
}
