/*
 * Answers the keeping steps with POSIX calls on UTF-8 paths passed through unchanged. Each
 * function stands alone and shares no state, so a path looked at in one call may lead elsewhere by
 * the next. For that reason the removal looks again for itself, and making or removing accepts
 * that another program got there first. Failures come back as values: an empty result, false, or
 * the system's reason text.
 */
#include "keptsteps.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files::keptsteps {

std::string stateFolder()
{
    // The XDG base directory rules take only an absolute path; a relative
    // one is as if it were not set.
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/torvane-gui";
    const char *home = std::getenv("HOME");
    std::string folder = home && home[0] == '/' ? home : "";
    if (folder.empty()) {
        // Asked only when HOME is unset or relative. The record belongs to the C library and a
        // later lookup may overwrite it, so the folder is copied out at once.
        if (const passwd *user = ::getpwuid(::geteuid()); user && user->pw_dir && user->pw_dir[0] == '/')
            folder = user->pw_dir;
    }
    if (folder.empty())
        return {};
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // A home of "/" becomes empty here, so the result starts with one slash:
    // "/.local/state/torvane-gui".
    return (folder == "/" ? std::string() : folder) + "/.local/state/torvane-gui";
}

std::optional<Look> lookAt(const std::string &path, bool followLinks)
{
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
        return std::nullopt;
    Look look;
    look.plain = S_ISREG(info.st_mode);
    look.device = std::uint64_t(info.st_dev);
    look.identity = std::uint64_t(info.st_ino);
    // Whole milliseconds: 12 s and 345678901 ns give 12345.
    look.writtenAt = std::int64_t(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return look;
}

std::optional<std::string> whyUnreadable(const std::string &path)
{
    // Not blocking: a pipe put in a copy's place since it was looked at
    // must not hold the thread.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0)
        return std::string(std::strerror(errno));
    ::close(file);
    return std::nullopt;
}

std::optional<std::string> makeOwnFolder(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? std::nullopt : std::optional<std::string>(std::strerror(ENOTDIR));
    // The folders above, as the user's others are made.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string above = path.substr(0, slash);
        // A folder already there is no failure. A plain file in the way also gives EEXIST, but the
        // next mkdir below it then fails with ENOTDIR, and that is the reason returned.
        if (::mkdir(above.c_str(), 0777) != 0 && errno != EEXIST)
            return std::string(std::strerror(errno));
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string(std::strerror(errno));
    return std::nullopt;
}

std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names;
    // The deleter is not run on a null pointer, so a folder that did not open needs no closing.
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing)
        return names;
    while (const dirent *entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return names;
}

bool removePlain(const std::string &path)
{
    struct stat info {};
    // lstat, so that a link is refused below rather than judged by the file it leads to.
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISREG(info.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string keyForm(const std::string &fullPath) { return fullPath; }

} // namespace files::keptsteps
