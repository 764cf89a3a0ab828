/*
 * Builds the command lines that run the Perl script, and writes them out. Each request function
 * puts together a Command, an ordered list of pieces, through download(), listing() or by itself;
 * a piece's kind then decides how its text is written. A Command comes out as one line with its
 * values as they stand, as one line with them quoted and escaped, or as a list of separate
 * arguments. Both lines go through joined() and so differ only in their pieces; splitWords()
 * serves the escaped line and the list.
 */
#include "command.h"

namespace script {
namespace {

constexpr const char *kPrefix = "cmd.exe /c perl script.pl";
// The blank in front matters: after a last piece of 2, cmd.exe would read "2>" as redirecting
// handle 2 and the script would lose its argument.
constexpr const char *kRelayRedirect = " > output.txt";

// An Option is written as it stands, a Quoted text stays one argument whatever blanks it holds,
// and an Unquoted one may come apart at its blanks into several arguments or, when empty, none.
Piece option(const char *text) { return {Piece::Kind::Option, text}; }
Piece quoted(const std::string &text) { return {Piece::Kind::Quoted, text}; }
Piece unquoted(const std::string &text) { return {Piece::Kind::Unquoted, text}; }

// Every index but 1 falls back to --down.
Piece modePiece(int modeIndex) { return option(modeIndex == 1 ? "--wget" : "--down"); }

Command download(const char *what, const std::string &value, int modeIndex,
                 const Advanced &advanced)
{
    Command command;
    command.leadingBlank = true;
    command.window = Window::Visible;
    command.pieces = {option(what), quoted(value), modePiece(modeIndex)};
    // Both extras count only while ticked. An empty folder drops the option along with its value,
    // so --directory never goes out without one.
    if (advanced.ticked && !advanced.folder.empty()) {
        command.pieces.push_back(option("--directory"));
        command.pieces.push_back(quoted(advanced.folder));
    }
    if (advanced.ticked && advanced.hd)
        command.pieces.push_back(option("--hd"));
    return command;
}

Command listing(std::vector<Piece> pieces)
{
    Command command;
    command.window = Window::Hidden;
    command.pieces = std::move(pieces);
    return command;
}

} // namespace

Command urlDownload(const std::string &address, int modeIndex, const Advanced &advanced)
{
    return download("--url", address, modeIndex, advanced);
}

Command fileDownload(const std::string &fileName, int modeIndex, const Advanced &advanced)
{
    return download("--file", fileName, modeIndex, advanced);
}

Command recentReleases(const std::string &page)
{
    return listing({option("--new"), option("--page"), unquoted(page)});
}

Command search(const std::string &words, const std::string &page)
{
    return listing({option("--search"), unquoted(words), option("--page"), unquoted(page)});
}

Command categoryIndex(const std::string &page)
{
    return listing({option("--categorie"), option("--page"), unquoted(page)});
}

Command categoryListing(const std::string &category, const std::string &page)
{
    return listing({option("--list"), quoted(category), option("--page"), unquoted(page)});
}

Command categoryDownload(const std::string &category, const std::string &page, int modeIndex)
{
    // Put together here since listing() would hide the window, and download() would set the
    // leading blank and put the mode before any further options.
    Command command;
    command.window = Window::Visible;
    command.pieces = {option("--list"), quoted(category), option("--page"), unquoted(page),
                      modePiece(modeIndex)};
    return command;
}

Command urlInformation(const std::string &address)
{
    return listing({option("--url"), quoted(address), option("--info")});
}

Command urlLinks(const std::string &address)
{
    return listing({option("--url"), quoted(address), option("--link")});
}

Command fileInformation(const std::string &fileName)
{
    return listing({option("--file"), quoted(fileName), option("--info")});
}

Command fileLinks(const std::string &fileName)
{
    return listing({option("--file"), quoted(fileName), option("--link")});
}

namespace {

// The pieces joined by blanks after the prefix, each rendered by render.
template <typename Render>
std::string joined(const Command &command, Render render)
{
    std::string text = command.leadingBlank ? " " : "";
    text += kPrefix;
    for (const Piece &piece : command.pieces)
        text += ' ' + render(piece);
    if (command.redirectsToRelay())
        text += kRelayRedirect;
    return text;
}

} // namespace

std::string parameterText(const Command &command)
{
    return joined(command, [](const Piece &piece) {
        return piece.kind == Piece::Kind::Quoted ? '"' + piece.text + '"' : piece.text;
    });
}

namespace {

bool isCmdSpecial(char c)
{
    // This one list decides both whether a text needs escaping and which characters get a caret,
    // so a character left out of it would slip past both steps.
    switch (c) {
    case '&': case '|': case '<': case '>': case '^': case '%':
    case '(': case ')': case '!': case '"':
        return true;
    default:
        return false;
    }
}

bool hasCmdSpecial(const std::string &text)
{
    for (const char c : text)
        if (isCmdSpecial(c))
            return true;
    return false;
}

// One argument in double quotes as the C runtime reads it back: backslashes
// are doubled where they precede a double quote or the closing quote.
std::string quotedForRuntime(const std::string &value)
{
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : value) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // The backslashes counted so far are doubled, and one more escapes the quote itself: a\"b
        // has one before the quote, which makes three, giving "a\\\"b".
        if (c == '"')
            backslashes = backslashes * 2 + 1;
        quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + '"';
}

// Every character cmd.exe acts on, the double quotes included, escaped with
// a caret: cmd.exe then sees no quoted text at all, removes the carets, and
// hands the runtime's quoting through untouched.
std::string escapedForCmd(const std::string &text)
{
    std::string escaped;
    for (const char c : text) {
        if (isCmdSpecial(c))
            escaped += '^';
        escaped += c;
    }
    return escaped;
}

// A value made safe from cmd.exe as one argument. Each percent sign stands
// outside the runtime's quotes, between two quoted runs, so that the text
// after it begins with a double quote: no variable has such a name, and
// cmd.exe expands none, whichever it does first of expanding variables and
// removing carets.
std::string safeArgument(const std::string &value)
{
    std::string argument;
    std::size_t start = 0;
    while (true) {
        const std::size_t percent = value.find('%', start);
        // 50%off becomes "50"%"off" and, with carets, ^"50^"^%^"off^". Without a further percent
        // sign the count is larger than what is left, and substr() stops at the end of the value.
        argument += quotedForRuntime(value.substr(start, percent - start));
        if (percent == std::string::npos)
            break;
        argument += '%';
        start = percent + 1;
    }
    return escapedForCmd(argument);
}

std::string safePiece(const Piece &piece)
{
    if (piece.kind == Piece::Kind::Option)
        return piece.text;
    if (piece.kind == Piece::Kind::Unquoted) {
        if (!hasCmdSpecial(piece.text))
            return piece.text;
        std::string words;
        // Split first, then quoted word by word: quoting the whole text would turn several
        // arguments into one.
        for (const std::string &word : splitWords(piece.text))
            words += (words.empty() ? "" : " ") + safeArgument(word);
        return words;
    }
    // Without special characters the quotes go without carets, and cmd.exe sees an ordinary quoted
    // text.
    return hasCmdSpecial(piece.text) ? safeArgument(piece.text) : quotedForRuntime(piece.text);
}

} // namespace

std::string safeParameterText(const Command &command) { return joined(command, safePiece); }

std::vector<std::string> arguments(const Command &command)
{
    // No quoting here, as each entry is one argument already; an empty Quoted text stays as an
    // empty entry.
    std::vector<std::string> result{kScriptFile};
    for (const Piece &piece : command.pieces) {
        if (piece.kind == Piece::Kind::Unquoted) {
            for (std::string &word : splitWords(piece.text))
                result.push_back(std::move(word));
        } else {
            result.push_back(piece.text);
        }
    }
    return result;
}

std::vector<std::string> splitWords(const std::string &text)
{
    std::vector<std::string> words;
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (true) {
        while (i < n && isBlank(text[i]))
            ++i;
        if (i == n)
            break;
        std::string word;
        bool insideQuotes = false;
        while (true) {
            std::size_t backslashes = 0;
            while (i < n && text[i] == '\\') {
                ++backslashes;
                ++i;
            }
            bool copy = true;
            if (i < n && text[i] == '"') {
                // After an even number of backslashes the quote opens or closes a quoted run;
                // after an odd number it is an ordinary character. Either way half of them are
                // kept, rounded down, while backslashes before anything else all stay.
                if (backslashes % 2 == 0) {
                    // "" inside quotes stands for one literal double quote.
                    if (insideQuotes && i + 1 < n && text[i + 1] == '"') {
                        // Steps to the second quote, which is copied below while the run stays
                        // open: "a""b" gives a"b.
                        ++i;
                    } else {
                        copy = false;
                        insideQuotes = !insideQuotes;
                    }
                }
                backslashes /= 2;
            }
            word.append(backslashes, '\\');
            // Blanks end a word only outside quotes, so a quote left open takes in the rest of the
            // text. Backslashes at the very end are in the word by now.
            if (i == n || (!insideQuotes && isBlank(text[i])))
                break;
            if (copy)
                word += text[i];
            ++i;
        }
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace script
