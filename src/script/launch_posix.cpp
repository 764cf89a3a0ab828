// Launch without a shell: perl is started directly with the argument list,
// so no field text is ever parsed by anything but the script itself.
//
// The command is started by a double fork, so that init adopts it at once
// and the program never has a child to reap. The forked processes hold
// every descriptor of the program (the window's display and D-Bus
// connections among them) until the command's own exec closes them, so
// nothing between fork and exec ever waits: the relay file's lock is taken
// by the program itself, without waiting, before it forks.
#include "launch.h"

#include "textfile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <thread>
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

// Looks a program up the way execvp does: each entry of PATH in order, an
// empty entry meaning the working directory.
std::optional<std::string> findOnPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    const std::string entries = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= entries.size()) {
        std::size_t end = entries.find(':', start);
        if (end == std::string::npos)
            end = entries.size();
        const std::string folder = entries.substr(start, end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (isRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> findTerminal()
{
    if (auto terminal = findOnPath("x-terminal-emulator"))
        return terminal;
    return findOnPath("xterm");
}

int pidfdOpen(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }

// The same descriptor moved clear of standard input, output and error,
// which the started process replaces, should the program have been started
// without them.
files::OpenFile clearOfStandardStreams(files::OpenFile file)
{
    if (file.native() > STDERR_FILENO)
        return file;
    return files::OpenFile(::fcntl(int(file.native()), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

// What the forked processes tell the program, one message each, over a
// socket that closes by itself when the command's exec succeeds.
struct Report {
    enum Kind : int { Started, ForkFailed, ExecFailed };
    Kind kind;
    int value; // the command's pid when started, else the errno
};

// Everything the started process needs, prepared before forking: between
// fork and exec only async-signal-safe calls may run.
struct Prepared {
    std::vector<std::string> strings;
    std::vector<char *> argv;
    int relay = -1;  // the relay file, locked and emptied, for hidden commands
    int report = -1; // the forked processes' end of the report socket
    int maxFd = 1024;

    Prepared(const Prepared &) = delete;
    Prepared &operator=(const Prepared &) = delete;
    explicit Prepared(std::vector<std::string> args) : strings(std::move(args))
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

// Sends one report, with a descriptor attached when there is one. The
// socket is empty, so this never waits.
void send(int socket, Report report, int attached = -1)
{
    iovec data{&report, sizeof report};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (attached >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &attached, sizeof(int));
    }
    while (::sendmsg(socket, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// Every descriptor from 3 up is closed but the report socket, which closes
// itself on exec.
void closeAllBut(int kept, int maxFd)
{
    const bool closed = (kept <= 3 || ::close_range(3, unsigned(kept) - 1, 0) == 0) &&
                        ::close_range(unsigned(kept) + 1, ~0U, 0) == 0;
    if (!closed) {
        for (int fd = 3; fd < maxFd; ++fd)
            if (fd != kept)
                ::close(fd);
    }
}

// Runs in the grandchild: a process of its own session, so that it neither
// dies with the program nor takes signals meant for it, and so that its
// process group holds everything the script starts.
[[noreturn]] void becomeCommand(const Prepared &prepared)
{
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaults, nullptr);

    moveTo(::open("/dev/null", O_RDONLY), STDIN_FILENO);
    if (prepared.relay >= 0) {
        moveTo(::open("/dev/null", O_WRONLY), STDERR_FILENO);
        moveTo(prepared.relay, STDOUT_FILENO);
    }
    closeAllBut(prepared.report, prepared.maxFd);
    ::execve(prepared.argv[0], prepared.argv.data(), environ);
    send(prepared.report, {Report::ExecFailed, errno});
    ::_exit(127);
}

// Runs in the child between the program and the command. The command
// cannot be reaped until this process has exited, so the pidfd it opens
// here names the command and no process that might later reuse its pid.
[[noreturn]] void startCommand(const Prepared &prepared)
{
    const pid_t command = ::fork();
    if (command == 0)
        becomeCommand(prepared);
    if (command < 0) {
        send(prepared.report, {Report::ForkFailed, errno});
    } else {
        const int pidfd = pidfdOpen(command);
        send(prepared.report, {Report::Started, int(command)}, pidfd);
    }
    ::_exit(0);
}

// Reads one report and the descriptor it carries, if any; false at the end.
bool receive(int socket, Report &report, files::OpenFile &attached)
{
    iovec data{&report, sizeof report};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    while ((got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (got != ssize_t(sizeof report))
        return false;
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
            attached = files::OpenFile(fd);
        }
    }
    return true;
}

// Starts the command and hands back what ends it: its pidfd and its process
// group. Returns the system's reason when it could not start. The program
// waits only for the intermediate child, which exits at once, and for the
// command's exec.
std::string startDetached(Prepared &prepared, Listing::Handles &handles)
{
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0)
        return std::strerror(errno);
    const files::OpenFile ours(sockets[0]);
    files::OpenFile theirs = clearOfStandardStreams(files::OpenFile(sockets[1]));
    if (!theirs.valid())
        return std::strerror(errno);
    prepared.report = int(theirs.native());

    const pid_t child = ::fork();
    if (child < 0)
        return std::strerror(errno);
    if (child == 0)
        startCommand(prepared);
    theirs = files::OpenFile();

    std::string failure;
    Report report{};
    for (files::OpenFile pidfd; receive(int(ours.native()), report, pidfd);) {
        if (report.kind == Report::Started) {
            handles.group = report.value;
            handles.process = pidfd.release();
            struct stat relay {};
            if (prepared.relay >= 0 && ::fstat(prepared.relay, &relay) == 0) {
                handles.relayDevice = std::uint64_t(relay.st_dev);
                handles.relayInode = std::uint64_t(relay.st_ino);
            }
        } else {
            failure = std::strerror(report.value);
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (failure.empty() && handles.group < 0)
        failure = std::strerror(ECHILD);
    return failure;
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

// Opens, locks and empties the relay file for a listing; the started
// process inherits it open with the lock, which belongs to the open file
// and so lasts exactly as long as the listing holds it. The superseded
// listing is ended once the file is known to be usable, and only its lock
// is waited for, briefly, while it goes.
files::OpenFile takeRelay(Listing *superseded, LaunchResult &result)
{
    try {
        files::OpenFile relay = files::openForWriting(kRelayFile, files::Links::Refuse);
        relay = clearOfStandardStreams(std::move(relay));
        if (!relay.valid())
            throw files::FileError(files::createError(kRelayFile, std::strerror(errno)));
        const bool ending = superseded && superseded->running();
        if (superseded)
            superseded->end();
        const Clock::time_point deadline =
            Clock::now() + (ending ? kEndDeadline : std::chrono::milliseconds(0));
        if (!lockRelay(int(relay.native()), deadline))
            throw files::FileError(files::createError(
                kRelayFile, errno == EWOULDBLOCK ? files::kInUseReason : std::strerror(errno)));
        if (::ftruncate(int(relay.native()), 0) != 0)
            throw files::FileError(files::createError(kRelayFile, std::strerror(errno)));
        return relay;
    } catch (const files::FileError &error) {
        result.relayFailure = error.what();
        return {};
    }
}

// What the /proc entry of a process tells of it: whether it has yet to
// exit (a zombie has let go of everything it held), and its session.
bool liveInSession(const std::string &proc, pid_t session)
{
    const files::OpenFile stat(::open((proc + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    char text[512];
    const ssize_t got = stat.valid() ? ::read(int(stat.native()), text, sizeof text - 1) : -1;
    if (got <= 0)
        return false;
    text[got] = '\0';
    // After the name in parentheses, which may hold anything: the state,
    // the parent, the process group and the session.
    const char *afterName = std::strrchr(text, ')');
    char state = 0;
    long parent = 0, group = 0, itsSession = 0;
    return afterName &&
           std::sscanf(afterName + 1, " %c %ld %ld %ld", &state, &parent, &group, &itsSession) == 4 &&
           itsSession == session && state != 'Z' && state != 'X';
}

// Whether the process holds the file open.
bool holds(const std::string &proc, std::uint64_t device, std::uint64_t inode)
{
    const std::unique_ptr<DIR, int (*)(DIR *)> fds(::opendir((proc + "/fd").c_str()), ::closedir);
    if (!fds)
        return false;
    while (const dirent *entry = ::readdir(fds.get())) {
        struct stat info {};
        if (entry->d_name[0] != '.' && ::stat((proc + "/fd/" + entry->d_name).c_str(), &info) == 0 &&
            std::uint64_t(info.st_dev) == device && std::uint64_t(info.st_ino) == inode)
            return true;
    }
    return false;
}

// The processes of the listing that have yet to exit, each held by a pidfd
// opened before it is looked at, so that a pid used again meanwhile is
// never taken for one of them. The script made a session of its own, whose
// id is its pid: while the script runs, that id is the listing's alone,
// and every process of the session is the listing's. Once the script has
// ended, the id may come to name someone else's session, so only those of
// its processes that still hold the relay file it wrote count.
std::vector<files::OpenFile> processesOf(const Listing::Handles &handles, bool scriptRuns)
{
    std::vector<files::OpenFile> found;
    const std::unique_ptr<DIR, int (*)(DIR *)> proc(::opendir("/proc"), ::closedir);
    if (!proc)
        return found;
    while (const dirent *entry = ::readdir(proc.get())) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        files::OpenFile pidfd(pidfdOpen(pid_t(std::atol(entry->d_name))));
        const std::string path = std::string("/proc/") + entry->d_name;
        if (pidfd.valid() && liveInSession(path, pid_t(handles.group)) &&
            (scriptRuns || holds(path, handles.relayDevice, handles.relayInode)))
            found.push_back(std::move(pidfd));
    }
    return found;
}
} // namespace

bool Listing::running() const
{
    if (m_handles.process < 0)
        return false;
    pollfd exited{int(m_handles.process), POLLIN, 0};
    int ready;
    while ((ready = ::poll(&exited, 1, 0)) < 0 && errno == EINTR) {
    }
    return ready == 0;
}

// SIGKILL, not SIGTERM first: a listing's only product is output that is
// about to be thrown away, and nothing the script does can delay it. Each
// process is signalled through its pidfd, then waited for until it has
// exited, at most until the deadline.
void Listing::end() noexcept
{
    if (m_handles.process < 0) {
        close();
        return;
    }
    std::vector<files::OpenFile> processes = processesOf(m_handles, running());
    std::vector<pollfd> exits;
    for (const files::OpenFile &process : processes) {
        if (::syscall(SYS_pidfd_send_signal, int(process.native()), SIGKILL, nullptr, 0) == 0)
            exits.push_back({int(process.native()), POLLIN, 0});
    }
    const Clock::time_point deadline = Clock::now() + kEndDeadline;
    while (!exits.empty() && Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(exits.data(), nfds_t(exits.size()), int(left.count()) + 1) < 0 && errno != EINTR)
            break;
        exits.erase(std::remove_if(exits.begin(), exits.end(), [](const pollfd &p) { return p.revents != 0; }),
                    exits.end());
    }
    close();
}

void Listing::close() noexcept
{
    if (m_handles.process >= 0)
        ::close(int(m_handles.process));
    m_handles = {};
}

LaunchResult launch(const Command &command, Listing *superseded)
{
    LaunchResult result;
    result.folder = files::currentFolder();
    const std::optional<std::string> perl = findOnPath("perl");
    result.perlMissing = !perl;
    result.scriptMissing = !isRegularFile(kScriptFile);
    if (!result.started())
        return result;

    std::vector<std::string> args = arguments(command);
    args.insert(args.begin(), *perl);
    if (command.window == Window::Visible) {
        const std::optional<std::string> terminal = findTerminal();
        if (!terminal) {
            result.terminalMissing = true;
            return result;
        }
        args.insert(args.begin(), {*terminal, "-e"});
    }
    // Taken here, where a failure can still be told: a relay file that is
    // a link, not a plain file, not writable or held by someone else starts
    // nothing.
    files::OpenFile relay;
    if (command.redirectsToRelay()) {
        relay = takeRelay(superseded, result);
        if (!relay.valid())
            return result;
    }
    Prepared prepared(std::move(args));
    prepared.relay = int(relay.native());
    Listing::Handles handles;
    result.failure = startDetached(prepared, handles);
    Listing started(handles);
    if (command.redirectsToRelay() && result.failure.empty())
        result.listing = std::move(started);
    return result;
}

} // namespace script
