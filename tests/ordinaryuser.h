// Running part of a test as an ordinary user. Root may write any file, so
// the cases about what a user may not write run, when the tests run as
// root, in a child process that has become "nobody".
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ordinaryuser {

inline constexpr uid_t kNobody = 65534;

inline bool isRoot() { return ::geteuid() == 0; }

// Whom the ordinary user's files belong to.
inline uid_t uid() { return isRoot() ? kNobody : ::getuid(); }
inline gid_t gid() { return isRoot() ? kNobody : ::getgid(); }

// Whether the ordinary user may pass through every folder on the way to
// this one.
inline bool reachable(const std::filesystem::path &folder)
{
    for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !(info.st_mode & S_IXOTH))
            return false;
        if (at == at.root_path())
            break;
    }
    return true;
}

// The ordinary user's temporary folder: made by root where that user can
// reach it, whatever TMPDIR is (a folder only root may write, say), given to
// the user, and removed when the program that made it ends.
inline const std::string &temporaryFolder()
{
    static const std::string folder = [] {
        const char *given = std::getenv("TMPDIR");
        std::string base = "/tmp";
        for (const char *candidate : {given, "/tmp", "/var/tmp"}) {
            if (candidate && *candidate && reachable(candidate)) {
                base = candidate;
                break;
            }
        }
        std::string made = base + "/torvane-user-XXXXXX";
        if (!::mkdtemp(made.data()) || ::chown(made.c_str(), kNobody, kNobody) != 0)
            throw std::runtime_error("cannot make a folder for the ordinary user");
        return made;
    }();
    // Registered once the name is made, so that it is still there then.
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(temporaryFolder(), ignored);
    }) == 0;
    (void)removedAtExit;
    return folder;
}

// Leaves root for good: for a child process, or a test program as a whole.
// The temporary folder is the user's own from then on.
inline void become()
{
    if (!isRoot())
        return;
    const std::string &temporary = temporaryFolder();
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        throw std::runtime_error("cannot become an ordinary user");
    ::setenv("TMPDIR", temporary.c_str(), 1);
}

// Runs a whole program as the ordinary user, in a child process, so that
// root removes the user's temporary folder afterwards; returns its status.
inline int runProgram(const std::function<int()> &program)
{
    if (!isRoot())
        return program();
    temporaryFolder();
    const pid_t child = ::fork();
    if (child == 0) {
        become();
        std::exit(program());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Runs action in a child process as the ordinary user and returns what it
// returned; a failure to run it is returned as text too.
inline std::string run(const std::function<std::string()> &action)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    // Made here, so that this process removes it at its end.
    if (isRoot())
        temporaryFolder();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        try {
            become();
            result = action();
        } catch (const std::exception &error) {
            result = std::string("exception: ") + error.what();
        }
        std::size_t done = 0;
        while (done < result.size()) {
            const ssize_t n = ::write(channel[1], result.data() + done, result.size() - done);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            result.append(buffer, std::size_t(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

} // namespace ordinaryuser
