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
// The job ends everything in it when its last handle closes, which the
// program alone holds: a program that is killed takes its listing along.
//
// A listing's error output comes through a pipe that cmd.exe gets as its
// standard error and hands on to perl; a thread of the listing reads it as
// it comes, so that a script that prints a lot never waits, keeping only
// its last lines. Only that pipe's end and the null device are inherited.
#include "launch_windows.h"

#include "textfile.h"
#include "wintext.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <mutex>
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

// Where cmd.exe, started in the working folder, looks for a command: that
// folder first, then each PATH entry, trying each extension of PATHEXT in
// each folder.
bool perlIsReachable(const std::wstring &workingFolder)
{
    std::wstring extensions = environmentVariable(L"PATHEXT");
    if (extensions.empty())
        extensions = L".COM;.EXE;.BAT;.CMD";
    std::vector<std::wstring> folders{workingFolder};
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
std::string relayFailure(const std::string &path, Clock::time_point deadline)
{
    const std::wstring relay = wide(path);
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
            return files::createError(path, systemReason(error));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    try {
        files::openForWriting(path, files::Links::Refuse);
        return {};
    } catch (const files::FileError &error) {
        return error.what();
    }
}

// Handles closed on leaving scope, unless released.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(Handle &&other) noexcept
    {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    HANDLE get() const { return m_handle; }
    HANDLE release() { return std::exchange(m_handle, nullptr); }

private:
    HANDLE m_handle;
};

// A job whose processes all end when its last handle is closed, which
// only the program holds: when the program ends, however it ends, its
// listing ends too.
HANDLE killingJob()
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job && !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// What a listing's cmd.exe inherits, and nothing else: the null device as
// its input and output (the script's output goes where its redirection
// says) and the write end of the pipe of its error output.
struct Inherited {
    Handle nul;
    Handle errorRead;
    Handle errorWrite;
    std::vector<char> attributes;

    static std::unique_ptr<Inherited> make()
    {
        auto made = std::make_unique<Inherited>();
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        made->nul = Handle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr));
        HANDLE read = nullptr, write = nullptr;
        // Room for a burst of output while the reader looks elsewhere.
        if (!made->nul.get() || !CreatePipe(&read, &write, nullptr, 1024 * 1024))
            return nullptr;
        made->errorRead = Handle(read);
        made->errorWrite = Handle(write);
        if (!SetHandleInformation(write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
            return nullptr;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        made->attributes.resize(size);
        if (!InitializeProcThreadAttributeList(made->list(), 1, 0, &size)) {
            made->attributes.clear();
            return nullptr;
        }
        made->handles[0] = made->nul.get();
        made->handles[1] = write;
        if (!UpdateProcThreadAttribute(made->list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, made->handles,
                                       sizeof made->handles, nullptr, nullptr))
            return nullptr;
        return made;
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list()
    {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    }
    ~Inherited()
    {
        if (!attributes.empty())
            DeleteProcThreadAttributeList(list());
    }

    HANDLE handles[2] = {};
};

// What a download's console runs after the script: when the script failed,
// a line that says so with its exit status, then a wait for a key. "if
// errorlevel" is weighed as it runs, after the script (the status is 0
// exactly when it is not at least 1 and is at least 0; a crash's status is
// negative); "||" would do, but Wine's cmd.exe runs what follows it
// whatever the status. cmd.exe expands %...% once, as it reads the whole
// line, before the script has run: there the caret keeps "%^errorlevel%"
// from naming any variable (nor does a percent sign of the script's part
// pair with it into a name: no variable is named after what lies between),
// and it is gone once the line is read, so that "call" expands
// %errorlevel% as it runs. Nothing in it is quoted, so it is read alike
// whatever the script's part holds, whose every special character is
// escaped.
constexpr const wchar_t *kConsoleTail =
    L" & (if not errorlevel 1 if errorlevel 0 exit 0) & call echo O script terminou com erro, código "
    L"%^errorlevel%. Pressione uma tecla para fechar. & pause >nul";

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

namespace {

// The reader of a listing's error output, on a thread of its own. It reads
// only what the pipe holds, so that it never waits on the pipe: whoever
// holds the pipe's other end (a process outside the job, which nothing
// ends), the reader goes as soon as it is told. Once cmd.exe has exited
// and the pipe holds nothing more, everything cmd.exe and the script wrote
// has been read, and the reader lays out how the listing ended; it reads on
// while anything else still writes, so that nothing waits on a full pipe.
// The thread holds a share of it and the listing never waits for the thread.
struct ErrorReader {
    Handle pipe;
    Handle process; // cmd.exe's, a handle of the reader's own
    Handle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    ErrorTail tail; // the thread's alone
    std::mutex mutex;
    std::optional<Ending> ending; // under mutex

    ErrorReader(HANDLE readEnd, HANDLE cmd) : pipe(readEnd), process(cmd) {}

    static DWORD WINAPI run(void *share)
    {
        const std::unique_ptr<std::shared_ptr<ErrorReader>> reader(static_cast<std::shared_ptr<ErrorReader> *>(share));
        (*reader)->read();
        return 0;
    }

    // Reads what the pipe holds now; false once every writer has closed it.
    bool readWhatIsThere(std::vector<char> &chunk, bool &readSome)
    {
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr))
                return false;
            if (available == 0)
                return true;
            DWORD got = 0;
            if (!ReadFile(pipe.get(), chunk.data(), std::min<DWORD>(available, DWORD(chunk.size())), &got, nullptr))
                return false;
            tail.append(chunk.data(), got);
            readSome = readSome || got > 0;
        }
    }

    void read()
    {
        std::vector<char> chunk(64 * 1024);
        bool open = true;
        bool ended = false;
        DWORD pause = 1;
        for (;;) {
            bool readSome = false;
            if (open)
                open = readWhatIsThere(chunk, readSome);
            if (!ended && WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
                layOutEnding();
                ended = true;
            }
            if (ended && !open)
                return;
            // While output comes, the pipe is read again soon; while none
            // does, less often. cmd.exe's exit, or being told to stop, wakes
            // the reader at once.
            pause = readSome ? 1 : std::min<DWORD>(pause * 2, 50);
            const HANDLE events[] = {stop.get(), process.get()};
            if (WaitForMultipleObjects(ended ? 1 : 2, events, FALSE, pause) == WAIT_OBJECT_0)
                return;
        }
    }

    void layOutEnding()
    {
        struct Laid {
            char text[kErrorTailSize];
            std::uint32_t omissions[kMaxOmissions];
        };
        const auto laid = std::make_unique<Laid>();
        Ending ended;
        DWORD code = 0;
        GetExitCodeProcess(process.get(), &code);
        ended.code = code;
        const ErrorTail::Layout layout = tail.copyTo(laid->text, laid->omissions);
        ended.errorOutput.assign(laid->text, layout.size);
        ended.omissions.assign(laid->omissions, laid->omissions + layout.omissions);
        const std::lock_guard<std::mutex> lock(mutex);
        ending = std::move(ended);
    }
};

} // namespace

// cmd.exe in its job, and the reader of its error output.
struct Listing::Platform {
    Handle process;
    Handle job;
    std::shared_ptr<ErrorReader> reader; // none when its thread could not start
    std::optional<Ending> ending;

    Platform(HANDLE started, HANDLE jobObject, HANDLE pipe) : process(started), job(jobObject)
    {
        HANDLE own = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), started, GetCurrentProcess(), &own, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            CloseHandle(pipe);
            return;
        }
        auto made = std::make_shared<ErrorReader>(pipe, own);
        auto share = std::make_unique<std::shared_ptr<ErrorReader>>(made);
        if (!made->stop.get())
            return;
        const Handle thread(CreateThread(nullptr, 0, &ErrorReader::run, share.get(), 0, nullptr));
        if (!thread.get())
            return;
        share.release();
        reader = std::move(made);
    }

    ~Platform()
    {
        // The job holds cmd.exe and everything started from it, whoever of
        // them still runs: it is ended as a whole. Nothing can be asked to
        // finish its work first; a listing's only product is output about
        // to be thrown away. What ends is waited for, briefly, so that the
        // relay file is free for the next listing.
        if (TerminateJobObject(job.get(), 1)) {
            const Clock::time_point deadline = Clock::now() + kEndDeadline;
            WaitForSingleObject(process.get(), DWORD(kEndDeadline.count()));
            while (jobRuns(job.get()) && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The reader goes on its own, at once: it never waits on the pipe.
        if (reader)
            SetEvent(reader->stop.get());
    }

    // Once cmd.exe has exited: its exit status, and its error output as far
    // as cmd.exe and the script wrote it. Never waits.
    void update()
    {
        if (ending)
            return;
        if (reader) {
            const std::lock_guard<std::mutex> lock(reader->mutex);
            ending = reader->ending;
            return;
        }
        if (WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0)
            return;
        DWORD code = 0;
        GetExitCodeProcess(process.get(), &code);
        ending = Ending{false, code, {}, {}};
    }
};

Listing::Listing() noexcept = default;
Listing::Listing(std::unique_ptr<Platform> platform) noexcept : m_platform(std::move(platform)) {}
Listing::~Listing() = default;
Listing::Listing(Listing &&other) noexcept = default;
Listing &Listing::operator=(Listing &&other) noexcept = default;

bool Listing::running() const
{
    if (!m_platform)
        return false;
    m_platform->update();
    return !m_platform->ending;
}

std::optional<Ending> Listing::ending() const
{
    if (!m_platform)
        return std::nullopt;
    m_platform->update();
    return m_platform->ending;
}

bool Listing::finished() const
{
    return !m_platform || (WaitForSingleObject(m_platform->process.get(), 0) == WAIT_OBJECT_0 &&
                           !jobRuns(m_platform->job.get()));
}

void Listing::end() noexcept { m_platform.reset(); }

LaunchResult launch(const Command &command, const LaunchPlace &place)
{
    return windows::launch(command, place, CreateProcessW);
}

LaunchResult windows::launch(const Command &command, Listing *superseded,
                             CreateProcessFunction createProcess)
{
    return launch(command, LaunchPlace{files::currentFolder(), superseded, nullptr, nullptr}, createProcess);
}

LaunchResult windows::launch(const Command &command, const LaunchPlace &place,
                             CreateProcessFunction createProcess)
{
    const auto tell = [&place](LaunchStep step) {
        if (place.step)
            place.step->store(step);
    };
    LaunchResult result;
    result.folder = place.folder;
    tell(LaunchStep::Folder);
    const std::wstring folder = wide(place.folder);
    result.perlMissing = !perlIsReachable(folder);
    result.scriptMissing = !isFile(wide(pathIn(place.folder, kScriptFile)));
    if (!result.started())
        return result;
    const bool hidden = command.redirectsToRelay();
    // The listing it supersedes stays as it is when this one is not wanted.
    if (hidden && place.calledOff && place.calledOff->load()) {
        result.calledOff = true;
        return result;
    }
    if (hidden) {
        // Opening the relay file is what a running listing prevents, so the
        // listing superseded goes first.
        Listing *const superseded = place.superseded;
        const bool ending = superseded && superseded->running();
        if (ending)
            tell(LaunchStep::PreviousListing);
        if (superseded)
            superseded->end();
        result.relayFailure = relayFailure(pathIn(place.folder, kRelayFile),
                                           Clock::now() + (ending ? kEndDeadline : std::chrono::milliseconds(0)));
        tell(LaunchStep::Folder);
        if (!result.relayFailure.empty())
            return result;
    }

    Handle job(hidden ? killingJob() : nullptr);
    if (hidden && !job.get()) {
        result.failure = systemReason(GetLastError());
        return result;
    }
    std::unique_ptr<Inherited> inherited;
    if (hidden && !(inherited = Inherited::make())) {
        result.failure = systemReason(GetLastError());
        return result;
    }
    // The parameter text begins with "cmd.exe /c" itself: cmd.exe passes
    // over that word after its own name. It runs in the working folder, so
    // that "script.pl" and the redirection's "output.txt" are found there,
    // whatever folder the process itself is in by then.
    const std::wstring interpreter = commandInterpreter();
    std::wstring commandLine = L"\"" + interpreter + L"\" " + wide(safeParameterText(command));
    if (!hidden)
        commandLine += kConsoleTail;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = hidden ? SW_HIDE : SW_SHOW;
    DWORD flags = CREATE_NEW_CONSOLE;
    if (hidden) {
        flags |= CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = inherited->nul.get();
        startup.StartupInfo.hStdOutput = inherited->nul.get();
        startup.StartupInfo.hStdError = inherited->errorWrite.get();
        startup.lpAttributeList = inherited->list();
    }
    PROCESS_INFORMATION process{};
    if (!createProcess(interpreter.c_str(), commandLine.data(), nullptr, nullptr, hidden, flags, nullptr,
                       folder.c_str(), &startup.StartupInfo, &process)) {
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
    result.listing = Listing(std::make_unique<Listing::Platform>(started.release(), job.release(),
                                                                 inherited->errorRead.release()));
    return result;
}

} // namespace script
