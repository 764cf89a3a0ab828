// Launch without a shell: perl is started directly with the argument list,
// so no field text is ever parsed by anything but the script itself.
//
// A download is started by a double fork, so that init adopts it at once,
// it outlives the program and the program never has a child to reap.
//
// A hidden listing runs under a keeper: a small process of the program's
// own, forked by it, that forks the script into a session of its own and
// stays until the script and everything it started are gone. The keeper is
// a child subreaper, so whatever the script leaves behind (a child that
// outlives it, one that escaped into a session of its own) becomes the
// keeper's child, and it can end all of it by killing only children it has
// not reaped yet, whose pids nobody else can have been given. It reads the
// script's error output from a pipe, keeping only its last lines, and
// tells the program over a socket when the script started and how it
// ended. When the program asks, or when its end of the socket closes
// (however the program ended, SIGKILL included), the keeper ends it all.
//
// The forked processes hold every descriptor of the program (the window's
// display and D-Bus connections among them) until they close them, so
// nothing between fork and exec ever waits, and only async-signal-safe
// calls run there: whatever they need is prepared before forking, and the
// relay file's lock is taken by the program itself, without waiting.
#include "launch.h"

#include "textfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace script {
namespace {

using Clock = std::chrono::steady_clock;

bool isRegularFile(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Looks a program up the way execvp does in the command's working folder:
// each entry of PATH in order, an empty entry meaning that folder, and a
// relative one lying in it.
std::optional<std::string> findOnPath(const std::string &name, const std::string &workingFolder)
{
    const char *path = std::getenv("PATH");
    const std::string entries = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= entries.size()) {
        std::size_t end = entries.find(':', start);
        if (end == std::string::npos)
            end = entries.size();
        const std::string folder = entries.substr(start, end - start);
        const std::string candidate =
            folder.empty() ? pathIn(workingFolder, name.c_str())
                           : pathIn(folder.front() == '/' ? folder : pathIn(workingFolder, folder.c_str()),
                                    name.c_str());
        if (isRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> findTerminal(const std::string &workingFolder)
{
    if (auto terminal = findOnPath("x-terminal-emulator", workingFolder))
        return terminal;
    return findOnPath("xterm", workingFolder);
}

// What the download's console runs: the script with its arguments, given
// as positional parameters so that the shell parses none of them; when the
// script fails, a line that says so, and the console waits for a key.
constexpr const char *kConsoleScript =
    "\"$@\"\n"
    "status=$?\n"
    "if [ \"$status\" -ne 0 ]; then\n"
    "  printf '\\n%s\\n' \"O script terminou com erro, código $status. Pressione uma tecla para "
    "fechar.\"\n"
    "  stty -icanon -echo min 1 time 0 2>/dev/null\n"
    "  dd bs=1 count=1 of=/dev/null 2>/dev/null\n"
    "fi\n"
    "exit \"$status\"\n";

int pidfdOpen(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }

// The same descriptor moved clear of standard input, output and error,
// which the started process replaces, should the program have been started
// without them.
files::OpenFile clearOfStandardStreams(files::OpenFile file)
{
    if (!file.valid() || file.native() > STDERR_FILENO)
        return file;
    return files::OpenFile(::fcntl(int(file.native()), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

// --- Between fork and exec: async-signal-safe calls only --------------------

// What the forked processes tell the program, one message each. The exit
// report carries the last lines of the error output after it.
struct Report {
    enum Kind : int { Started, ForkFailed, ExecFailed, Exited };
    Kind kind;
    int value;              // the command's pid when started, the errno, or the wait status
    int errorLength = 0;    // bytes of error output that follow an exit report
    int omissionCount = 0;  // how many of its omissions are told
};

// An exit report whole: what the script's error output left of it, as the
// keeper's ErrorTail keeps it, laid out after the report.
struct ExitMessage {
    Report report;
    std::uint32_t omissions[kMaxOmissions];
    char errorOutput[kErrorTailSize];
};

// Everything the started processes need, prepared before forking.
struct Prepared {
    std::vector<std::string> strings;
    std::vector<char *> argv;
    std::string folder;   // the command's working folder
    int relay = -1;       // the relay file, locked and emptied, for listings
    int errorWrite = -1;  // the error pipe's end the script writes, for listings
    int errorRead = -1;   // its end the keeper reads
    int report = -1;      // the forked processes' end of the report socket
    int maxFd = 1024;
    // The keeper's memory for the error output: its last lines, and the
    // exit report laid out whole.
    ErrorTail errorTail;
    ExitMessage message{};

    Prepared(const Prepared &) = delete;
    Prepared &operator=(const Prepared &) = delete;
    Prepared(std::vector<std::string> args, std::string workingFolder)
        : strings(std::move(args)), folder(std::move(workingFolder))
    {
        for (std::string &s : strings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            maxFd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536));
    }
};

void moveTo(int fd, int target)
{
    if (fd >= 0 && fd != target) {
        ::dup2(fd, target);
        ::close(fd);
    }
}

// Sends one message whole. The program reads the socket as messages come,
// so this does not wait for long.
void sendBytes(int socket, const void *bytes, std::size_t size)
{
    while (::send(socket, bytes, size, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

void send(int socket, Report report) { sendBytes(socket, &report, sizeof report); }

// Every descriptor from 3 up is closed but those kept (sorted, at most a
// few), which stay open across fork; each closes itself on exec.
void closeAllBut(std::initializer_list<int> keptList, int maxFd)
{
    std::array<int, 8> kept{};
    std::size_t count = 0;
    for (const int fd : keptList) {
        if (fd <= STDERR_FILENO || count == kept.size())
            continue;
        // In order as they come in.
        std::size_t at = count++;
        for (; at > 0 && kept[at - 1] > fd; --at)
            kept[at] = kept[at - 1];
        kept[at] = fd;
    }
    unsigned from = STDERR_FILENO + 1;
    bool closed = true;
    for (std::size_t i = 0; i < count; ++i) {
        if (unsigned(kept[i]) > from)
            closed = closed && ::close_range(from, unsigned(kept[i]) - 1, 0) == 0;
        from = unsigned(kept[i]) + 1;
    }
    closed = closed && ::close_range(from, ~0U, 0) == 0;
    if (!closed) {
        for (int fd = STDERR_FILENO + 1; fd < maxFd; ++fd)
            if (std::find(kept.begin(), kept.begin() + long(count), fd) == kept.begin() + long(count))
                ::close(fd);
    }
}

void defaultSignals()
{
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Becomes the command, in its working folder: a process of its own
// session, so that it takes no signals meant for the program, and so that
// its process group holds everything the script starts. A listing's script
// also dies should its keeper be killed.
[[noreturn]] void becomeCommand(const Prepared &prepared, int execReport)
{
    ::setsid();
    const int changed = ::chdir(prepared.folder.c_str());
    const int changeError = errno;
    defaultSignals();
    moveTo(::open("/dev/null", O_RDONLY), STDIN_FILENO);
    if (prepared.relay >= 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        moveTo(prepared.errorWrite, STDERR_FILENO);
        moveTo(prepared.relay, STDOUT_FILENO);
    }
    closeAllBut({execReport}, prepared.maxFd);
    if (changed == 0)
        ::execve(prepared.argv[0], prepared.argv.data(), environ);
    const Report failed{Report::ExecFailed, changed == 0 ? errno : changeError};
    // A pipe to the keeper, or the socket to the program.
    while (::write(execReport, &failed, sizeof failed) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Runs in the child between the program and a download. The download
// cannot be reaped until this process has exited, so nothing else can have
// its pid when it is reported.
[[noreturn]] void forkDownload(const Prepared &prepared)
{
    const pid_t command = ::fork();
    if (command == 0)
        becomeCommand(prepared, prepared.report);
    if (command < 0)
        send(prepared.report, {Report::ForkFailed, errno});
    else
        send(prepared.report, {Report::Started, int(command)});
    ::_exit(0);
}

// The keeper's own children, as /proc lists them, each sent SIGKILL. Tells
// whether the list could be read.
bool killChildren()
{
    // "/proc/self/task/<tid>/children", the number written by hand.
    char path[64] = "/proc/self/task/";
    char digits[16];
    int length = 0;
    for (long tid = ::syscall(SYS_gettid); tid > 0 && length < 15; tid /= 10)
        digits[length++] = char('0' + tid % 10);
    std::size_t at = std::strlen(path);
    while (length > 0)
        path[at++] = digits[--length];
    std::memcpy(path + at, "/children", sizeof "/children");

    const int list = ::open(path, O_RDONLY | O_CLOEXEC);
    if (list < 0)
        return false;
    char text[512];
    long pid = 0;
    bool inNumber = false;
    for (ssize_t got; (got = ::read(list, text, sizeof text)) != 0;) {
        if (got < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (ssize_t i = 0; i <= got; ++i) {
            if (i < got && text[i] >= '0' && text[i] <= '9') {
                pid = pid * 10 + (text[i] - '0');
                inNumber = true;
            } else if (inNumber && i < got) {
                ::kill(pid_t(pid), SIGKILL);
                pid = 0;
                inNumber = false;
            }
        }
    }
    if (inNumber)
        ::kill(pid_t(pid), SIGKILL);
    ::close(list);
    return true;
}

// Ends the script's process group while the script is not reaped (its pid,
// and so the group's id, cannot be anyone else's until then), then its own
// children, again and again, until none is left: whatever a killed child
// started becomes the keeper's child in turn.
[[noreturn]] void endEverything(pid_t script, bool scriptReaped)
{
    if (!scriptReaped)
        ::kill(-script, SIGKILL);
    for (;;) {
        if (!killChildren() && !scriptReaped)
            ::kill(-script, SIGKILL);
        int status;
        const pid_t reaped = ::waitpid(-1, &status, 0);
        if (reaped == script)
            scriptReaped = true;
        if (reaped < 0 && errno == ECHILD)
            ::_exit(0);
    }
}

// Reads what the error pipe holds now; false once every writer has closed it.
bool readError(Prepared &prepared)
{
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(prepared.errorRead, chunk, sizeof chunk);
        if (got > 0) {
            prepared.errorTail.append(chunk, std::size_t(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && errno == EAGAIN;
    }
}

void sendExit(Prepared &prepared, int status)
{
    ExitMessage &message = prepared.message;
    const ErrorTail::Layout kept = prepared.errorTail.copyTo(message.errorOutput, message.omissions);
    message.report = {Report::Exited, status, int(kept.size), int(kept.omissions)};
    sendBytes(prepared.report, &message, offsetof(ExitMessage, errorOutput) + kept.size);
}

// The keeper, the program's child, from its fork to its end.
[[noreturn]] void keep(Prepared &prepared)
{
    closeAllBut({prepared.relay, prepared.errorRead, prepared.errorWrite, prepared.report},
                prepared.maxFd);
    // Nor does it hold the program's standard streams: a pipe the program
    // writes to would not end while the keeper lives.
    const int nothing = ::open("/dev/null", O_RDWR);
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream)
        if (nothing != stream)
            ::dup2(nothing, stream);
    if (nothing > STDERR_FILENO)
        ::close(nothing);
    defaultSignals();
    ::prctl(PR_SET_NAME, "torvane-keeper");
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    sigset_t childSignals;
    sigemptyset(&childSignals);
    sigaddset(&childSignals, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &childSignals, nullptr);
    const int children = ::signalfd(-1, &childSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    int exec[2];
    if (children < 0 || ::pipe2(exec, O_CLOEXEC) != 0) {
        send(prepared.report, {Report::ForkFailed, errno});
        ::_exit(0);
    }

    const pid_t script = ::fork();
    if (script == 0) {
        ::close(exec[0]);
        becomeCommand(prepared, exec[1]);
    }
    const int forkError = errno;
    ::close(exec[1]);
    ::close(prepared.relay);
    ::close(prepared.errorWrite);
    if (script < 0) {
        send(prepared.report, {Report::ForkFailed, forkError});
        ::_exit(0);
    }
    // The exec report closes unread when the exec succeeds.
    Report execFailure{};
    ssize_t got;
    while ((got = ::read(exec[0], &execFailure, sizeof execFailure)) < 0 && errno == EINTR) {
    }
    ::close(exec[0]);
    if (got == ssize_t(sizeof execFailure)) {
        int status;
        ::waitpid(script, &status, 0);
        send(prepared.report, execFailure);
        ::_exit(0);
    }
    send(prepared.report, {Report::Started, int(script)});

    pollfd watched[3] = {{prepared.report, POLLIN, 0},
                         {prepared.errorRead, POLLIN, 0},
                         {children, POLLIN, 0}};
    bool scriptReaped = false;
    for (;;) {
        if (::poll(watched, 3, -1) < 0)
            continue;
        // Anything from the program, or its end closing, means: end it all.
        if (watched[0].revents != 0)
            endEverything(script, scriptReaped);
        if (watched[1].revents != 0 && !readError(prepared)) {
            ::close(prepared.errorRead);
            watched[1].fd = -1;
        }
        if (watched[2].revents != 0) {
            signalfd_siginfo info;
            while (::read(children, &info, sizeof info) > 0) {
            }
            int status;
            pid_t reaped;
            while ((reaped = ::waitpid(-1, &status, WNOHANG)) > 0) {
                if (reaped != script)
                    continue;
                scriptReaped = true;
                // All the script wrote before it ended is in the pipe by now.
                if (watched[1].fd >= 0)
                    readError(prepared);
                sendExit(prepared, status);
            }
            if (reaped < 0 && errno == ECHILD && scriptReaped)
                ::_exit(0);
        }
    }
}

// --- The program's side -----------------------------------------------------

// Reads one message from the forked processes, without waiting when told
// not to; false when there is none (or at the end).
bool receive(int socket, Report &report, Ending *ending, bool wait)
{
    ExitMessage message;
    ssize_t got;
    while ((got = ::recv(socket, &message, sizeof message, wait ? 0 : MSG_DONTWAIT)) < 0 &&
           errno == EINTR) {
    }
    if (got < ssize_t(sizeof report))
        return false;
    report = message.report;
    constexpr long textStart = long(offsetof(ExitMessage, errorOutput));
    if (ending && report.kind == Report::Exited && got >= textStart) {
        const std::size_t size = std::size_t(std::clamp<long>(report.errorLength, 0, got - textStart));
        ending->errorOutput.assign(message.errorOutput, size);
        ending->omissions.clear();
        for (int i = 0; i < std::clamp<int>(report.omissionCount, 0, int(kMaxOmissions)); ++i)
            if (message.omissions[i] <= size)
                ending->omissions.push_back(message.omissions[i]);
    }
    return true;
}

struct Sockets {
    files::OpenFile ours;
    files::OpenFile theirs;
};

std::optional<Sockets> reportSockets(std::string &failure)
{
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
        failure = std::strerror(errno);
        return std::nullopt;
    }
    Sockets pair{files::OpenFile(sockets[0]), clearOfStandardStreams(files::OpenFile(sockets[1]))};
    if (!pair.theirs.valid()) {
        failure = std::strerror(errno);
        return std::nullopt;
    }
    return pair;
}

void reap(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Starts a download and forgets it; returns the system's reason when it
// could not start. The program waits only for the intermediate child,
// which exits at once, and for the command's exec.
std::string startDownload(Prepared &prepared)
{
    std::string failure;
    std::optional<Sockets> sockets = reportSockets(failure);
    if (!sockets)
        return failure;
    prepared.report = int(sockets->theirs.native());
    const pid_t child = ::fork();
    if (child < 0)
        return std::strerror(errno);
    if (child == 0)
        forkDownload(prepared);
    sockets->theirs = files::OpenFile();
    bool started = false;
    for (Report report{}; receive(int(sockets->ours.native()), report, nullptr, true);) {
        if (report.kind == Report::Started)
            started = true;
        else
            failure = std::strerror(report.value);
    }
    reap(child);
    if (failure.empty() && !started)
        failure = std::strerror(ECHILD);
    return failure;
}

} // namespace

// The keeper as the program holds it: its pid and a pidfd (which keep the
// pid from naming anyone else until the keeper is reaped), the socket, and
// what the keeper has told.
struct Listing::Platform {
    pid_t keeper = -1;
    files::OpenFile keeperExit; // pidfd: readable once the keeper has exited
    files::OpenFile socket;
    std::optional<Ending> ending;

    ~Platform() { finish(); }

    // Takes in what the keeper has told so far, without waiting.
    void update()
    {
        Report report{};
        Ending ended;
        while (!ending && socket.valid() && receive(int(socket.native()), report, &ended, false)) {
            if (report.kind != Report::Exited)
                continue;
            ended.signalled = WIFSIGNALED(report.value);
            ended.code = std::uint32_t(ended.signalled ? WTERMSIG(report.value) : WEXITSTATUS(report.value));
            ending = std::move(ended);
        }
        reapIfGone(0);
    }

    // Reaps the keeper once it has exited, waiting at most timeout (ms).
    void reapIfGone(int timeout)
    {
        if (keeper < 0)
            return;
        pollfd exited{int(keeperExit.native()), POLLIN, 0};
        if (::poll(&exited, 1, timeout) <= 0)
            return;
        reap(keeper);
        keeper = -1;
    }

    // Asks the keeper to end everything, by closing the socket, and waits
    // for it to be gone. A keeper that outlasts the deadline (a process
    // the system is slow to let go of) is left to end on its own.
    void finish() noexcept
    {
        socket = files::OpenFile();
        const Clock::time_point deadline = Clock::now() + kEndDeadline;
        for (auto left = kEndDeadline; keeper >= 0 && left.count() >= 0;
             left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))
            reapIfGone(int(left.count()) + 1);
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
    return !m_platform->ending && m_platform->keeper >= 0;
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
    if (!m_platform)
        return true;
    m_platform->update();
    return m_platform->keeper < 0;
}

// SIGKILL, not SIGTERM first: a listing's only product is output that is
// about to be thrown away, and nothing the script does can delay it.
void Listing::end() noexcept { m_platform.reset(); }

namespace {

void tell(const LaunchPlace &place, LaunchStep step)
{
    if (place.step)
        place.step->store(step);
}

// The relay file's exclusive flock, taken without waiting. A listing that
// has just been ended may need a few milliseconds to let go of it: then it
// is tried again until the deadline.
bool lockRelay(int fd, Clock::time_point deadline)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR && (errno != EWOULDBLOCK || Clock::now() >= deadline))
            return false;
        if (errno == EWOULDBLOCK)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A process's name as the system shows it, from /proc/<pid>/comm.
std::string processName(const std::string &proc)
{
    const files::OpenFile comm(::open((proc + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
    char text[64];
    const ssize_t got = comm.valid() ? ::read(int(comm.native()), text, sizeof text) : -1;
    std::string name(text, std::size_t(std::max<ssize_t>(got, 0)));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
        name.pop_back();
    return name;
}

// The processes that hold the file open, each as "1234 (perl)", looked up
// in /proc. Only those the user may look at are found.
std::vector<std::string> holdersOf(int fd)
{
    std::vector<std::string> found;
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return found;
    const std::string self = std::to_string(::getpid());
    const std::unique_ptr<DIR, int (*)(DIR *)> proc(::opendir("/proc"), ::closedir);
    while (proc && found.size() < 3) {
        const dirent *entry = ::readdir(proc.get());
        if (!entry)
            break;
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || entry->d_name == self)
            continue;
        const std::string path = std::string("/proc/") + entry->d_name;
        const std::unique_ptr<DIR, int (*)(DIR *)> fds(::opendir((path + "/fd").c_str()), ::closedir);
        while (fds) {
            const dirent *open = ::readdir(fds.get());
            if (!open)
                break;
            struct stat info {};
            if (open->d_name[0] != '.' && ::stat((path + "/fd/" + open->d_name).c_str(), &info) == 0 &&
                info.st_dev == file.st_dev && info.st_ino == file.st_ino) {
                found.push_back(std::string(entry->d_name) + " (" + processName(path) + ")");
                break;
            }
        }
    }
    return found;
}

// Opens, locks and empties the relay file for a listing; the started
// process inherits it open with the lock, which belongs to the open file
// and so lasts exactly as long as the listing holds it. The superseded
// listing is ended once the file is known to be usable, and only its lock
// is waited for, briefly, while it goes.
files::OpenFile takeRelay(const LaunchPlace &place, LaunchResult &result)
{
    const std::string path = pathIn(place.folder, kRelayFile);
    Listing *const superseded = place.superseded;
    try {
        files::OpenFile relay = files::openForWriting(path, files::Links::Refuse);
        relay = clearOfStandardStreams(std::move(relay));
        if (!relay.valid())
            throw files::FileError(files::createError(path, std::strerror(errno)));
        const bool ending = superseded && superseded->running();
        if (ending)
            tell(place, LaunchStep::PreviousListing);
        if (superseded)
            superseded->end();
        const Clock::time_point deadline =
            Clock::now() + (ending ? kEndDeadline : std::chrono::milliseconds(0));
        if (!lockRelay(int(relay.native()), deadline)) {
            const bool inUse = errno == EWOULDBLOCK;
            if (inUse)
                result.relayHolders = holdersOf(int(relay.native()));
            throw files::FileError(
                files::createError(path, inUse ? files::kInUseReason : std::strerror(errno)));
        }
        tell(place, LaunchStep::Folder);
        if (::ftruncate(int(relay.native()), 0) != 0)
            throw files::FileError(files::createError(path, std::strerror(errno)));
        return relay;
    } catch (const files::FileError &error) {
        result.relayFailure = error.what();
        return {};
    }
}

// Starts a listing under its keeper and hands back the listing, or the
// system's reason why it could not start. The program waits for the
// script's exec, no longer.
std::string startListing(Prepared &prepared, Listing &listing)
{
    std::string failure;
    std::optional<Sockets> sockets = reportSockets(failure);
    if (!sockets)
        return failure;
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return std::strerror(errno);
    const files::OpenFile errorRead = clearOfStandardStreams(files::OpenFile(errorPipe[0]));
    const files::OpenFile errorWrite = clearOfStandardStreams(files::OpenFile(errorPipe[1]));
    if (!errorRead.valid() || !errorWrite.valid())
        return std::strerror(errno);
    // The keeper reads whatever there is and goes back to waiting.
    ::fcntl(int(errorRead.native()), F_SETFL, O_NONBLOCK);
    prepared.report = int(sockets->theirs.native());
    prepared.errorRead = int(errorRead.native());
    prepared.errorWrite = int(errorWrite.native());

    auto platform = std::make_unique<Listing::Platform>();
    const pid_t keeper = ::fork();
    if (keeper < 0)
        return std::strerror(errno);
    if (keeper == 0)
        keep(prepared);
    platform->keeper = keeper;
    platform->keeperExit = files::OpenFile(pidfdOpen(keeper));
    sockets->theirs = files::OpenFile();
    platform->socket = std::move(sockets->ours);
    if (!platform->keeperExit.valid()) {
        // Without a pidfd the keeper is waited for here, once it has ended
        // what it started on seeing its socket closed.
        failure = std::strerror(errno);
        platform->socket = files::OpenFile();
        reap(keeper);
        platform->keeper = -1;
        return failure;
    }
    Report report{};
    if (!receive(int(platform->socket.native()), report, nullptr, true))
        return std::strerror(ECHILD);
    if (report.kind != Report::Started)
        return std::strerror(report.value);
    listing = Listing(std::move(platform));
    return {};
}

} // namespace

LaunchResult launch(const Command &command, const LaunchPlace &place)
{
    LaunchResult result;
    result.folder = place.folder;
    tell(place, LaunchStep::Folder);
    const std::optional<std::string> perl = findOnPath("perl", place.folder);
    result.perlMissing = !perl;
    result.scriptMissing = !isRegularFile(pathIn(place.folder, kScriptFile));
    if (!result.started())
        return result;

    std::vector<std::string> args = arguments(command);
    args.insert(args.begin(), *perl);
    if (command.window == Window::Visible) {
        const std::optional<std::string> terminal = findTerminal(place.folder);
        if (!terminal) {
            result.terminalMissing = true;
            return result;
        }
        args.insert(args.begin(), {*terminal, "-e", "/bin/sh", "-c", kConsoleScript, "sh"});
        Prepared prepared(std::move(args), place.folder);
        result.failure = startDownload(prepared);
        return result;
    }
    // The listing it supersedes stays as it is when this one is not wanted.
    if (place.calledOff && place.calledOff->load()) {
        result.calledOff = true;
        return result;
    }
    // Taken here, where a failure can still be told: a relay file that is
    // a link, not a plain file, not writable or held by someone else starts
    // nothing.
    const files::OpenFile relay = takeRelay(place, result);
    if (!relay.valid())
        return result;
    Prepared prepared(std::move(args), place.folder);
    prepared.relay = int(relay.native());
    result.failure = startListing(prepared, result.listing);
    return result;
}

} // namespace script
