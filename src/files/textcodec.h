// Turning a file's bytes into text for display and back, losing nothing.
//
// A file that begins with a byte-order mark is UTF-8 or UTF-16 (little or
// big endian, as Windows' Notepad saves "Unicode" files) when its bytes are
// that throughout; the mark is not part of the text, and a save writes it
// back. Other valid UTF-8 is shown as UTF-8. Anything else is 8-bit text in the
// system's code page: on Windows its ANSI code page, elsewhere the Western
// Windows code page, in which the program's lists were written for years.
// Bytes that code page would not give back unchanged (a multi-byte code
// page's broken sequences) are taken as Windows-1252 instead, whose five
// unassigned bytes map to the C1 controls of the same value: every byte has
// its own character and the file saves back byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace files {

// A code page by its Windows number; any 8-bit code page's number is a
// value of its own.
enum class Encoding : unsigned { Utf16LE = 1200, Utf16BE = 1201, Windows1252 = 1252, Utf8 = 65001 };

// The code page 8-bit files and listings are read and written in: the
// system's ANSI code page on Windows, Windows-1252 elsewhere. One of the
// platform's own parts.
Encoding systemCodePage();

// The encoding a text that has none yet (a new file, or one of plain
// ASCII) is saved in: the system's code page on Windows, which the script
// reads there; UTF-8 elsewhere. One of the platform's own parts.
Encoding encodingForNewText();

// How the user knows it: "UTF-8", "UTF-16 LE", "Windows-1251".
std::string nameOf(Encoding encoding);

// The byte-order mark of a Unicode encoding; empty for a code page.
std::string_view byteOrderMark(Encoding encoding);

struct Decoded {
    std::string utf8;
    Encoding encoding;
    // The file began with the encoding's byte-order mark, which utf8 does
    // not hold.
    bool byteOrderMark = false;
    // The bytes stand one for one for the characters of utf8, and nothing
    // else may be changed in them: a file whose mark says UTF-16 but whose
    // bytes are not (an odd length, a surrogate without its pair), read in
    // the code page. Turning one of its CR or LF bytes into a line break of
    // two would shift every character after it.
    bool asBytes = false;
};

// The file's bytes as text. encode(), with the mark put before it when
// byteOrderMark is set, gives them back byte for byte.
Decoded decode(std::string_view bytes);

// For display only: each valid UTF-8 sequence as itself, and only the bytes
// that are not part of one read in the system's code page, so one stray
// byte does not garble the whole text around it.
std::string decodeEachSequence(std::string_view bytes);

// UTF-8 text back into the bytes of the given encoding, without a mark. A
// character that encoding cannot hold becomes "?", as an 8-bit text field
// would store it.
std::string encode(std::string_view utf8, Encoding encoding);

bool isValidUtf8(std::string_view bytes);

// Whether every byte is a 7-bit ASCII character.
bool isAscii(std::string_view bytes);

// Whether encode() can store every character of utf8 in the encoding
// exactly: no character is replaced, none by a look-alike.
bool fits(std::string_view utf8, Encoding encoding);

namespace codepage {

// The platform's own conversions for 8-bit code pages other than
// Windows-1252, which is the same everywhere.
// The bytes as UTF-8, or nothing when the code page would not give back
// the same bytes from it.
std::optional<std::string> decode(Encoding codePage, std::string_view bytes);
// UTF-8 as the code page's bytes; nothing when a character has no exact
// place in it.
std::optional<std::string> encode(Encoding codePage, std::string_view utf8);

} // namespace codepage

} // namespace files
