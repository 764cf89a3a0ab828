// A model of what cmd.exe does to a command line, for the tests and the
// fuzzer of the command quoting: enough to tell whether anything in a
// field's value would make it act (run, redirect, expand a variable)
// rather than hand the value on.
#pragma once

#include "command.h"

#include <optional>
#include <string>
#include <vector>

namespace cmdmodel {

// Whether a %name% pair could name a variable, before or after carets are
// removed: only a name that begins with a double quote never does.
inline bool mayExpand(const std::string &line)
{
    for (std::size_t i = line.find('%'); i != std::string::npos;) {
        const std::size_t end = line.find('%', i + 1);
        if (end == std::string::npos)
            return false;
        const std::string name = line.substr(i + 1, end - i - 1);
        if (name.rfind("\"", 0) != 0 && name.rfind("^\"", 0) != 0)
            return true;
        i = line.find('%', end + 1);
    }
    return false;
}

// What cmd.exe does to the line after "/c" in this model: a caret outside
// double quotes takes the next character literally; an unescaped & | < >
// outside quotes would make it act, and so would a variable to expand.
// Returns the line it hands on, or nothing when it would act.
inline std::optional<std::string> throughCmd(const std::string &line)
{
    if (mayExpand(line))
        return std::nullopt;
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '^' && i + 1 < line.size()) {
            out += line[++i];
            continue;
        } else if (!quoted && std::string("&|<>").find(c) != std::string::npos) {
            return std::nullopt;
        }
        out += c;
    }
    return mayExpand(out) ? std::nullopt : std::optional<std::string>(out);
}

// The arguments the script receives from the command's safe parameter text
// once cmd.exe has had it ("cmd.exe /c perl " before it, " > output.txt"
// after a listing's), split as the C runtime splits them; nothing when
// cmd.exe would act on something in it.
inline std::optional<std::vector<std::string>> argumentsThroughCmd(const script::Command &command)
{
    std::string line = script::safeParameterText(command);
    const std::string prefix = "cmd.exe /c perl ";
    const std::string redirection = " > output.txt";
    const std::size_t start = line.find(prefix);
    if (start == std::string::npos)
        return std::nullopt;
    line = line.substr(start + prefix.size());
    if (command.redirectsToRelay()) {
        if (line.size() < redirection.size() ||
            line.compare(line.size() - redirection.size(), redirection.size(), redirection) != 0)
            return std::nullopt;
        line.resize(line.size() - redirection.size());
    }
    const std::optional<std::string> handedOn = throughCmd(line);
    if (!handedOn)
        return std::nullopt;
    return script::splitWords(*handedOn);
}

} // namespace cmdmodel
