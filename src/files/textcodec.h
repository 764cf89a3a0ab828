// Turning a file's bytes into text for display and back, losing nothing.
//
// A file that begins with a byte-order mark is UTF-8, UTF-16 (little or big
// endian, as Windows' Notepad saves "Unicode" files) or UTF-32 when its bytes
// are that throughout; the mark is not part of the text, and a save writes it
// back. A file that holds NUL bytes and no mark is UTF-16 or UTF-32 where its
// bytes read as text in one of them and in nothing else (see decode()).
// Other valid UTF-8 is shown as UTF-8. Anything else is 8-bit text in the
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
enum class Encoding : unsigned {
    Utf16LE = 1200,
    Utf16BE = 1201,
    Utf32LE = 12000,
    Utf32BE = 12001,
    Windows1252 = 1252,
    Utf8 = 65001,
};

// Whether the encoding holds every character: UTF-8, UTF-16 or UTF-32.
bool isUnicode(Encoding encoding);

// The code page 8-bit files and listings are read and written in: the
// system's ANSI code page on Windows, Windows-1252 elsewhere. One of the
// platform's own parts.
Encoding systemCodePage();

// The encoding a text that has none yet (a new file, or one of plain
// ASCII) is saved in: the system's code page on Windows, which the script
// reads there; UTF-8 elsewhere. One of the platform's own parts.
Encoding encodingForNewText();

// How the user knows it: "UTF-8", "UTF-16 LE", "UTF-32 BE", "Windows-1251".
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
//
// Without a mark, bytes are taken for UTF-16 or UTF-32 only when they hold
// a NUL byte (text in UTF-8 or a code page seldom does, and was always read
// as such), are that encoding throughout in one byte order, at least two
// characters long, and read as text: no NUL character, no control
// character but tab, line breaks and form feeds, and a CR or LF character
// or nothing beyond Latin-1 (UTF-16 read as UTF-32, say, holds neither).
// UTF-32 is looked for first. Where UTF-16 reads so in both byte orders,
// the one whose NUL bytes fall where high bytes are wins, and a tie is no
// UTF-16. Whatever is taken, nothing is lost: bytes that are not taken are
// read as before.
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
