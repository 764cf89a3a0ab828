// Turning a file's bytes into text for display and back, losing nothing.
//
// Valid UTF-8 is shown as UTF-8. Anything else is taken as the Western
// Windows code page, in which the program's lists were written for years;
// its five unassigned bytes map to the C1 controls of the same value, so
// every byte has its own character and the file saves back byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace files {

enum class Encoding { Utf8, Windows1252 };

struct Decoded {
    std::string utf8;
    Encoding encoding;
};

Decoded decode(std::string_view bytes);

// For display only: each valid UTF-8 sequence as itself, and only the bytes
// that are not part of one read as Windows-1252, so one stray byte does not
// garble the whole text around it.
std::string decodeEachSequence(std::string_view bytes);

// UTF-8 text back into the bytes of the given encoding. A character that
// encoding cannot hold becomes "?", as an 8-bit text field would store it.
std::string encode(std::string_view utf8, Encoding encoding);

bool isValidUtf8(std::string_view bytes);

// Whether encode() can store every character of utf8 in the encoding.
bool fits(std::string_view utf8, Encoding encoding);

} // namespace files
