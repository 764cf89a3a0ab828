// Whether the script receives a value exactly as the user typed it.
//
// On Windows perl reads its arguments in the system's ANSI code page: a
// character that code page cannot hold would reach the script as "?" (or
// as a look-alike), so such a value is refused before anything starts.
// Elsewhere the script receives UTF-8 bytes, which carry any text.
#pragma once

#include <string>
#include <string_view>

namespace script {

bool reachesScriptExactly(std::string_view utf8);

// The code page the script's arguments travel in, as the user knows it:
// "Windows-1252", "UTF-8".
std::string argumentEncodingName();

} // namespace script
