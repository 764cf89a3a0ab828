// Linux keeps no sharing modes, so the rule that a writer shuts readers out
// is kept with flock: a load takes a shared lock, a save an exclusive one,
// neither waits, and a file is only ever truncated by whoever holds its
// exclusive lock. The script's listings take the same exclusive lock for as
// long as they write.
#include "textfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

const std::string_view kLineBreak = "\n";

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now, reporting the failure a buffered write may only show here.
    int close()
    {
        const int result = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

std::string reason(int error) { return std::strerror(error); }

bool lockWithoutWaiting(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

std::string lockReason(int error)
{
    return error == EWOULDBLOCK ? std::string(kInUseReason) : reason(error);
}

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The file a path finally names, following symbolic links, so that a save
// replaces the file behind a link rather than the link itself.
std::string resolved(const std::string &path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string loadText(const std::string &path)
{
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        throw FileError(openError(path, reason(errno)));
    if (!lockWithoutWaiting(file.get(), LOCK_SH))
        throw FileError(openError(path, lockReason(errno)));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw FileError(openError(path, reason(errno)));
    if (S_ISDIR(info.st_mode))
        throw FileError(openError(path, reason(EISDIR)));

    std::string bytes;
    if (S_ISREG(info.st_mode))
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(openError(path, reason(errno)));
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return normalizeLineBreaks(bytes, kLineBreak);
}

void saveText(const std::string &path, std::string_view text)
{
    // Not O_TRUNC: emptying the file before holding its lock would cut a
    // running writer's output and leave a run of NUL bytes behind it.
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!file.valid())
        throw FileError(createError(path, reason(errno)));
    if (!lockWithoutWaiting(file.get(), LOCK_EX))
        throw FileError(createError(path, lockReason(errno)));
    if (::ftruncate(file.get(), 0) != 0)
        throw FileError(createError(path, reason(errno)));
    if (!writeAll(file.get(), text) || file.close() != 0)
        throw FileError(kWriteError);
}

void replaceText(const std::string &path, std::string_view text)
{
    const std::string target = resolved(path);
    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        saveText(path, text);
        return;
    }

    // Hold the current file's lock while its replacement is written, so no
    // reader or writer of the old content is working on it meanwhile.
    Descriptor current(exists ? ::open(target.c_str(), O_RDONLY | O_CLOEXEC) : -1);
    if (current.valid() && !lockWithoutWaiting(current.get(), LOCK_EX))
        throw FileError(createError(path, lockReason(errno)));

    std::string temporary = folderOf(target) + "/." + nameOf(target) + ".XXXXXX";
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.valid()) {
        const int error = errno;
        // A file the user may write in a folder they may not: it can only
        // be written where it is.
        if (exists && ::access(target.c_str(), W_OK) == 0) {
            current.close();
            saveText(target, text);
            return;
        }
        throw FileError(createError(path, reason(error)));
    }

    bool written = writeAll(file.get(), text);
    if (exists) {
        written = written && ::fchmod(file.get(), info.st_mode & 07777) == 0;
        // Only possible as root; an ordinary user's file stays theirs anyway.
        (void)::fchown(file.get(), info.st_uid, info.st_gid);
    } else {
        // mkostemp creates 0600; a new file gets what open() would give it.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        written = written && ::fchmod(file.get(), 0666 & ~mask) == 0;
    }
    written = written && ::fsync(file.get()) == 0;
    written = file.close() == 0 && written;
    if (!written) {
        ::unlink(temporary.c_str());
        throw FileError(kWriteError);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw FileError(createError(path, reason(error)));
    }
}

std::optional<Stamp> stampOf(const std::string &path) noexcept
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    const auto nanoseconds = [](const timespec &t) {
        return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return Stamp{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::uint64_t(info.st_size),
                 nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

bool removeFile(const std::string &path) noexcept
{
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace files
