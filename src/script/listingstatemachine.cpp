#include "listingstatemachine.h"

#include "textcodec.h"

#include <cstdio>
#include <vector>

namespace script {
namespace {

constexpr std::size_t kLongestLine = 300;

std::string quoted(const std::string &name) { return "\"" + name + "\""; }

// An exit status as the user's system shows it: Windows' status codes
// (0xC0000005) in hexadecimal, small ones in decimal.
std::string statusText(std::uint32_t code)
{
    if (code < 0x10000)
        return std::to_string(code);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", unsigned(code));
    return hex;
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The line with control characters made blanks, blanks trimmed at both
// ends, and cut to its last kLongestLine bytes, on a character's boundary.
std::string cleaned(std::string line)
{
    for (char &c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    if (line.size() > kLongestLine) {
        std::size_t start = line.size() - kLongestLine;
        while (start < line.size() && isContinuationByte(line[start]))
            ++start;
        line = "…" + line.substr(start);
    }
    return line;
}

} // namespace

void ListingStateMachine::started(std::string name)
{
    m_state = State::Running;
    m_name = std::move(name);
    m_ending = {};
}

void ListingStateMachine::ended(const std::optional<Ending> &ending)
{
    if (m_state != State::Running)
        return;
    if (!ending) {
        m_state = State::Idle;
        return;
    }
    m_ending = *ending;
    m_state = ending->failed() ? State::Failed : State::Succeeded;
}

void ListingStateMachine::superseded()
{
    if (m_state == State::Running)
        m_state = State::Superseded;
}

void ListingStateMachine::closing()
{
    if (m_state == State::Running)
        m_state = State::EndedAtClose;
}

void ListingStateMachine::dismissed()
{
    if (m_state == State::Failed)
        m_state = State::Idle;
}

std::string ListingStateMachine::runningText() const
{
    return m_state == State::Running ? "Listagem " + quoted(m_name) + " em andamento…" : std::string();
}

std::string ListingStateMachine::failureText() const
{
    if (m_state != State::Failed)
        return {};
    const std::string how =
        m_ending.signalled
            ? "A listagem " + quoted(m_name) + " foi interrompida pelo sinal " + std::to_string(m_ending.code)
            : "A listagem " + quoted(m_name) + " terminou com erro (código " + statusText(m_ending.code) + ")";
    const std::string words = lastLines(m_ending.errorOutput);
    return words.empty() ? how + ", sem mensagem do script." : how + ":\n" + words;
}

std::string lastLines(std::string_view errorOutput, std::size_t lines)
{
    // A tail as long as the kept one may begin inside a line.
    if (errorOutput.size() >= kErrorTailSize) {
        const std::size_t firstBreak = errorOutput.find('\n');
        if (firstBreak != std::string_view::npos && firstBreak + 1 < errorOutput.size())
            errorOutput.remove_prefix(firstBreak + 1);
    }
    const std::string text = files::decodeEachSequence(errorOutput);
    std::vector<std::string> kept;
    std::size_t end = text.size();
    while (end > 0 && kept.size() < lines) {
        const std::size_t lineBreak = text.rfind('\n', end - 1);
        const std::size_t start = lineBreak == std::string::npos ? 0 : lineBreak + 1;
        std::string line = cleaned(text.substr(start, end - start));
        if (!line.empty())
            kept.insert(kept.begin(), std::move(line));
        if (lineBreak == std::string::npos)
            break;
        end = lineBreak;
    }
    std::string joined;
    for (const std::string &line : kept)
        joined += (joined.empty() ? "" : "\n") + line;
    return joined;
}

} // namespace script
