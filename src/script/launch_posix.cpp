// Launch without a shell: perl is started directly with the argument list,
// so no field text is ever parsed by anything but the script itself.
#include "launch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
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

std::string currentFolder()
{
    std::error_code error;
    const auto folder = std::filesystem::current_path(error);
    return error ? std::string(".") : folder.string();
}

// Everything the started process needs, prepared before forking: between
// fork and exec only async-signal-safe calls may run.
struct Prepared {
    std::vector<std::string> strings;
    std::vector<char *> argv;
    bool toRelay = false;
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
    if (prepared.toRelay) {
        moveTo(::open("/dev/null", O_WRONLY), STDERR_FILENO);
        // Opened without truncation: the file is emptied only once this
        // process holds the writer lock, so an earlier listing that still
        // writes is never cut short, and a reader never sees half of two.
        const int relay = ::open(kRelayFile, O_WRONLY | O_CREAT, 0666);
        if (relay < 0)
            ::_exit(127);
        while (::flock(relay, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (::ftruncate(relay, 0) != 0)
            ::_exit(127);
        moveTo(relay, STDOUT_FILENO);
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
    result.folder = currentFolder();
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
    Prepared prepared(std::move(args));
    prepared.toRelay = command.redirectsToRelay();
    result.failure = startDetached(prepared);
    return result;
}

} // namespace script
