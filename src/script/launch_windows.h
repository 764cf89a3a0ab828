// The Windows launch with the process creation passed in, so that tests can
// see exactly how cmd.exe is started, and make it fail.
#pragma once

#include "launch.h"

#include <windows.h>

#include <string>

namespace script::windows {

using CreateProcessFunction = BOOL(WINAPI *)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES,
                                             LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                                             LPSTARTUPINFOW, LPPROCESS_INFORMATION);

LaunchResult launch(const Command &command, const LaunchPlace &place, CreateProcessFunction createProcess);
// The same in the process's working directory, as it is now.
LaunchResult launch(const Command &command, Listing *superseded, CreateProcessFunction createProcess);

// cmd.exe in the system folder, the only command interpreter the program
// starts, whatever lies in the working folder or along PATH.
std::wstring commandInterpreter();

} // namespace script::windows
