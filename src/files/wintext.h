// Text at the edge of the Windows API: the program keeps text, paths
// included, as UTF-8, and hands Windows UTF-16 through its wide calls, so
// that any character of a name works whatever the system's code page.
// Windows only.
#pragma once

#include <string>
#include <string_view>

namespace files::wintext {

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view wide);

// The system's text for an error code, as UTF-8, or "Erro <code>" where
// the system has none.
std::string systemReason(unsigned long error);

} // namespace files::wintext
