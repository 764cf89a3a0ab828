// Running part of a test as an ordinary user. Root may write any file, so
// the cases about what a user may not write run, when the tests run as
// root, in a child process that has become "nobody".
#pragma once

#include <cerrno>
#include <functional>
#include <grp.h>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ordinaryuser {

inline constexpr uid_t kNobody = 65534;

inline bool isRoot() { return ::geteuid() == 0; }

// Whom the ordinary user's files belong to.
inline uid_t uid() { return isRoot() ? kNobody : ::getuid(); }
inline gid_t gid() { return isRoot() ? kNobody : ::getgid(); }

// Leaves root for good: for a child process, or a test program as a whole.
inline void become()
{
    if (!isRoot())
        return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        throw std::runtime_error("cannot become an ordinary user");
}

// Runs action in a child process as the ordinary user and returns what it
// returned; a failure to run it is returned as text too.
inline std::string run(const std::function<std::string()> &action)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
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
