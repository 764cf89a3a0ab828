// Launch through the command interpreter: cmd.exe runs the parameter text
// and performs the relay file's redirection itself.
//
// Everything inside the program is UTF-8; Windows is handed UTF-16 through
// its wide calls, so that the parameter text reaches cmd.exe exactly and
// the checks work in any folder, whatever its name's characters.
//
// cmd.exe is started with CreateProcessW rather than through the shell:
// by its full path, and, for a listing, suspended until it is in a job
// object, so that nothing it starts can run outside the job that ends it.
#include "launch_windows.h"

#include "textfile.h"
#include "wintext.h"

#include <thread>
#include <utility>
#include <vector>

namespace script {
namespace {

using files::wintext::systemReason;
using files::wintext::wide;
using Clock = std::chrono::steady_clock;

std::wstring environmentVariable(const wchar_t *name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

bool isFile(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> split(const std::wstring &text)
{
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(L';', start);
        if (end == std::wstring::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Windows allows a PATH entry in double quotes ("C:\Perl 5\bin").
std::wstring unquoted(const std::wstring &entry)
{
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"')
        return entry.substr(1, entry.size() - 2);
    return entry;
}

// Where cmd.exe looks for a command: the working directory first, then
// each PATH entry, trying each extension of PATHEXT in each folder.
bool perlIsReachable()
{
    std::wstring extensions = environmentVariable(L"PATHEXT");
    if (extensions.empty())
        extensions = L".COM;.EXE;.BAT;.CMD";
    std::vector<std::wstring> folders{L"."};
    for (const std::wstring &entry : split(environmentVariable(L"PATH")))
        folders.push_back(unquoted(entry));
    for (const std::wstring &folder : folders) {
        if (folder.empty())
            continue;
        const bool separated = folder.back() == L'\\' || folder.back() == L'/';
        for (const std::wstring &extension : split(extensions))
            if (isFile(folder + (separated ? L"" : L"\\") + L"perl" + extension))
                return true;
    }
    return false;
}

// The relay file must be writable before a listing starts, with nobody
// else writing it: cmd.exe's redirection would fail unseen. An open that
// lets others only read tells whether anyone still writes it; a listing
// that has just been ended may need a moment to let go of it, so while the
// deadline lasts that is tried again. The file layer then tells what may
// never be used: a link, a folder, a file the user may not write.
std::string relayFailure(Clock::time_point deadline)
{
    const std::wstring relay = wide(kRelayFile);
    for (;;) {
        const HANDLE file = CreateFileW(relay.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            break;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION)
            break;
        if (Clock::now() >= deadline)
            return files::createError(kRelayFile, systemReason(error));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    try {
        files::openForWriting(kRelayFile, files::Links::Refuse);
        return {};
    } catch (const files::FileError &error) {
        return error.what();
    }
}

// Handles closed on leaving scope, unless released.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~Handle()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return m_handle; }
    HANDLE release() { return std::exchange(m_handle, nullptr); }

private:
    HANDLE m_handle;
};

HANDLE handleOf(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
std::intptr_t nativeOf(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

bool jobRuns(HANDLE job)
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    return QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                     sizeof accounting, nullptr) &&
           accounting.ActiveProcesses > 0;
}

} // namespace

std::wstring windows::commandInterpreter()
{
    const UINT size = GetSystemDirectoryW(nullptr, 0);
    std::wstring folder(size, L'\0');
    folder.resize(GetSystemDirectoryW(folder.data(), size));
    return folder + L"\\cmd.exe";
}

bool Listing::running() const
{
    return m_handles.process != -1 &&
           WaitForSingleObject(handleOf(m_handles.process), 0) == WAIT_TIMEOUT;
}

// The job holds cmd.exe and everything started from it, whoever of them
// still runs: it is ended as a whole. Nothing can be asked to finish its
// work first; a listing's only product is output about to be thrown away.
void Listing::end() noexcept
{
    if (m_handles.group != -1 && TerminateJobObject(handleOf(m_handles.group), 1)) {
        const Clock::time_point deadline = Clock::now() + kEndDeadline;
        WaitForSingleObject(handleOf(m_handles.process), DWORD(kEndDeadline.count()));
        while (jobRuns(handleOf(m_handles.group)) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close();
}

void Listing::close() noexcept
{
    if (m_handles.process != -1)
        CloseHandle(handleOf(m_handles.process));
    if (m_handles.group != -1)
        CloseHandle(handleOf(m_handles.group));
    m_handles = {};
}

LaunchResult launch(const Command &command, Listing *superseded)
{
    return windows::launch(command, superseded, CreateProcessW);
}

LaunchResult windows::launch(const Command &command, Listing *superseded,
                             CreateProcessFunction createProcess)
{
    LaunchResult result;
    result.folder = files::currentFolder();
    result.perlMissing = !perlIsReachable();
    result.scriptMissing = !isFile(wide(kScriptFile));
    if (!result.started())
        return result;
    const bool hidden = command.redirectsToRelay();
    if (hidden) {
        // Opening the relay file is what a running listing prevents, so the
        // listing superseded goes first.
        const bool ending = superseded && superseded->running();
        if (superseded)
            superseded->end();
        result.relayFailure =
            relayFailure(Clock::now() + (ending ? kEndDeadline : std::chrono::milliseconds(0)));
        if (!result.relayFailure.empty())
            return result;
    }

    Handle job(hidden ? CreateJobObjectW(nullptr, nullptr) : nullptr);
    if (hidden && !job.get()) {
        result.failure = systemReason(GetLastError());
        return result;
    }
    // The parameter text begins with "cmd.exe /c" itself: cmd.exe passes
    // over that word after its own name. No working directory: cmd.exe
    // inherits the program's own.
    const std::wstring interpreter = commandInterpreter();
    std::wstring commandLine = L"\"" + interpreter + L"\" " + wide(safeParameterText(command));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = hidden ? SW_HIDE : SW_SHOW;
    PROCESS_INFORMATION process{};
    const DWORD flags = CREATE_NEW_CONSOLE | (hidden ? CREATE_SUSPENDED : 0);
    if (!createProcess(interpreter.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags,
                       nullptr, nullptr, &startup, &process)) {
        result.failure = systemReason(GetLastError());
        return result;
    }
    Handle thread(process.hThread);
    Handle started(process.hProcess);
    if (!hidden)
        return result;
    if (!AssignProcessToJobObject(job.get(), started.get()) || ResumeThread(thread.get()) == DWORD(-1)) {
        result.failure = systemReason(GetLastError());
        TerminateProcess(started.get(), 1);
        return result;
    }
    result.listing = Listing({nativeOf(started.release()), nativeOf(job.release())});
    return result;
}

} // namespace script
