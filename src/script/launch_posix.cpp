// Launch without a shell: perl is started directly with the argument list,
// so no field text is ever parsed by anything but the script itself.
#include "launch.h"

#include "textfile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace script {
namespace {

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

// Everything the started process needs, prepared before forking: between
// fork and exec only async-signal-safe calls may run.
struct Prepared {
    std::vector<std::string> strings;
    std::vector<char *> argv;
    int relay = -1; // the relay file, opened without truncation, for hidden commands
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

// Runs in the grandchild: a process of its own session, so that it neither
// dies with the program nor takes signals meant for it.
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
        // The file is emptied only once this process holds the writer lock,
        // so an earlier listing that still writes is never cut short, and a
        // reader never sees half of two.
        while (::flock(prepared.relay, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (::ftruncate(prepared.relay, 0) != 0)
            ::_exit(127);
        moveTo(prepared.relay, STDOUT_FILENO);
    }
    if (::close_range(3, ~0U, 0) != 0) {
        for (int fd = 3; fd < prepared.maxFd; ++fd)
            ::close(fd);
    }
    ::execve(prepared.argv[0], prepared.argv.data(), environ);
    ::_exit(127);
}

// Forks twice so that the command is adopted by init at once: the program
// keeps no child to reap and leaves no zombie behind.
std::string startDetached(const Prepared &prepared)
{
    const pid_t child = ::fork();
    if (child < 0)
        return std::strerror(errno);
    if (child == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0)
            becomeCommand(prepared);
        ::_exit(grandchild < 0 ? errno : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return std::strerror(WEXITSTATUS(status));
    return {};
}

} // namespace

LaunchResult launch(const Command &command)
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
    // Opened here, where a failure can still be told: a relay file that is
    // a link, not a plain file, or not writable starts nothing. The started
    // process inherits it open.
    files::OpenFile relay;
    if (command.redirectsToRelay()) {
        try {
            relay = files::openForWriting(kRelayFile, files::Links::Refuse);
            // Clear of standard input, output and error, which the started
            // process replaces, should the program have been started
            // without them.
            if (relay.native() <= STDERR_FILENO)
                relay = files::OpenFile(::fcntl(int(relay.native()), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        } catch (const files::FileError &error) {
            result.relayFailure = error.what();
            return result;
        }
    }
    Prepared prepared(std::move(args));
    prepared.relay = int(relay.native());
    result.failure = startDetached(prepared);
    return result;
}

} // namespace script
