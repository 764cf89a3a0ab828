// Linux keeps no sharing modes, so the rule that a writer shuts readers out
// is kept with advisory locks: a load takes shared locks, a save exclusive
// ones, neither waits, and a file is only ever truncated by whoever holds
// its exclusive lock. Both kinds of lock are taken, flock and a record lock
// over the whole file, since other programs use one or the other. The
// script's listings take the same exclusive flock for as long as they write.
#include "textfile.h"

#include "savenames.h"
#include "savesteps.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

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

// Writes all of text into the file from the offset given (its start unless
// told), whatever the file's own position.
bool writeAll(int descriptor, std::string_view text, off_t at = 0)
{
    while (!text.empty()) {
        const ssize_t written = ::pwrite(descriptor, text.data(), text.size(), at);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(std::size_t(written));
        at += written;
    }
    return true;
}

// Why a name cannot be used as a text file, or nothing when it can.
const char *refusal(const struct stat &info, Links links)
{
    if (S_ISREG(info.st_mode))
        return links == Links::Refuse && info.st_nlink > 1 ? kHardLinkReason : nullptr;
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
        if (const char *why = refusal(info, links))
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
    if (const char *why = refusal(info, links))
        throw FileError(message(path, why));
    // Reads and writes of a plain file wait as usual.
    ::fcntl(fd(file), F_SETFL, ::fcntl(fd(file), F_GETFL) & ~O_NONBLOCK);
    return file;
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path finally names, following symbolic links one by one, so
// that a save replaces the file behind a link rather than the link itself,
// and makes it where the link points at a file that is missing.
std::string resolved(std::string path)
{
    // As many links as the system itself follows; beyond, the open says why.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0)
            return path;
        target.resize(std::size_t(length));
        path = target.front() == '/' ? target : folderOf(path) + "/" + target;
    }
    return path;
}

Stamp stampFrom(const struct statx &info)
{
    const auto nanoseconds = [](const statx_timestamp &t) {
        return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return Stamp{std::uint64_t(::makedev(info.stx_dev_major, info.stx_dev_minor)), info.stx_ino,
                 info.stx_size, nanoseconds(info.stx_mtime), nanoseconds(info.stx_ctime)};
}

// A stamp as the file system has it now: network and FUSE file systems are
// asked again rather than answering from what the kernel kept (a FUSE file
// system may keep one node per name, each with the times it last heard of).
std::optional<Stamp> stampAt(int folder, const char *name, int flags) noexcept
{
    struct statx info {};
    const unsigned wanted = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
    if (::statx(folder, name, flags | AT_STATX_FORCE_SYNC, wanted, &info) != 0)
        return std::nullopt;
    return stampFrom(info);
}


// Removes what killed saves left in folder: temporaries whose names prove
// them the program's own (savenames.h), that belong to the user and that no
// save holds; a save keeps its temporary locked for as long as it works on
// it. A file with another name besides loses only this one.
void removeLeftovers(const std::string &folder)
{
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing)
        return;
    while (const dirent *entry = ::readdir(listing.get())) {
        if (!savenames::isTemporary(entry->d_name))
            continue;
        const std::string name = folder + "/" + entry->d_name;
        const OpenFile file(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (file.valid() && ::fstat(fd(file), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid() && savenames::proves(entry->d_name, info.st_ino) &&
            ::flock(fd(file), LOCK_EX | LOCK_NB) == 0)
            ::unlink(name.c_str());
    }
}

// Renames a file unless the new name is taken (errno EEXIST): in one step
// where the file system can, else after looking, for a name nobody else
// makes.
bool renameUnlessTaken(const std::string &from, const std::string &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Gives a finished file a name that someone else may be making at the same
// time, only while it is free (errno EEXIST when it is taken): a rename that
// replaces nothing, else a second name and then the first one gone; only a
// file system without either gets the rename after looking.
bool nameIfFree(const std::string &from, const std::string &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    return errno != EEXIST && renameUnlessTaken(from, to);
}

// Copies everything from one file into another, from their starts; the
// bytes copied, or nothing.
std::optional<off_t> copyEverything(int from, int to)
{
    off_t in = 0;
    off_t out = 0;
    while (true) {
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, 1 << 30, 0);
        if (copied == 0)
            return out;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return std::nullopt;
        break;
    }
    // File systems that cannot copy between themselves: by hand.
    char buffer[65536];
    while (true) {
        const ssize_t got = ::pread(from, buffer, sizeof buffer, in);
        if (got == 0)
            return out;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (!writeAll(to, std::string_view(buffer, std::size_t(got)), out))
            return std::nullopt;
        in += got;
        out += got;
    }
}

// Empties the file and writes text, the relay file's save.
void overwrite(OpenFile &file, const std::string &path, std::string_view text)
{
    if (::ftruncate(fd(file), 0) != 0 || !writeAll(fd(file), text) || closeNow(file) != 0)
        throw FileError(createError(path, reason(errno)));
}


} // namespace

namespace savesteps {

const std::string_view kSeparators = "/";

std::string target(const std::string &path) { return resolved(path); }

std::string lastReason() { return reason(errno); }

bool nameWasTaken() { return errno == EEXIST; }

std::string readAll(const OpenFile &file, const std::string &path)
{
    struct stat info {};
    std::string bytes;
    if (::fstat(fd(file), &info) == 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t got = ::pread(fd(file), buffer, sizeof buffer, off_t(bytes.size()));
        if (got == 0)
            return bytes;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(openError(path, reason(errno)));
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<bool> hasOtherNames(const OpenFile &file)
{
    struct stat info {};
    if (::fstat(fd(file), &info) != 0)
        return std::nullopt;
    return info.st_nlink > 1;
}

std::optional<std::uint64_t> sizeOf(const OpenFile &file)
{
    struct stat info {};
    if (::fstat(fd(file), &info) != 0)
        return std::nullopt;
    return std::uint64_t(info.st_size);
}

bool reserve(const OpenFile &file, std::uint64_t size)
{
    return ::fallocate(fd(file), FALLOC_FL_KEEP_SIZE, 0, off_t(size)) == 0 || errno == EOPNOTSUPP ||
           errno == ENOSYS;
}

bool readEach(const OpenFile &file, const std::function<void(std::string_view)> &take)
{
    std::vector<char> buffer(1 << 20);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd(file), buffer.data(), buffer.size(), at);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        take(std::string_view(buffer.data(), std::size_t(got)));
        at += got;
    }
}

bool writeWhole(const OpenFile &file, const Pieces &text)
{
    off_t at = 0;
    for (const std::string_view piece : text) {
        if (!writeAll(fd(file), piece, at))
            return false;
        at += off_t(piece.size());
    }
    return ::ftruncate(fd(file), at) == 0 && ::fsync(fd(file)) == 0;
}

bool copyAll(const OpenFile &from, const OpenFile &to)
{
    const std::optional<off_t> copied = copyEverything(fd(from), fd(to));
    return copied && ::ftruncate(fd(to), *copied) == 0 && ::fsync(fd(to)) == 0;
}

bool closeNow(OpenFile &file) { return files::closeNow(file) == 0; }

OpenFile openToRead(const std::string &path)
{
    return OpenFile(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

void removeName(const std::string &path) noexcept { ::unlink(path.c_str()); }

bool stillNames(const std::string &target, const OpenFile &held)
{
    struct stat found {};
    struct stat now {};
    return ::fstat(fd(held), &found) == 0 && ::stat(target.c_str(), &now) == 0 && now.st_dev == found.st_dev &&
           now.st_ino == found.st_ino;
}

std::string homeFolder()
{
    const char *home = std::getenv("HOME");
    return home ? home : "";
}

std::string temporaryFolder()
{
    const char *temporary = std::getenv("TMPDIR");
    return temporary && *temporary ? temporary : "/tmp";
}

bool samePlace(const std::string &a, const std::string &b) { return a == b; }

// Unnamed (O_TMPFILE) where the file system can, else made under a name of
// its own that proves it the program's, before anything is written into
// it. Either way it stays locked while it is worked on.
struct NewFile::Impl {
    std::string folder;
    std::string name; // empty while the file has no name of its own
    OpenFile file;
    int error = 0;

    // Made under a random name, then at once, still locked and before
    // anything is written into it, renamed to the one its inode proves. A
    // rename, not a second name: a FUSE file system may give each name a
    // node of its own, whose sizes and times then lag behind the writes.
    void makeNamed(mode_t mode)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string first = savenames::temporary(folder, '/');
            OpenFile made(::open(first.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            error = errno;
            if (!made.valid()) {
                if (error == EEXIST)
                    continue;
                return;
            }
            ::flock(fd(made), LOCK_EX | LOCK_NB);
            struct stat info {};
            if (::fstat(fd(made), &info) == 0) {
                const std::string proven = savenames::proven(folder, '/', info.st_ino);
                if (renameUnlessTaken(first, proven)) {
                    name = proven;
                    file = std::move(made);
                    return;
                }
            }
            error = errno;
            ::unlink(first.c_str());
            // Only a file that merely looks like this one's proven name
            // stands in the way: another inode, another name.
            if (error != EEXIST)
                return;
        }
    }

    bool linkUnnamed(const std::string &to)
    {
        const std::string self = "/proc/self/fd/" + std::to_string(fd(file));
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        return errno == ENOENT && ::linkat(fd(file), "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0;
    }
};

NewFile::NewFile(const std::string &folder, Kind kind) : m(std::make_unique<Impl>())
{
    m->folder = folder;
    removeLeftovers(folder);
    const mode_t mode = kind == Kind::Copy ? 0600 : 0666;
    m->file = OpenFile(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    m->error = errno;
    if (!m->file.valid() && (m->error == EOPNOTSUPP || m->error == EISDIR || m->error == EINVAL))
        m->makeNamed(mode);
    if (m->file.valid())
        ::flock(fd(m->file), LOCK_EX | LOCK_NB);
}

NewFile::~NewFile()
{
    if (!m->name.empty())
        ::unlink(m->name.c_str());
}

bool NewFile::valid() const { return m->file.valid(); }
std::string NewFile::reason() const { return files::reason(m->error); }
const OpenFile &NewFile::file() const { return m->file; }

bool NewFile::takeOwnerOf(const OpenFile &held)
{
    struct stat info {};
    return ::fstat(fd(held), &info) == 0 && ::fchown(fd(m->file), info.st_uid, info.st_gid) == 0 &&
           ::fchmod(fd(m->file), info.st_mode & 07777) == 0;
}

std::optional<Stamp> NewFile::nameAs(const std::string &name)
{
    if (::fsync(fd(m->file)) != 0)
        return std::nullopt;
    if (m->name.empty() ? !m->linkUnnamed(name) : !nameIfFree(m->name, name))
        return std::nullopt;
    m->name.clear();
    // Taken after the naming, which changes the inode too; a file that
    // cannot be closed cleanly keeps no name.
    const std::optional<Stamp> stamp = stampOf(m->file);
    if (!stamp || files::closeNow(m->file) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        errno = error;
        return std::nullopt;
    }
    return stamp;
}

bool NewFile::finish()
{
    if (::fsync(fd(m->file)) != 0)
        return false;
    if (!m->name.empty())
        return true;
    // A name of its own, as it needs one to take another file's place.
    struct stat info {};
    if (::fstat(fd(m->file), &info) != 0)
        return false;
    const std::string proven = savenames::proven(m->folder, '/', info.st_ino);
    if (!m->linkUnnamed(proven))
        return false;
    m->name = proven;
    return true;
}

std::optional<Stamp> NewFile::replace(const std::string &target, const std::string &path, OpenFile &)
{
    if (::rename(m->name.c_str(), target.c_str()) != 0)
        return std::nullopt;
    m->name.clear();
    // Taken after the rename, which changes the inode too.
    const std::optional<Stamp> stamp = stampOf(m->file);
    if (files::closeNow(m->file) != 0 || !stamp)
        throw FileError(createError(path, files::reason(errno)));
    return stamp;
}

bool NewFile::supersede(const std::string &target)
{
    if (!finish() || ::rename(m->name.c_str(), target.c_str()) != 0)
        return false;
    m->name.clear();
    // The new name reaches the disk with its folder, so that after a power
    // cut the folder holds the new content or the previous one.
    const OpenFile folder(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(fd(folder));
    return files::closeNow(m->file) == 0;
}

// The file a save writes over, opened for reading and writing and locked,
// so that nobody changes it until the save is done; an invalid file when
// there is none. Reading it is for the copy an in-place save keeps.
OpenFile hold(const std::string &target, const std::string &path)
{
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0 && errno == ENOENT)
        return {};
    OpenFile file;
    try {
        file = openPlain(target, O_RDWR, Links::Follow, createError);
    } catch (const FileError &error) {
        // Gone in between: as missing.
        if (::stat(target.c_str(), &info) != 0 && errno == ENOENT)
            return {};
        throw SaveFailed(error.what(), std::nullopt);
    }
    if (!lockWithoutWaiting(fd(file), Lock::Exclusive))
        throw SaveFailed(createError(path, lockReason(errno)), std::nullopt);
    return file;
}


} // namespace savesteps

OpenFile openForReading(const std::string &path, Links links)
{
    OpenFile file = openPlain(path, O_RDONLY, links, openError);
    if (!lockWithoutWaiting(fd(file), Lock::Shared))
        throw FileError(openError(path, lockReason(errno)));
    return file;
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
    overwrite(file, path, text);
}

std::optional<Stamp> stampOf(const std::string &path, Links links) noexcept
{
    return stampAt(AT_FDCWD, path.c_str(), links == Links::Refuse ? AT_SYMLINK_NOFOLLOW : 0);
}

std::optional<Stamp> stampOf(const OpenFile &file) noexcept
{
    return stampAt(fd(file), "", AT_EMPTY_PATH);
}

bool removeUnlessInUse(const std::string &path) noexcept
{
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0)
        return errno == ENOENT;
    if (!S_ISREG(named.st_mode) || named.st_nlink != 1)
        return false;
    // Listings hold their output with flock for as long as they write.
    const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat info {};
    if (!file.valid() || ::fstat(fd(file), &info) != 0 || info.st_ino != named.st_ino ||
        info.st_dev != named.st_dev || ::flock(fd(file), LOCK_EX | LOCK_NB) != 0)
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
