#include "command.h"

namespace script {
namespace {

constexpr const char *kPrefix = "cmd.exe /c perl script.pl";
constexpr const char *kRelayRedirect = " > output.txt";

Piece option(const char *text) { return {Piece::Kind::Option, text}; }
Piece quoted(const std::string &text) { return {Piece::Kind::Quoted, text}; }
Piece unquoted(const std::string &text) { return {Piece::Kind::Unquoted, text}; }

Piece modePiece(int modeIndex) { return option(modeIndex == 1 ? "--wget" : "--down"); }

Command download(const char *what, const std::string &value, int modeIndex,
                 const Advanced &advanced)
{
    Command command;
    command.leadingBlank = true;
    command.window = Window::Visible;
    command.pieces = {option(what), quoted(value), modePiece(modeIndex)};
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

std::string parameterText(const Command &command)
{
    std::string text = command.leadingBlank ? " " : "";
    text += kPrefix;
    for (const Piece &piece : command.pieces) {
        text += ' ';
        if (piece.kind == Piece::Kind::Quoted)
            text += '"' + piece.text + '"';
        else
            text += piece.text;
    }
    if (command.redirectsToRelay())
        text += kRelayRedirect;
    return text;
}

std::vector<std::string> arguments(const Command &command)
{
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
                if (backslashes % 2 == 0) {
                    // "" inside quotes stands for one literal double quote.
                    if (insideQuotes && i + 1 < n && text[i + 1] == '"') {
                        ++i;
                    } else {
                        copy = false;
                        insideQuotes = !insideQuotes;
                    }
                }
                backslashes /= 2;
            }
            word.append(backslashes, '\\');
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
