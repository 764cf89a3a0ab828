// The script's command lines, built from what a page supplies.
//
// A command is one structure with two renderings:
//  - parameterText(): the text handed to cmd.exe on Windows, piece by piece
//    as the program has always composed it;
//  - arguments(): the argument list that "script.pl" receives, used where
//    no shell is involved (Linux), so that the script sees on every platform
//    what cmd.exe and the C runtime would have given it.
#pragma once

#include <string>
#include <vector>

namespace script {

// How the started command shows itself: a console the user watches
// (downloads), or nothing at all with its output sent to the relay file
// (listings).
enum class Window { Visible, Hidden };

// The relay file the hidden listings write and the pages read.
inline constexpr const char *kRelayFile = "output.txt";
// The script, looked for in the working directory.
inline constexpr const char *kScriptFile = "script.pl";

struct Piece {
    enum class Kind {
        Option,   // a fixed option such as "--page": always one argument
        Quoted,   // a field value in double quotes: always one argument
        Unquoted, // a field value as typed: split into words
    };
    Kind kind;
    std::string text;
};

struct Command {
    // The two downloads by address and by file begin with one blank.
    bool leadingBlank = false;
    std::vector<Piece> pieces;
    Window window = Window::Hidden;
    // Hidden commands send their standard output to the relay file.
    bool redirectsToRelay() const { return window == Window::Hidden; }
};

// The choices of the two download pages' "Avançado" box.
struct Advanced {
    bool ticked = false;
    std::string folder;
    bool hd = false;
};

// modeIndex is the index of a page's mode list: 0 "Down", 1 "Wget".
Command urlDownload(const std::string &address, int modeIndex, const Advanced &advanced);
Command fileDownload(const std::string &fileName, int modeIndex, const Advanced &advanced);
Command recentReleases(const std::string &page);
Command search(const std::string &words, const std::string &page);
Command categoryIndex(const std::string &page);
Command categoryListing(const std::string &category, const std::string &page);
Command categoryDownload(const std::string &category, const std::string &page, int modeIndex);
Command urlInformation(const std::string &address);
Command urlLinks(const std::string &address);
Command fileInformation(const std::string &fileName);
Command fileLinks(const std::string &fileName);

// The parameter text for cmd.exe: fixed pieces and field values joined with
// nothing altered, ending in " > output.txt" for the hidden listings.
std::string parameterText(const Command &command);

// The parameter text as the program hands it to cmd.exe: parameterText()
// itself while every value is ordinary; otherwise each value is quoted for
// the C runtime and its characters that cmd.exe would act on (& | < > ^ %
// ( ) ! and double quotes) are escaped, so that the script receives
// arguments() literally and nothing else runs or is redirected.
std::string safeParameterText(const Command &command);

// The arguments the script receives, "script.pl" first.
std::vector<std::string> arguments(const Command &command);

// Splits text into words as the Windows C runtime splits a command line:
// blanks and tabs separate, double quotes group, backslashes escape double
// quotes only when they precede one.
std::vector<std::string> splitWords(const std::string &text);

} // namespace script
