// Linux keeps no sharing modes, so the rule that a writer shuts readers out
// is kept with advisory locks: a load takes shared locks, a save exclusive
// ones, neither waits, and a file is only ever truncated by whoever holds
// its exclusive lock. Both kinds of lock are taken, flock and a record lock
// over the whole file, since other programs use one or the other. The
// script's listings take the same exclusive flock for as long as they write.
#include "textfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

const std::string_view kLineBreak = "\n";

OpenFile::~OpenFile()
{
    if (valid())
        ::close(int(m_native));
}

namespace {

// Closes now, reporting the failure a buffered write may only show here.
int closeNow(OpenFile &file)
{
    return file.valid() ? ::close(int(file.release())) : 0;
}

int fd(const OpenFile &file) { return int(file.native()); }

std::string reason(int error) { return std::strerror(error); }

enum class Lock { Shared, Exclusive };

// flock and a record lock (open file description lock) over the whole
// file, without waiting. A file system without record locks is no reason
// to refuse a save.
bool lockWithoutWaiting(int descriptor, Lock lock)
{
    int result;
    do {
        result = ::flock(descriptor, (lock == Lock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return false;
    struct flock record {};
    record.l_type = lock == Lock::Exclusive ? F_WRLCK : F_RDLCK;
    record.l_whence = SEEK_SET;
    if (::fcntl(descriptor, F_OFD_SETLK, &record) == 0)
        return true;
    if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP)
        return true;
    if (errno == EACCES)
        errno = EWOULDBLOCK;
    return false;
}

std::string lockReason(int error)
{
    return error == EWOULDBLOCK ? std::string(kInUseReason) : reason(error);
}

bool writeAll(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Why a name cannot be used as a text file, or nothing when it can.
const char *refusal(const struct stat &info)
{
    if (S_ISREG(info.st_mode))
        return nullptr;
    if (S_ISLNK(info.st_mode))
        return kSymbolicLinkReason;
    if (S_ISDIR(info.st_mode))
        return std::strerror(EISDIR);
    return kNotPlainFileReason;
}

using Message = std::string (*)(const std::string &, const std::string &);

// Opens a plain file, never blocking on anything else: the name is looked
// at first for a clear reason, and the open itself neither waits on a pipe
// nor follows a link where links are refused; what was opened is checked
// again, in case the name changed in between.
OpenFile openPlain(const std::string &path, int flags, Links links, Message message)
{
    struct stat info {};
    const int looked = links == Links::Refuse ? ::lstat(path.c_str(), &info)
                                              : ::stat(path.c_str(), &info);
    if (looked == 0) {
        if (const char *why = refusal(info))
            throw FileError(message(path, why));
    }
    flags |= O_CLOEXEC | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0);
    OpenFile file(::open(path.c_str(), flags, 0666));
    if (!file.valid())
        throw FileError(message(path, errno == ELOOP && links == Links::Refuse
                                          ? std::string(kSymbolicLinkReason)
                                          : reason(errno)));
    if (::fstat(fd(file), &info) != 0)
        throw FileError(message(path, reason(errno)));
    if (const char *why = refusal(info))
        throw FileError(message(path, why));
    // Reads and writes of a plain file wait as usual.
    ::fcntl(fd(file), F_SETFL, ::fcntl(fd(file), F_GETFL) & ~O_NONBLOCK);
    return file;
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

// A name for the finished temporary file: short, whatever the target's
// name, so that a file named up to the system's limit can still be saved.
std::string temporaryName(const std::string &folder)
{
    static thread_local std::mt19937 random{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + "/.torvane-";
    for (int i = 0; i < 8; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// The replacement's content, written where it cannot be seen until it is
// complete: an unnamed file in the target's folder, given a name only when
// all is written. Where the file system has no unnamed files, a named
// temporary takes its place (and is what a killed save leaves behind).
class Replacement {
public:
    explicit Replacement(const std::string &folder) : m_folder(folder)
    {
        m_file = OpenFile(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        m_error = errno;
        if (m_file.valid() || (m_error != EOPNOTSUPP && m_error != EISDIR && m_error != EINVAL))
            return;
        for (int attempt = 0; attempt < 100 && !m_file.valid(); ++attempt) {
            m_name = temporaryName(folder);
            m_file = OpenFile(::open(m_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            m_error = errno;
            if (!m_file.valid() && m_error != EEXIST)
                break;
        }
        if (!m_file.valid())
            m_name.clear();
    }
    ~Replacement()
    {
        if (!m_name.empty())
            ::unlink(m_name.c_str());
    }
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;

    bool valid() const { return m_file.valid(); }
    // Why it could not be made.
    int error() const { return m_error; }
    int descriptor() const { return fd(m_file); }

    // Writes it all out and gives it a name; false with errno set on failure.
    bool complete()
    {
        if (::fsync(descriptor()) != 0)
            return false;
        if (m_name.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(descriptor());
            for (int attempt = 0; attempt < 100 && m_name.empty(); ++attempt) {
                std::string name = temporaryName(m_folder);
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                    (errno == ENOENT &&
                     ::linkat(descriptor(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0))
                    m_name = std::move(name);
                else if (errno != EEXIST)
                    return false;
            }
            if (m_name.empty())
                return false;
        }
        return closeNow(m_file) == 0;
    }

    // Puts the named replacement in the target's place.
    bool moveTo(const std::string &target)
    {
        if (::rename(m_name.c_str(), target.c_str()) != 0)
            return false;
        m_name.clear();
        return true;
    }

private:
    std::string m_folder;
    std::string m_name; // empty while the file has no name
    OpenFile m_file;
    int m_error = 0;
};

void writeInPlace(OpenFile &file, std::string_view text)
{
    if (::ftruncate(fd(file), 0) != 0 || !writeAll(fd(file), text) || closeNow(file) != 0)
        throw FileError(kWriteError);
}

} // namespace

OpenFile openForReading(const std::string &path, Links links)
{
    OpenFile file = openPlain(path, O_RDONLY, links, openError);
    if (!lockWithoutWaiting(fd(file), Lock::Shared))
        throw FileError(openError(path, lockReason(errno)));
    return file;
}

std::string readText(const OpenFile &file, const std::string &path)
{
    struct stat info {};
    std::string bytes;
    if (::fstat(fd(file), &info) == 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd(file), buffer, sizeof buffer);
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

OpenFile openForWriting(const std::string &path, Links links)
{
    // Not O_TRUNC: emptying the file before holding its lock would cut a
    // running writer's output and leave a run of NUL bytes behind it.
    return openPlain(path, O_WRONLY | O_CREAT, links, createError);
}

void saveText(const std::string &path, std::string_view text, Links links)
{
    OpenFile file = openForWriting(path, links);
    if (!lockWithoutWaiting(fd(file), Lock::Exclusive))
        throw FileError(createError(path, lockReason(errno)));
    writeInPlace(file, text);
}

void replaceText(const std::string &path, std::string_view text)
{
    const std::string target = resolved(path);
    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;

    // Opening the file for writing is what tells whether the user may write
    // it; holding its locks keeps every other reader and writer out while
    // its replacement is written.
    OpenFile current;
    if (exists) {
        current = openPlain(target, O_WRONLY, Links::Follow, createError);
        if (!lockWithoutWaiting(fd(current), Lock::Exclusive))
            throw FileError(createError(path, lockReason(errno)));
        if (::fstat(fd(current), &info) != 0)
            throw FileError(createError(path, reason(errno)));
    }

    // A replacement would leave other links with the old text.
    if (exists && info.st_nlink > 1) {
        writeInPlace(current, text);
        return;
    }
    Replacement replacement(folderOf(target));
    if (!replacement.valid()) {
        // A folder the user may not write: the file can only be written
        // where it is.
        if (exists) {
            writeInPlace(current, text);
            return;
        }
        throw FileError(createError(path, reason(replacement.error())));
    }
    if (exists) {
        // The file stays whose it was; where the user cannot give it back
        // to its owner, only writing in place keeps it so.
        if (::fchown(replacement.descriptor(), info.st_uid, info.st_gid) != 0) {
            writeInPlace(current, text);
            return;
        }
        if (::fchmod(replacement.descriptor(), info.st_mode & 07777) != 0)
            throw FileError(createError(path, reason(errno)));
    }
    if (!writeAll(replacement.descriptor(), text) || !replacement.complete())
        throw FileError(kWriteError);
    if (!replacement.moveTo(target))
        throw FileError(createError(path, reason(errno)));
}

std::optional<Stamp> stampOf(const std::string &path, Links links) noexcept
{
    struct stat info {};
    const int looked = links == Links::Refuse ? ::lstat(path.c_str(), &info)
                                              : ::stat(path.c_str(), &info);
    if (looked != 0)
        return std::nullopt;
    const auto nanoseconds = [](const timespec &t) {
        return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return Stamp{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::uint64_t(info.st_size),
                 nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

bool removeUnlessInUse(const std::string &path) noexcept
{
    // Listings hold their output with flock for as long as they write.
    const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat info {};
    if (file.valid() && ::fstat(fd(file), &info) == 0 && S_ISREG(info.st_mode) &&
        ::flock(fd(file), LOCK_EX | LOCK_NB) != 0)
        return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string currentFolder()
{
    std::string folder(PATH_MAX, '\0');
    if (::getcwd(folder.data(), folder.size())) {
        folder.resize(std::strlen(folder.c_str()));
        return folder;
    }
    // Deleted while the program runs: the system still knows its name.
    const ssize_t length = ::readlink("/proc/self/cwd", folder.data(), folder.size());
    if (length <= 0)
        return ".";
    folder.resize(std::size_t(length));
    const std::string_view deleted = " (deleted)";
    if (folder.size() > deleted.size() &&
        folder.compare(folder.size() - deleted.size(), deleted.size(), deleted) == 0)
        folder.resize(folder.size() - deleted.size());
    return folder;
}

} // namespace files
