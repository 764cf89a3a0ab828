// The Windows launch with the shell call passed in, so that tests can see
// exactly what the shell is asked to open.
#pragma once

#include "launch.h"

#include <windows.h>

namespace script::windows {

using ShellExecuteFunction = HINSTANCE(WINAPI *)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);

LaunchResult launch(const Command &command, ShellExecuteFunction shellExecute);

} // namespace script::windows
