// What a failed listing's note says of the script's error output.
//
// Every line kept of it is shown, read as the user's system writes text,
// and made safe to read: nothing in it can move the text around, hide part
// of it or draw over it, and what the user copies is what is shown. Perl's
// own common failures, whose wording is fixed, are said first in
// Portuguese, with what to do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace script {

// Where the program runs, for advice that differs by system.
enum class Platform { Linux, Windows };

// How bytes that are not UTF-8 are read on a system.
struct TextReading {
    // An 8-bit code page's bytes as UTF-8; nothing when it cannot read them.
    using CodePage = std::function<std::optional<std::string>(std::string_view)>;
    // The system's code page (Windows' ANSI code page), in which programs
    // write 8-bit text; without one, Windows-1252, as listings are read.
    CodePage system;
    // The code page console programs write in (Windows' OEM code page);
    // none where there is no such thing.
    CodePage console;
    Platform platform = Platform::Linux;
};

// How this system reads text: one of the platform's own parts.
TextReading thisSystemsReading();

// The lines of a listing's error output as the note shows them (UTF-8),
// the blank ones left out. omissions: the offsets in the output where a
// long line's middle was left out, shown as "…".
std::vector<std::string> shownLines(std::string_view errorOutput, const std::vector<std::size_t> &omissions,
                                    const TextReading &reading);

// The pieces of one line (the parts of a long line around its missing
// middle) as text. UTF-8 stays UTF-8. Other bytes are read in the system's
// code page, unless that reading shows signs of a wrong code page that the
// console's does not: console programs write in their own.
std::vector<std::string> readLine(const std::vector<std::string_view> &pieces, const TextReading &reading);

// How many signs a text shows of having been read in the wrong code page:
// controls or replaced bytes, a capital after a small letter, a small letter
// between capitals, a symbol inside a word, a line-drawing sign beside a
// letter. Counted only where a character outside ASCII takes part.
std::size_t misreadings(std::string_view utf8);

// Text made safe to read: terminal escape sequences removed; other control
// characters, bidirectional and other invisible format characters shown as
// visible marks ("␛", "[U+202E]"); a tab as four blanks; a carriage return
// that does not end the line as a line break; runs of combining marks on
// one character cut to kMostCombiningMarks.
std::string madeSafe(std::string_view utf8);

inline constexpr std::size_t kMostCombiningMarks = 4;

// Perl's own failures among the shown lines, each said once in Portuguese
// with what to do on that system, each as one paragraph; none when Perl's
// words say nothing this knows.
std::vector<std::string> perlAdvice(const std::vector<std::string> &lines, Platform platform);

// An exit status as the system's console shows it (a signed number, as
// cmd.exe's %errorlevel%), with Windows' hexadecimal form of a status code
// beside it: "2", "-1073741819, 0xC0000005".
std::string statusText(std::uint32_t code);

} // namespace script
