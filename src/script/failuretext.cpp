#include "failuretext.h"

#include "combiningmarks.h"
#include "textcodec.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <regex>

namespace script {
namespace {

// --- UTF-8 ------------------------------------------------------------------

// The length of the valid UTF-8 sequence at i, or 0 when none starts there.
std::size_t sequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4                               ? 4
                                                                                             : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    const unsigned char second = byte(i + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

bool hasMultiByteSequence(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80 && sequenceLength(text, i) > 1)
            return true;
    return false;
}

// The code points of valid UTF-8 text.
std::u32string codePoints(std::string_view text)
{
    std::u32string points;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = std::max<std::size_t>(sequenceLength(text, i), 1);
        const auto byte = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(text[i + k])); };
        char32_t c = length == 1 ? byte(0) : byte(0) & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (byte(k) & 0x3F);
        points += c;
        i += length;
    }
    return points;
}

void append(std::string &text, char32_t c)
{
    if (c < 0x80) {
        text += char(c);
    } else if (c < 0x800) {
        text += char(0xC0 | (c >> 6));
        text += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += char(0xE0 | (c >> 12));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    } else {
        text += char(0xF0 | (c >> 18));
        text += char(0x80 | ((c >> 12) & 0x3F));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    }
}

// --- Which code page -----------------------------------------------------------

struct CharClass {
    bool letter = false;
    int casing = 0; // +1 a capital, -1 a small letter, 0 neither
};

int latinExtendedACase(char32_t c)
{
    if (c <= 0x137)
        return c % 2 == 0 ? 1 : -1;
    if (c == 0x138 || c == 0x149 || c == 0x17F)
        return -1;
    if (c <= 0x148)
        return c % 2 == 1 ? 1 : -1;
    if (c <= 0x177)
        return c % 2 == 0 ? 1 : -1;
    if (c == 0x178)
        return 1;
    return c % 2 == 1 ? 1 : -1;
}

int greekCase(char32_t c)
{
    if (c == 0x386 || (c >= 0x388 && c <= 0x38F) || (c >= 0x391 && c <= 0x3AB))
        return 1;
    if (c >= 0x3AC && c <= 0x3CE)
        return -1;
    return 0;
}

int cyrillicCase(char32_t c)
{
    if (c <= 0x42F || c == 0x4C0)
        return 1;
    if (c <= 0x45F || c == 0x4CF)
        return -1;
    if (c >= 0x4C1 && c <= 0x4CE)
        return c % 2 == 1 ? 1 : -1;
    return c % 2 == 0 ? 1 : -1;
}

// Letters and their case, as far as the 8-bit code pages' characters need:
// the Latin, Greek and Cyrillic alphabets; other alphabets as letters
// without case; punctuation, symbols and line drawing as no letters.
CharClass classOf(char32_t c)
{
    if (c < 0x80) {
        if (c >= 'A' && c <= 'Z')
            return {true, 1};
        if (c >= 'a' && c <= 'z')
            return {true, -1};
        return {};
    }
    if (c == 0xAA || c == 0xBA)
        return {true, 0};
    if (c == 0xB5)
        return {true, -1};
    if (c < 0xC0 || c == 0xD7 || c == 0xF7)
        return {};
    if (c < 0xDF)
        return {true, 1};
    if (c <= 0xFF)
        return {true, -1};
    if (c <= 0x17F)
        return {true, latinExtendedACase(c)};
    if (c == 0x192)
        return {true, -1};
    if (c >= 0x370 && c <= 0x3FF)
        return {true, greekCase(c)};
    if (c >= 0x400 && c <= 0x4FF) {
        if (c >= 0x482 && c <= 0x489)
            return {};
        return {true, cyrillicCase(c)};
    }
    if (c < 0x2000)
        return {true, 0};
    if (c < 0x3040 || (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFF01 && c <= 0xFF65) || c >= 0xFFF0)
        return {};
    return {true, 0};
}

bool isLineDrawing(char32_t c) { return c >= 0x2500 && c <= 0x259F; }

// A piece of a longer line without the bytes of a UTF-8 sequence that its
// missing middle cut through: continuation bytes at its start, a sequence
// begun and not finished at its end.
std::string_view withoutCutSequences(std::string_view piece, bool cutBefore, bool cutAfter)
{
    if (cutBefore) {
        std::size_t skip = 0;
        while (skip < 3 && skip < piece.size() && (static_cast<unsigned char>(piece[skip]) & 0xC0) == 0x80)
            ++skip;
        piece.remove_prefix(skip);
    }
    if (cutAfter) {
        for (std::size_t drop = 1; drop <= 3 && drop <= piece.size(); ++drop) {
            const unsigned char byte = static_cast<unsigned char>(piece[piece.size() - drop]);
            if (byte < 0x80)
                break;
            if (byte >= 0xC0) {
                if (sequenceLength(piece, piece.size() - drop) == 0)
                    piece.remove_suffix(drop);
                break;
            }
        }
    }
    return piece;
}

// --- Made safe ---------------------------------------------------------------

bool isFormatCharacter(char32_t c)
{
    static constexpr std::pair<char32_t, char32_t> kFormat[] = {
        {0xAD, 0xAD},         {0x600, 0x605},       {0x61C, 0x61C},       {0x6DD, 0x6DD},
        {0x70F, 0x70F},       {0x890, 0x891},       {0x8E2, 0x8E2},       {0x180E, 0x180E},
        {0x200B, 0x200F},     {0x202A, 0x202E},     {0x2060, 0x2064},     {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},     {0xFFF9, 0xFFFB},     {0x110BD, 0x110BD},   {0x110CD, 0x110CD},
        {0x13430, 0x13438},   {0x1BCA0, 0x1BCA3},   {0x1D173, 0x1D17A},   {0xE0001, 0xE0001},
        {0xE0020, 0xE007F}};
    return std::any_of(std::begin(kFormat), std::end(kFormat),
                       [c](const auto &range) { return c >= range.first && c <= range.second; });
}

// Characters that would hide text, move it, or break it where nothing
// shows: shown by their number instead. The joiners stay, which some
// scripts and emoji need, and which move nothing.
bool isHidden(char32_t c)
{
    if (c == 0x200C || c == 0x200D)
        return false;
    return (c >= 0x80 && c <= 0x9F) || isFormatCharacter(c) || c == 0x2028 || c == 0x2029 ||
           (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

void appendCodeNumber(std::string &text, char32_t c)
{
    char number[16];
    std::snprintf(number, sizeof number, "[U+%04X]", unsigned(c));
    text += number;
}

// Where the escape sequence whose ESC is at i ends (just after it): a
// control sequence (ESC [ ... letter), a string (ESC ] ... BEL or ESC \),
// or ESC and one character. The 8-bit forms of these controls are shown
// instead, as terminals that read UTF-8 do not take them: one stray byte
// read as Windows-1252 must not swallow the rest of its line.
std::size_t escapeEnd(const std::u32string &text, std::size_t i)
{
    const auto stringEnd = [&](std::size_t from) {
        for (std::size_t k = from; k < text.size(); ++k) {
            if (text[k] == 0x07)
                return k + 1;
            if (text[k] == 0x1B && k + 1 < text.size() && text[k + 1] == U'\\')
                return k + 2;
        }
        return text.size();
    };
    const auto controlSequenceEnd = [&](std::size_t from) {
        std::size_t k = from;
        while (k < text.size() && text[k] >= 0x20 && text[k] <= 0x3F)
            ++k;
        return k < text.size() && text[k] >= 0x40 && text[k] <= 0x7E ? k + 1 : k;
    };
    if (i + 1 >= text.size())
        return i + 1;
    const char32_t next = text[i + 1];
    if (next == U'[')
        return controlSequenceEnd(i + 2);
    if (next == U']' || next == U'P' || next == U'X' || next == U'^' || next == U'_')
        return stringEnd(i + 2);
    std::size_t k = i + 1;
    while (k < text.size() && text[k] >= 0x20 && text[k] <= 0x2F)
        ++k;
    return k < text.size() && text[k] >= 0x30 && text[k] <= 0x7E ? k + 1 : k;
}

// --- Perl's words ------------------------------------------------------------

std::string moduleAdvice(const std::string &path, Platform platform)
{
    std::string module = path.substr(0, path.size() - 3);
    for (std::size_t at; (at = module.find('/')) != std::string::npos;)
        module.replace(at, 1, "::");
    const std::string said = "O Perl não encontrou o módulo " + module + ", de que o script precisa.";
    if (platform == Platform::Windows)
        return said + " Instale-o pelo CPAN, no Prompt de Comando:\n    cpan " + module;
    return said + " Instale-o pelo CPAN, num terminal:\n    cpan " + module +
           "\nou pelo gerenciador de pacotes da distribuição: no Fedora, sudo dnf install 'perl(" + module +
           ")'; no Debian e no Ubuntu, apt-file search " + path + " mostra o pacote que o traz.";
}

std::string versionAdvice(const std::string &wanted, const std::string &installed, Platform platform)
{
    const auto plain = [](std::string version) { return version.front() == 'v' ? version.substr(1) : version; };
    const std::string said = "O script precisa do Perl " + plain(wanted) + " ou mais novo, e o instalado é o " +
                             plain(installed) + ".";
    return said + (platform == Platform::Windows
                       ? " Instale uma versão mais nova do Perl."
                       : " Atualize o Perl pelo gerenciador de pacotes da distribuição.");
}

} // namespace

std::vector<std::string> readLine(const std::vector<std::string_view> &pieces, const TextReading &reading)
{
    // A UTF-8 line cut inside characters at its missing middle loses them
    // to the "…"; 8-bit text keeps every byte.
    std::vector<std::string_view> cut;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        cut.push_back(withoutCutSequences(pieces[i], i > 0, i + 1 < pieces.size()));
    if (std::all_of(cut.begin(), cut.end(), files::isValidUtf8))
        return {cut.begin(), cut.end()};
    cut = pieces;

    // Each reading of every piece, and the signs against it.
    struct Reading {
        std::vector<std::string> pieces;
        std::size_t signs = 0;
    };
    const auto readEach = [&](const auto &read) {
        Reading result;
        for (const std::string_view piece : cut) {
            const std::optional<std::string> text = read(piece);
            if (!text)
                return std::optional<Reading>();
            result.signs += misreadings(*text);
            result.pieces.push_back(*text);
        }
        return std::optional<Reading>(std::move(result));
    };
    // UTF-8 with stray bytes among it keeps its sequences; 8-bit text is
    // read whole in the system's code page, where there is one.
    const bool wholeInSystemCodePage =
        reading.system && std::none_of(cut.begin(), cut.end(), hasMultiByteSequence);
    std::optional<Reading> best = wholeInSystemCodePage ? readEach(reading.system) : std::nullopt;
    if (!best) {
        // Each valid UTF-8 sequence as itself, the bytes between them in the
        // system's own code page, as listings are read.
        best = readEach([](std::string_view piece) {
            return std::optional<std::string>(files::decodeEachSequence(piece));
        });
        // Bytes the system's code page cannot read at all weigh as much as
        // anything could.
        if (wholeInSystemCodePage)
            best->signs = std::numeric_limits<std::size_t>::max();
    }
    if (reading.console) {
        std::optional<Reading> console = readEach(reading.console);
        if (console && console->signs < best->signs)
            best = std::move(console);
    }
    return best->pieces;
}

std::size_t misreadings(std::string_view utf8)
{
    const std::u32string text = codePoints(utf8);
    std::size_t signs = 0;
    const auto outside = [](char32_t c) { return c >= 0x80; };
    // What holds a symbol inside a word: a letter, or another character
    // outside ASCII that is no blank. Digits and ASCII punctuation do not:
    // "5€." is a price.
    const auto gluing = [](char32_t c) {
        return classOf(c).letter || (c >= 0x80 && c != 0xA0 && !(c >= 0x2000 && c <= 0x200A) && c != 0x3000);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if ((c >= 0x80 && c <= 0x9F) || c == 0xFFFD) {
            ++signs;
            continue;
        }
        const CharClass here = classOf(c);
        const bool hasBefore = i > 0, hasAfter = i + 1 < text.size();
        const CharClass before = hasBefore ? classOf(text[i - 1]) : CharClass{};
        const CharClass after = hasAfter ? classOf(text[i + 1]) : CharClass{};
        const bool nearOutside = outside(c) || (hasBefore && outside(text[i - 1])) ||
                                 (hasAfter && outside(text[i + 1]));
        if (!nearOutside)
            continue;
        if (here.casing > 0 && before.casing < 0 && (outside(c) || outside(text[i - 1])))
            ++signs;
        else if (here.casing < 0 && before.casing > 0 && after.casing > 0)
            ++signs;
        else if (outside(c) && !here.letter && hasBefore && hasAfter && gluing(text[i - 1]) && gluing(text[i + 1]))
            ++signs;
        else if (isLineDrawing(c) && (before.letter || after.letter))
            ++signs;
    }
    return signs;
}

std::string madeSafe(std::string_view utf8)
{
    const std::u32string text = codePoints(utf8);
    std::string safe;
    std::size_t marks = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = text[i];
        if (c == 0x1B) {
            i = escapeEnd(text, i);
            continue;
        }
        ++i;
        if (isCombiningMark(c)) {
            if (marks++ < kMostCombiningMarks)
                append(safe, c);
            continue;
        }
        marks = 0;
        if (c == U'\t')
            safe += "    ";
        else if (c == U'\r' || c == U'\n')
            safe += '\n';
        else if (c < 0x20)
            append(safe, 0x2400 + c);
        else if (c == 0x7F)
            append(safe, 0x2421);
        else if (isHidden(c))
            appendCodeNumber(safe, c);
        else
            append(safe, c);
    }
    return safe;
}

std::vector<std::string> shownLines(std::string_view errorOutput, const std::vector<std::size_t> &omissions,
                                    const TextReading &reading)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < errorOutput.size()) {
        std::size_t end = errorOutput.find('\n', start);
        if (end == std::string_view::npos)
            end = errorOutput.size();
        std::size_t last = end;
        if (last > start && errorOutput[last - 1] == '\r')
            --last;
        // The line, in pieces around its missing middle.
        std::vector<std::string_view> pieces;
        std::size_t from = start;
        for (const std::size_t at : omissions) {
            if (at > from && at < last) {
                pieces.push_back(errorOutput.substr(from, at - from));
                from = at;
            }
        }
        pieces.push_back(errorOutput.substr(from, last - from));
        std::string line;
        const std::vector<std::string> read = readLine(pieces, reading);
        for (std::size_t i = 0; i < read.size(); ++i)
            line += (i > 0 ? "…" : "") + madeSafe(read[i]);
        // A carriage return inside the line parts it, as a terminal shows.
        std::size_t partStart = 0;
        while (partStart <= line.size()) {
            std::size_t partEnd = line.find('\n', partStart);
            if (partEnd == std::string::npos)
                partEnd = line.size();
            std::string part = line.substr(partStart, partEnd - partStart);
            part.erase(part.find_last_not_of(' ') + 1);
            if (!part.empty())
                lines.push_back(std::move(part));
            partStart = partEnd + 1;
        }
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> perlAdvice(const std::vector<std::string> &lines, Platform platform)
{
    // "Can't locate LWP/Protocol/socks5h.pm in @INC (you may need to install
    // the LWP::Protocol::socks5h module) (@INC contains: ...)".
    static const std::regex missingModule(R"(Can't locate ((?:[A-Za-z_][A-Za-z0-9_]*/)*[A-Za-z_][A-Za-z0-9_]*\.pm) in @INC)");
    // "Perl v5.36.0 required--this is only v5.32.1, stopped at script.pl line 1."
    static const std::regex oldPerl(
        R"(Perl (v?[0-9][0-9._]*) required.*--this is only (?:version )?(v?[0-9][0-9._]*), stopped)");
    std::vector<std::string> advice;
    const auto add = [&](std::string said) {
        if (std::find(advice.begin(), advice.end(), said) == advice.end())
            advice.push_back(std::move(said));
    };
    for (const std::string &line : lines) {
        // Perl's words looked for first, so that no pattern runs over a
        // long line that cannot hold them.
        std::smatch found;
        if (line.find("Can't locate ") != std::string::npos && std::regex_search(line, found, missingModule))
            add(moduleAdvice(found[1], platform));
        else if (line.find("--this is only ") != std::string::npos && std::regex_search(line, found, oldPerl))
            add(versionAdvice(found[1], found[2], platform));
    }
    return advice;
}

std::string statusText(std::uint32_t code)
{
    if (code < 0x10000)
        return std::to_string(code);
    char text[40];
    std::snprintf(text, sizeof text, "%ld, 0x%08X", long(std::int32_t(code)), unsigned(code));
    return text;
}

} // namespace script
