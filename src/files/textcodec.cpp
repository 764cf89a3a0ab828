#include "textcodec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace files {
namespace {

// Bytes 0x80 to 0x9F of Windows-1252; the unassigned ones keep their value.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of the valid UTF-8 sequence at bytes[i], or 0 when there is none.
std::size_t sequenceLength(std::string_view bytes, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return length;
}

char32_t codePointAt(std::string_view utf8, std::size_t i, std::size_t length)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(utf8[i + k]); };
    switch (length) {
    case 1:
        return byte(0);
    case 2:
        return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
        return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
        return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
               (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

void appendWindows1252(std::string &utf8, char byte)
{
    const auto value = static_cast<std::uint8_t>(byte);
    appendUtf8(utf8, value >= 0x80 && value <= 0x9F ? kHighControls[value - 0x80] : value);
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEMark = "\xFF\xFE";
constexpr std::string_view kUtf16BEMark = "\xFE\xFF";
constexpr std::string_view kUtf32LEMark("\xFF\xFE\0\0", 4);
constexpr std::string_view kUtf32BEMark("\0\0\xFE\xFF", 4);

bool isUtf16(Encoding encoding) { return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE; }
bool isUtf32(Encoding encoding) { return encoding == Encoding::Utf32LE || encoding == Encoding::Utf32BE; }

bool startsWith(std::string_view bytes, std::string_view start) { return bytes.substr(0, start.size()) == start; }

// UTF-16 in the given byte order as UTF-8, or nothing when the bytes are
// not UTF-16 throughout: an odd length, or a surrogate without its pair.
std::optional<std::string> utf16ToUtf8(std::string_view bytes, Encoding order)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    const bool little = order == Encoding::Utf16LE;
    const auto unitAt = [&](std::size_t i) {
        const auto first = static_cast<std::uint8_t>(bytes[i]);
        const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
        return little ? char16_t(first | (second << 8)) : char16_t((first << 8) | second);
    };
    std::string utf8;
    utf8.reserve(bytes.size() / 2 + bytes.size() / 8);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char16_t unit = unitAt(i);
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return std::nullopt;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 2 >= bytes.size())
                return std::nullopt;
            const char16_t low = unitAt(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            appendUtf8(utf8, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
            i += 2;
            continue;
        }
        appendUtf8(utf8, unit);
    }
    return utf8;
}

// UTF-32 in the given byte order as UTF-8, or nothing when the bytes are
// not UTF-32 throughout: a length that is no multiple of four, a value
// beyond U+10FFFF or a surrogate.
std::optional<std::string> utf32ToUtf8(std::string_view bytes, Encoding order)
{
    if (bytes.size() % 4 != 0)
        return std::nullopt;
    const bool little = order == Encoding::Utf32LE;
    std::string utf8;
    utf8.reserve(bytes.size() / 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        char32_t c = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto byte = static_cast<std::uint8_t>(bytes[i + (little ? 3 - k : k)]);
            c = (c << 8) | byte;
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        appendUtf8(utf8, c);
    }
    return utf8;
}

void appendUtf16(std::string &bytes, char16_t unit, bool little)
{
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += little ? low : high;
    bytes += little ? high : low;
}

// UTF-8 as UTF-16 in the given byte order; a byte that begins no valid
// sequence becomes "?".
std::string utf8ToUtf16(std::string_view utf8, Encoding order)
{
    const bool little = order == Encoding::Utf16LE;
    std::string bytes;
    bytes.reserve(utf8.size() * 2);
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = sequenceLength(utf8, i);
        if (length == 0) {
            appendUtf16(bytes, u'?', little);
            ++i;
            continue;
        }
        const char32_t c = codePointAt(utf8, i, length);
        if (c >= 0x10000) {
            appendUtf16(bytes, char16_t(0xD800 + ((c - 0x10000) >> 10)), little);
            appendUtf16(bytes, char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)), little);
        } else {
            appendUtf16(bytes, char16_t(c), little);
        }
        i += length;
    }
    return bytes;
}

// UTF-8 as UTF-32 in the given byte order; a byte that begins no valid
// sequence becomes "?".
std::string utf8ToUtf32(std::string_view utf8, Encoding order)
{
    const bool little = order == Encoding::Utf32LE;
    std::string bytes;
    bytes.reserve(utf8.size() * 4);
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = sequenceLength(utf8, i);
        const char32_t c = length == 0 ? U'?' : codePointAt(utf8, i, length);
        for (std::size_t k = 0; k < 4; ++k)
            bytes += static_cast<char>((c >> (8 * (little ? k : 3 - k))) & 0xFF);
        i += length == 0 ? 1 : length;
    }
    return bytes;
}

// What text read in an encoding without a mark looks like.
struct Reading {
    bool text = true;      // no NUL and no control character but tab, line breaks and form feeds
    bool breaks = false;   // holds a CR or LF
    bool latin1 = true;    // nothing beyond U+00FF
};

Reading readingOf(std::string_view utf8)
{
    Reading reading;
    for (const char byte : utf8) {
        const auto value = static_cast<std::uint8_t>(byte);
        if (value < 0x20 && (value < '\t' || value > '\r'))
            reading.text = false;
        if (value == '\r' || value == '\n')
            reading.breaks = true;
        // Lead bytes from C4 on begin characters beyond U+00FF.
        if (value >= 0xC4 && value < 0xF8)
            reading.latin1 = false;
    }
    return reading;
}

// Where the NUL bytes of a text lie: at even offsets, at odd ones.
std::pair<std::size_t, std::size_t> nulsByParity(std::string_view bytes)
{
    std::size_t even = 0;
    std::size_t odd = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0')
            ++(i % 2 == 0 ? even : odd);
    }
    return {even, odd};
}

// Bytes without a mark read as UTF-32 or UTF-16, where they hold a NUL byte
// and read as text in exactly one of them (decode() says when).
std::optional<Decoded> unmarkedUnicode(std::string_view bytes)
{
    if (bytes.find('\0') == std::string_view::npos)
        return std::nullopt;
    // Text, with a line break or nothing beyond Latin-1: UTF-16 text read
    // as UTF-32 holds neither, as each of its characters lies beyond the
    // first plane.
    const auto readsAsText = [](const std::string &utf8) {
        const Reading reading = readingOf(utf8);
        return reading.text && (reading.breaks || reading.latin1);
    };
    for (const Encoding order : {Encoding::Utf32LE, Encoding::Utf32BE}) {
        if (bytes.size() < 8)
            break;
        std::optional<std::string> utf8 = utf32ToUtf8(bytes, order);
        if (utf8 && readsAsText(*utf8))
            return Decoded{std::move(*utf8), order};
    }
    if (bytes.size() < 4)
        return std::nullopt;
    std::optional<Decoded> found;
    for (const Encoding order : {Encoding::Utf16LE, Encoding::Utf16BE}) {
        std::optional<std::string> utf8 = utf16ToUtf8(bytes, order);
        if (!utf8 || !readsAsText(*utf8))
            continue;
        if (found) {
            // Both orders read as text: the high bytes of Latin text are NUL.
            const auto [even, odd] = nulsByParity(bytes);
            if (even == odd)
                return std::nullopt;
            return Decoded{std::move(odd > even ? found->utf8 : *utf8), odd > even ? Encoding::Utf16LE
                                                                                 : Encoding::Utf16BE};
        }
        found = Decoded{std::move(*utf8), order};
    }
    return found;
}

std::string windows1252ToUtf8(std::string_view bytes)
{
    std::string utf8;
    utf8.reserve(bytes.size() + bytes.size() / 8);
    for (const char b : bytes)
        appendWindows1252(utf8, b);
    return utf8;
}

char windows1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (std::size_t k = 0; k < kHighControls.size(); ++k)
        if (kHighControls[k] == c)
            return static_cast<char>(0x80 + k);
    return '?';
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequenceLength(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool isUnicode(Encoding encoding) { return encoding == Encoding::Utf8 || isUtf16(encoding) || isUtf32(encoding); }

bool isAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

std::string nameOf(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return "UTF-8";
    case Encoding::Utf16LE:
        return "UTF-16 LE";
    case Encoding::Utf16BE:
        return "UTF-16 BE";
    case Encoding::Utf32LE:
        return "UTF-32 LE";
    case Encoding::Utf32BE:
        return "UTF-32 BE";
    default:
        return "Windows-" + std::to_string(unsigned(encoding));
    }
}

std::string_view byteOrderMark(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return kUtf8Mark;
    case Encoding::Utf16LE:
        return kUtf16LEMark;
    case Encoding::Utf16BE:
        return kUtf16BEMark;
    case Encoding::Utf32LE:
        return kUtf32LEMark;
    case Encoding::Utf32BE:
        return kUtf32BEMark;
    default:
        return {};
    }
}

namespace {

Decoded inCodePage(std::string_view bytes)
{
    const Encoding system = systemCodePage();
    if (system != Encoding::Windows1252) {
        if (std::optional<std::string> utf8 = codepage::decode(system, bytes))
            return {std::move(*utf8), system};
    }
    return {windows1252ToUtf8(bytes), Encoding::Windows1252};
}

} // namespace

Decoded decode(std::string_view bytes)
{
    // UTF-32 LE's mark begins as UTF-16 LE's does: bytes that are not
    // UTF-32 throughout are looked at as UTF-16 next.
    for (const Encoding order : {Encoding::Utf32LE, Encoding::Utf32BE}) {
        if (!startsWith(bytes, byteOrderMark(order)))
            continue;
        if (std::optional<std::string> utf8 = utf32ToUtf8(bytes.substr(4), order))
            return {std::move(*utf8), order, true};
    }
    for (const Encoding order : {Encoding::Utf16LE, Encoding::Utf16BE}) {
        if (!startsWith(bytes, byteOrderMark(order)))
            continue;
        if (std::optional<std::string> utf8 = utf16ToUtf8(bytes.substr(2), order))
            return {std::move(*utf8), order, true};
        Decoded asRead = inCodePage(bytes);
        asRead.asBytes = true;
        return asRead;
    }
    if (startsWith(bytes, kUtf8Mark) && isValidUtf8(bytes.substr(kUtf8Mark.size())))
        return {std::string(bytes.substr(kUtf8Mark.size())), Encoding::Utf8, true};
    if (std::optional<Decoded> unicode = unmarkedUnicode(bytes))
        return std::move(*unicode);
    if (isValidUtf8(bytes))
        return {std::string(bytes), Encoding::Utf8};
    return inCodePage(bytes);
}

std::string decodeEachSequence(std::string_view bytes)
{
    const Encoding system = systemCodePage();
    std::string utf8;
    utf8.reserve(bytes.size() + bytes.size() / 8);
    std::size_t i = 0;
    while (i < bytes.size()) {
        // The run of valid sequences from here, then the stray bytes after it.
        const std::size_t valid = i;
        std::size_t length;
        while (i < bytes.size() && (length = sequenceLength(bytes, i)) > 0)
            i += length;
        utf8.append(bytes.substr(valid, i - valid));
        const std::size_t stray = i;
        while (i < bytes.size() && sequenceLength(bytes, i) == 0)
            ++i;
        const std::string_view run = bytes.substr(stray, i - stray);
        if (run.empty())
            continue;
        std::optional<std::string> decoded;
        if (system != Encoding::Windows1252)
            decoded = codepage::decode(system, run);
        utf8.append(decoded ? *decoded : windows1252ToUtf8(run));
    }
    return utf8;
}

bool fits(std::string_view utf8, Encoding encoding)
{
    if (isUnicode(encoding))
        return true;
    if (encoding != Encoding::Windows1252)
        return codepage::encode(encoding, utf8).has_value();
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = sequenceLength(utf8, i);
        if (length == 0)
            return false;
        const char32_t c = codePointAt(utf8, i, length);
        if (c != U'?' && windows1252Byte(c) == '?')
            return false;
        i += length;
    }
    return true;
}

std::string encode(std::string_view utf8, Encoding encoding)
{
    if (encoding == Encoding::Utf8)
        return std::string(utf8);
    if (isUtf16(encoding))
        return utf8ToUtf16(utf8, encoding);
    if (isUtf32(encoding))
        return utf8ToUtf32(utf8, encoding);
    if (encoding != Encoding::Windows1252) {
        if (std::optional<std::string> bytes = codepage::encode(encoding, utf8))
            return std::move(*bytes);
    }
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = sequenceLength(utf8, i);
        if (length == 0) {
            bytes += '?';
            ++i;
            continue;
        }
        const char32_t c = codePointAt(utf8, i, length);
        if (encoding == Encoding::Windows1252) {
            bytes += windows1252Byte(c);
        } else {
            // Character by character, each one the code page cannot hold a "?".
            const std::optional<std::string> one = codepage::encode(encoding, utf8.substr(i, length));
            bytes += one ? *one : std::string("?");
        }
        i += length;
    }
    return bytes;
}

} // namespace files
