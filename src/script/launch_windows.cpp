// Launch through the Windows shell: cmd.exe runs the parameter text and
// performs the relay file's redirection itself.
#include "launch_windows.h"

#include "textfile.h"

#include <shellapi.h>

#include <filesystem>
#include <string>
#include <vector>

namespace script {
namespace {

std::string environmentVariable(const char *name)
{
    const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0)
        return {};
    std::string value(size, '\0');
    value.resize(GetEnvironmentVariableA(name, value.data(), size));
    return value;
}

bool isFile(const std::string &path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> split(const std::string &text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// cmd.exe looks for a command in the working directory first, then along
// PATH, trying each extension of PATHEXT.
bool perlIsReachable()
{
    std::string extensions = environmentVariable("PATHEXT");
    if (extensions.empty())
        extensions = ".COM;.EXE;.BAT;.CMD";
    std::vector<std::string> folders{"."};
    for (std::string &folder : split(environmentVariable("PATH")))
        folders.push_back(std::move(folder));
    for (const std::string &folder : folders)
        for (const std::string &extension : split(extensions))
            if (isFile(folder + "\\perl" + extension))
                return true;
    return false;
}

std::string currentFolder()
{
    std::error_code error;
    const auto folder = std::filesystem::current_path(error);
    return error ? std::string(".") : folder.u8string();
}

// The file layer's messages are in the system's 8-bit code page; what the
// launch reports is UTF-8.
std::string utf8FromAnsi(const std::string &text)
{
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring buffer(std::size_t(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), buffer.data(), wide);
    const int narrow = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string result(std::size_t(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, result.data(), narrow, nullptr, nullptr);
    return result;
}

} // namespace

LaunchResult launch(const Command &command) { return windows::launch(command, ShellExecuteA); }

LaunchResult windows::launch(const Command &command, ShellExecuteFunction shellExecute)
{
    LaunchResult result;
    result.folder = currentFolder();
    result.perlMissing = !perlIsReachable();
    result.scriptMissing = !isFile(kScriptFile);
    if (!result.started())
        return result;
    // cmd.exe's redirection would fail unseen: tell it here instead.
    if (command.redirectsToRelay()) {
        try {
            files::openForWriting(kRelayFile, files::Links::Refuse);
        } catch (const files::FileError &error) {
            result.relayFailure = utf8FromAnsi(error.what());
            return result;
        }
    }

    // No working directory: cmd.exe inherits the program's own.
    const std::string parameters = safeParameterText(command);
    const int show = command.window == Window::Visible ? SW_SHOW : SW_HIDE;
    const auto code = reinterpret_cast<INT_PTR>(
        shellExecute(nullptr, "open", "cmd.exe", parameters.c_str(), nullptr, show));
    if (code <= 32)
        result.failure = "ShellExecute " + std::to_string(code);
    return result;
}

} // namespace script
