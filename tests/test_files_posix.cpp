// Whole text files on Linux: the flock sharing rules, the exact error
// messages, and saves that never leave a file short.
#include "filetests.h"
#include "filesizelimit_posix.h"
#include "ordinaryuser.h"
#include "savenames.h"
#include "testsupport.h"
#include "textfile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Another process's lock, taken through an open file of its own.
class HeldLock {
public:
    HeldLock(const std::string &path, int operation)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd < 0 || ::flock(m_fd, operation) != 0)
            throw std::runtime_error("cannot lock " + path);
    }
    ~HeldLock() { ::close(m_fd); }
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;

private:
    int m_fd;
};

std::string messageOf(const std::function<void()> &action)
{
    return testsupport::messageOf<files::FileError>(action);
}

TEST(TextFile, WriterLockMakesLoadAndSaveFailAndKeepsTheContent)
{
    TempDir dir;
    const std::string path = dir.file("output.txt");
    writeFile(path, "listing still being written");
    const HeldLock writer(path, LOCK_EX);

    EXPECT_EQ(messageOf([&] { files::loadText(path); }),
              "Cannot open file \"" + path + "\". " + files::kInUseReason);
    EXPECT_EQ(messageOf([&] { files::saveText(path, ""); }),
              "Cannot create file \"" + path + "\". " + files::kInUseReason);
    EXPECT_EQ(messageOf([&] { files::replaceText(path, ""); }),
              "Cannot create file \"" + path + "\". " + files::kInUseReason);
    EXPECT_EQ(readFile(path), "listing still being written");
}

TEST(TextFile, ReadersShareButKeepWritersOut)
{
    TempDir dir;
    const std::string path = dir.file("list.txt");
    writeFile(path, "shared");
    const HeldLock reader(path, LOCK_SH);
    EXPECT_EQ(files::loadText(path), "shared");
    EXPECT_THROW(files::saveText(path, "x"), files::FileError);
    EXPECT_EQ(readFile(path), "shared");
}

struct ErrorCase {
    const char *name;
    std::function<void(const TempDir &)> action;
    std::function<std::string(const TempDir &)> expected;
};

std::ostream &operator<<(std::ostream &out, const ErrorCase &c) { return out << c.name; }

class ErrorMessages : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorMessages, AreExact)
{
    TempDir dir;
    EXPECT_EQ(messageOf([&] { GetParam().action(dir); }), GetParam().expected(dir));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorMessages,
    testing::Values(
        ErrorCase{"MissingFile",
                  [](const TempDir &d) { files::loadText(d.file("missing.txt")); },
                  [](const TempDir &d) {
                      return "Cannot open file \"" + d.file("missing.txt") +
                             "\". No such file or directory";
                  }},
        ErrorCase{"Folder",
                  [](const TempDir &d) { files::loadText(d.path().string()); },
                  [](const TempDir &d) {
                      return "Cannot open file \"" + d.path().string() + "\". Is a directory";
                  }},
        ErrorCase{"SaveIntoMissingFolder",
                  [](const TempDir &d) { files::saveText(d.file("none/a.txt"), "x"); },
                  [](const TempDir &d) {
                      return "Cannot create file \"" + d.file("none/a.txt") +
                             "\". No such file or directory";
                  }},
        ErrorCase{"ReplaceIntoMissingFolder",
                  [](const TempDir &d) { files::replaceText(d.file("none/a.txt"), "x"); },
                  [](const TempDir &d) {
                      return "Cannot create file \"" + d.file("none/a.txt") +
                             "\". No such file or directory";
                  }},
        // Even root may not create files in /sys.
        ErrorCase{"SaveIntoFolderWithoutWritePermission",
                  [](const TempDir &) { files::saveText("/sys/torvane-gui-test.txt", "x"); },
                  [](const TempDir &) {
                      return std::string("Cannot create file \"/sys/torvane-gui-test.txt\". "
                                         "Permission denied");
                  }},
        ErrorCase{"ReplaceIntoFolderWithoutWritePermission",
                  [](const TempDir &) { files::replaceText("/sys/torvane-gui-test.txt", "x"); },
                  [](const TempDir &) {
                      return std::string("Cannot create file \"/sys/torvane-gui-test.txt\". "
                                         "Permission denied");
                  }},
        ErrorCase{"RelativePathShownInFull",
                  [](const TempDir &d) {
                      const ScopedCurrentDir cwd(d.path());
                      files::loadText("./sub/../missing.txt");
                  },
                  [](const TempDir &d) {
                      return "Cannot open file \"" + d.file("missing.txt") +
                             "\". No such file or directory";
                  }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextFile, ReadOnlyFileSystemIsReported)
{
    TempDir dir;
    const std::string mountPoint = dir.file("ro");
    fs::create_directory(mountPoint);
    writeFile(dir.file("ro/list.txt"), "kept");
    if (::mount(mountPoint.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "cannot make a read-only bind mount here";
    const auto unmount = [&] { ::umount(mountPoint.c_str()); };

    const std::string path = dir.file("ro/list.txt");
    EXPECT_EQ(messageOf([&] { files::replaceText(path, "new"); }),
              "Cannot create file \"" + path + "\". Read-only file system");
    EXPECT_EQ(messageOf([&] { files::saveText(path, "new"); }),
              "Cannot create file \"" + path + "\". Read-only file system");
    EXPECT_EQ(files::loadText(path), "kept");
    unmount();
}

TEST(TextFile, SaveFailingPartWayLeavesThePreviousContentIntact)
{
    TempDir dir;
    const std::string path = dir.file("list.txt");
    const std::string previous = "the list as it was\n";
    writeFile(path, previous);
    {
        const FileSizeLimit limit(4096);
        EXPECT_EQ(messageOf([&] { files::replaceText(path, std::string(100000, 'x')); }),
                  "Stream write error. File too large. O arquivo \"" + path + "\" não foi alterado.");
    }
    EXPECT_EQ(readFile(path), previous);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "the temporary file was left behind";
}

TEST(TextFile, ReplaceKeepsPermissionsAndLinks)
{
    TempDir dir;
    const std::string target = dir.file("list.txt");
    writeFile(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("list.txt", dir.path() / "link.txt");

    files::replaceText(dir.file("link.txt"), "new");

    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(TextFile, NewFileGetsTheUsualPermissions)
{
    TempDir dir;
    const mode_t previous = ::umask(022);
    files::replaceText(dir.file("new.txt"), "x");
    ::umask(previous);
    EXPECT_EQ(fs::status(dir.file("new.txt")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

// --- The relay file's odd states --------------------------------------------

struct OddState {
    const char *name;
    // Puts something odd where the relay file is named.
    std::function<void(const TempDir &, const std::string &relay)> make;
    const char *reason;
};

std::ostream &operator<<(std::ostream &out, const OddState &c) { return out << c.name; }

class RelayOddStates : public testing::TestWithParam<OddState> {};

// Every open of the relay file refuses the odd thing at once, with a clear
// reason, and leaves what a link points at as it was.
TEST_P(RelayOddStates, AreRefusedAtOnceAndTouchNothing)
{
    TempDir dir;
    const std::string relay = dir.file("output.txt");
    writeFile(dir.file("notes"), "my notes\n");
    GetParam().make(dir, relay);
    const std::string reason = GetParam().reason;

    EXPECT_EQ(messageOf([&] { files::loadText(relay, files::Links::Refuse); }),
              "Cannot open file \"" + relay + "\". " + reason);
    EXPECT_EQ(messageOf([&] { files::saveText(relay, "", files::Links::Refuse); }),
              "Cannot create file \"" + relay + "\". " + reason);
    EXPECT_EQ(messageOf([&] { files::openForWriting(relay, files::Links::Refuse); }),
              "Cannot create file \"" + relay + "\". " + reason);
    EXPECT_EQ(readFile(dir.file("notes")), "my notes\n");
    EXPECT_FALSE(fs::exists(dir.file("elsewhere")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RelayOddStates,
    testing::Values(
        OddState{"SymlinkToAFile",
                 [](const TempDir &d, const std::string &r) { fs::create_symlink(d.file("notes"), r); },
                 files::kSymbolicLinkReason},
        OddState{"DanglingSymlink",
                 [](const TempDir &d, const std::string &r) { fs::create_symlink(d.file("elsewhere"), r); },
                 files::kSymbolicLinkReason},
        OddState{"Fifo", [](const TempDir &, const std::string &r) { ::mkfifo(r.c_str(), 0644); },
                 files::kNotPlainFileReason},
        OddState{"Folder", [](const TempDir &, const std::string &r) { fs::create_directory(r); },
                 "Is a directory"},
        // Emptying it would empty the user's file under its other name.
        OddState{"HardLink",
                 [](const TempDir &d, const std::string &r) { fs::create_hard_link(d.file("notes"), r); },
                 files::kHardLinkReason}),
    [](const auto &info) { return std::string(info.param.name); });

// The viewer's file may be reached through a link, but a pipe is refused as
// well: opening it would wait for a writer for good.
TEST(TextFile, ViewerRefusesAPipeWithoutWaiting)
{
    TempDir dir;
    const std::string pipe = dir.file("list.txt");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::string reason = std::string("\". ") + files::kNotPlainFileReason;
    EXPECT_EQ(messageOf([&] { files::loadText(pipe); }), "Cannot open file \"" + pipe + reason);
    EXPECT_EQ(messageOf([&] { files::replaceText(pipe, "x"); }), "Cannot create file \"" + pipe + reason);
}

// A listing that still writes keeps its file.
TEST(TextFile, RemoveLeavesAFileThatAListingStillWrites)
{
    TempDir dir;
    const std::string relay = dir.file("output.txt");
    writeFile(relay, "half a listing");
    {
        const HeldLock listing(relay, LOCK_EX);
        EXPECT_FALSE(files::removeUnlessInUse(relay));
        EXPECT_EQ(readFile(relay), "half a listing");
    }
    EXPECT_TRUE(files::removeUnlessInUse(relay));
    EXPECT_FALSE(fs::exists(relay));
}

// Only a plain file of one name, which the program could have used as its
// relay file, is deleted; whatever else carries the name is left alone.
TEST_P(RelayOddStates, AreNotDeletedAtClose)
{
    TempDir dir;
    const std::string relay = dir.file("output.txt");
    writeFile(dir.file("notes"), "my notes\n");
    GetParam().make(dir, relay);
    const fs::file_status before = fs::symlink_status(relay);

    EXPECT_FALSE(files::removeUnlessInUse(relay));
    EXPECT_EQ(fs::symlink_status(relay).type(), before.type());
    EXPECT_EQ(readFile(dir.file("notes")), "my notes\n");
}

TEST(TextFile, DeviceNamedLikeTheRelayIsNotDeleted)
{
    TempDir dir;
    const std::string relay = dir.file("output.txt");
    if (::mknod(relay.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here";
    EXPECT_FALSE(files::removeUnlessInUse(relay));
    EXPECT_TRUE(fs::is_character_file(relay));
}

// Messages name a working directory deleted while the program runs by its
// full path, not ".".
TEST(TextFile, DeletedWorkingDirectoryIsStillNamed)
{
    TempDir dir;
    const std::string gone = dir.file("gone");
    fs::create_directory(gone);
    const ScopedCurrentDir cwd(gone);
    fs::remove(gone);
    EXPECT_EQ(files::currentFolder(), gone);
    EXPECT_EQ(files::fullPath("output.txt"), gone + "/output.txt");
    EXPECT_EQ(messageOf([&] { files::saveText("output.txt", "", files::Links::Refuse); }),
              "Cannot create file \"" + gone + "/output.txt\". No such file or directory");
}

// --- The viewer's save, as an ordinary user ---------------------------------

// What a save must keep: the file's content, mode, owner and links, and the
// names in its folder.
struct FileState {
    std::string content;
    mode_t mode = 0;
    uid_t owner = 0;
    nlink_t links = 0;
    ino_t inode = 0;
    std::set<std::string> folder;
};

FileState stateOf(const TempDir &dir, const std::string &path)
{
    FileState state;
    state.content = readFile(path);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        state.mode = info.st_mode & 07777;
        state.owner = info.st_uid;
        state.links = info.st_nlink;
        state.inode = info.st_ino;
    }
    state.folder = namesIn(dir.path());
    return state;
}

void giveToOrdinaryUser(const std::string &path)
{
    if (ordinaryuser::isRoot() && ::chown(path.c_str(), ordinaryuser::uid(), ordinaryuser::gid()) != 0)
        throw std::runtime_error("cannot chown " + path);
}

// A lock of the kind another program may hold, from a process of its own.
class OtherProcessLock {
public:
    enum class Kind { Flock, Lockf, FcntlRead };
    OtherProcessLock(const std::string &path, Kind kind)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0)
            throw std::runtime_error("no pipe");
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(m_release[1]);
            const int fd = ::open(path.c_str(), O_RDWR);
            bool locked = false;
            if (kind == Kind::Flock) {
                locked = ::flock(fd, LOCK_EX) == 0;
            } else if (kind == Kind::Lockf) {
                locked = ::lockf(fd, F_LOCK, 0) == 0;
            } else {
                struct flock record {};
                record.l_type = F_RDLCK;
                record.l_whence = SEEK_SET;
                locked = ::fcntl(fd, F_SETLK, &record) == 0;
            }
            const char answer = locked ? 'y' : 'n';
            (void)::write(ready[1], &answer, 1);
            char wait;
            (void)::read(m_release[0], &wait, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        char answer = 'n';
        (void)::read(ready[0], &answer, 1);
        ::close(ready[0]);
        if (answer != 'y')
            throw std::runtime_error("cannot lock " + path);
    }
    ~OtherProcessLock()
    {
        ::close(m_release[1]);
        ::close(m_release[0]);
        ::waitpid(m_child, nullptr, 0);
    }
    OtherProcessLock(const OtherProcessLock &) = delete;
    OtherProcessLock &operator=(const OtherProcessLock &) = delete;

private:
    pid_t m_child = -1;
    int m_release[2] = {-1, -1};
};

struct SaveCase {
    const char *name;
    bool needsRoot; // to set up a file of another owner
    // Prepares the folder (the ordinary user's) and returns the path to save.
    std::function<std::string(const TempDir &)> prepare;
    // Held while the save runs.
    std::function<std::unique_ptr<OtherProcessLock>(const std::string &)> hold;
    // The message, or "" when the save succeeds.
    std::function<std::string(const std::string &path)> refusal;
    // What the save keeps of the file besides its new content.
    bool keepsInode;
};

std::ostream &operator<<(std::ostream &out, const SaveCase &c) { return out << c.name; }

class ViewerSave : public testing::TestWithParam<SaveCase> {};

TEST_P(ViewerSave, RespectsWhatProtectsTheFile)
{
    const SaveCase &c = GetParam();
    if (c.needsRoot && !ordinaryuser::isRoot())
        GTEST_SKIP() << "a file of another owner needs root to set up";
    TempDir dir;
    giveToOrdinaryUser(dir.path().string());
    const std::string path = c.prepare(dir);
    const FileState before = stateOf(dir, path);
    const auto held = c.hold ? c.hold(path) : nullptr;

    const std::string message = ordinaryuser::run([&] {
        return messageOf([&] { files::replaceText(path, "new text\n"); });
    });

    const FileState after = stateOf(dir, path);
    const std::string refusal = c.refusal ? c.refusal(path) : std::string();
    if (!refusal.empty()) {
        EXPECT_EQ(message, refusal);
        EXPECT_EQ(after.content, before.content);
        EXPECT_EQ(after.inode, before.inode);
    } else {
        EXPECT_EQ(message, "no error");
        EXPECT_EQ(after.content, "new text\n");
        if (c.keepsInode)
            EXPECT_EQ(after.inode, before.inode);
    }
    if (before.links > 0) {
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.owner, before.owner);
        EXPECT_EQ(after.links, before.links);
    }
    std::set<std::string> expectedNames = before.folder;
    expectedNames.insert(fs::path(path).filename().string());
    EXPECT_EQ(after.folder, expectedNames) << "a temporary file was left behind";
}

std::string inUse(const std::string &path)
{
    return "Cannot create file \"" + path + "\". " + files::kInUseReason;
}

std::string ordinaryFile(const TempDir &d, const std::string &name, mode_t mode)
{
    const std::string path = d.file(name);
    writeFile(path, "old text\n");
    ::chmod(path.c_str(), mode);
    giveToOrdinaryUser(path);
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ViewerSave,
    testing::Values(
        SaveCase{"OrdinaryFileIsReplacedAndKeepsItsMode", false,
                 [](const TempDir &d) { return ordinaryFile(d, "list.txt", 0640); }, nullptr,
                 nullptr, false},
        SaveCase{"ReadOnlyFileIsRefused", false,
                 [](const TempDir &d) { return ordinaryFile(d, "list.txt", 0444); }, nullptr,
                 [](const std::string &p) { return "Cannot create file \"" + p + "\". Permission denied"; },
                 true},
        SaveCase{"HardLinkedFileIsWrittenInPlace", false,
                 [](const TempDir &d) {
                     const std::string path = ordinaryFile(d, "list.txt", 0644);
                     fs::create_hard_link(path, d.file("other name.txt"));
                     return path;
                 },
                 nullptr, nullptr, true},
        SaveCase{"FileOfAnotherOwnerStaysTheirs", true,
                 [](const TempDir &d) {
                     const std::string path = d.file("list.txt");
                     writeFile(path, "old text\n");
                     ::chmod(path.c_str(), 0666);
                     return path;
                 },
                 nullptr, nullptr, true},
        SaveCase{"FolderTheUserMayNotWriteIsWrittenInPlace", false,
                 [](const TempDir &d) {
                     const std::string path = ordinaryFile(d, "list.txt", 0644);
                     ::chmod(d.path().c_str(), 0555);
                     return path;
                 },
                 nullptr, nullptr, true},
        SaveCase{"FlockHolderMakesItFail", false,
                 [](const TempDir &d) { return ordinaryFile(d, "list.txt", 0666); },
                 [](const std::string &p) {
                     return std::make_unique<OtherProcessLock>(p, OtherProcessLock::Kind::Flock);
                 },
                 inUse, true},
        SaveCase{"LockfHolderMakesItFail", false,
                 [](const TempDir &d) { return ordinaryFile(d, "list.txt", 0666); },
                 [](const std::string &p) {
                     return std::make_unique<OtherProcessLock>(p, OtherProcessLock::Kind::Lockf);
                 },
                 inUse, true},
        SaveCase{"RecordReadLockHolderMakesItFail", false,
                 [](const TempDir &d) { return ordinaryFile(d, "list.txt", 0666); },
                 [](const std::string &p) {
                     return std::make_unique<OtherProcessLock>(p, OtherProcessLock::Kind::FcntlRead);
                 },
                 inUse, true},
        // The copy kept aside meanwhile takes a shortened name.
        SaveCase{"HardLinkedFileWithTheLongestName", false,
                 [](const TempDir &d) {
                     const std::string path = ordinaryFile(d, std::string(120, 'n') + "çã" +
                                                                  std::string(120, 'n') + ".txt", 0644);
                     fs::create_hard_link(path, d.file("other name.txt"));
                     return path;
                 },
                 nullptr, nullptr, true},
        SaveCase{"NewFileWithTheLongestName", false,
                 [](const TempDir &d) { return d.file(std::string(250, 'n') + ".txt"); }, nullptr,
                 nullptr, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A save killed in the middle leaves the old content and nothing else: the
// replacement has no name until it is complete.
TEST(TextFile, SaveKilledMidwayLeavesTheOldFileAndNothingElse)
{
    TempDir dir;
    const std::string path = dir.file("list.txt");
    writeFile(path, "the list as it was\n");
    const std::string big(256u << 20, 'x');

    const pid_t child = ::fork();
    if (child == 0) {
        files::replaceText(path, big);
        ::_exit(0);
    }
    // Kill it once it has written some of the replacement: an open file of
    // the child's, in this folder, that is not the list itself.
    const auto writing = [&] {
        const std::string fds = "/proc/" + std::to_string(child) + "/fd";
        DIR *folder = ::opendir(fds.c_str());
        if (!folder)
            return false;
        bool found = false;
        while (const dirent *entry = ::readdir(folder)) {
            struct stat info {};
            const std::string fd = fds + "/" + entry->d_name;
            char target[4096] = {};
            if (::readlink(fd.c_str(), target, sizeof target - 1) > 0 &&
                std::string(target).rfind(dir.path().string() + "/", 0) == 0 &&
                std::string(target).find("list.txt") == std::string::npos &&
                ::stat(fd.c_str(), &info) == 0 && info.st_size > 0)
                found = true;
        }
        ::closedir(folder);
        return found;
    };
    const bool caught = waitFor(writing);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(caught) << "never saw the save writing";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readFile(path), "the list as it was\n");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"list.txt"});
}


// --- In-place saves as safe as replacing ones --------------------------------

// A file system mounted for one test, gone with it.
class Mount {
public:
    // A small tmpfs: a disk that fills up.
    static std::unique_ptr<Mount> tmpfs(const std::string &at, const std::string &size)
    {
        fs::create_directories(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0777").c_str()) != 0)
            return nullptr;
        return std::unique_ptr<Mount>(new Mount(at, false));
    }
    // A FUSE file system over a folder of ours: one without unnamed files.
    static std::unique_ptr<Mount> fuse(const std::string &folder, const std::string &at)
    {
        fs::create_directories(at);
        const std::string command = "bindfs --no-allow-other '" + folder + "' '" + at + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            return nullptr;
        return std::unique_ptr<Mount>(new Mount(at, true));
    }
    ~Mount()
    {
        const std::string command = "fusermount -u '" + m_at + "' 2>/dev/null";
        if (m_fuse ? std::system(command.c_str()) != 0 : ::umount2(m_at.c_str(), MNT_DETACH) != 0)
            std::fprintf(stderr, "cannot unmount %s\n", m_at.c_str());
    }
    Mount(const Mount &) = delete;
    Mount &operator=(const Mount &) = delete;

private:
    Mount(std::string at, bool fuse) : m_at(std::move(at)), m_fuse(fuse) {}
    std::string m_at;
    bool m_fuse;
};

std::string linesOfText(int count)
{
    std::string text;
    for (int n = 1; n <= count; ++n)
        text += "line " + std::to_string(n) + " of the list the user keeps\n";
    return text;
}

// Takes all but about `room` bytes of the file system that holds folder.
void fillUp(const std::string &folder, std::size_t room)
{
    struct statvfs info {};
    ::statvfs(folder.c_str(), &info);
    const std::size_t free = std::size_t(info.f_bavail) * info.f_frsize;
    writeFile(folder + "/filler", std::string(free > room ? free - room : 0, 'f'));
}

struct FullDiskCase {
    const char *name;
    bool exists;     // false: a new file
    bool hardLinked; // written in place
    std::size_t room; // free bytes left beside the file
    std::size_t newSize;
    bool saved; // the copy of the old text kept elsewhere meanwhile
};

std::ostream &operator<<(std::ostream &out, const FullDiskCase &c) { return out << c.name; }

class FullDisk : public testing::TestWithParam<FullDiskCase> {};

// A disk too full for the new text refuses the save with the system's
// reason and leaves the old text where it was, under every name, and
// nothing else. Where only the copy of the old text kept meanwhile does
// not fit beside the file, it is kept in another place, and the save goes
// through.
TEST_P(FullDisk, KeepsTheOldTextOrSavesTheNew)
{
    const FullDiskCase &c = GetParam();
    TempDir dir;
    const std::string disk = dir.file("disk");
    const auto mounted = Mount::tmpfs(disk, "2m");
    if (!mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string path = disk + "/list.txt";
    const std::string old = c.exists ? linesOfText(12000) : std::string();
    if (c.exists) {
        writeFile(path, old);
        giveToOrdinaryUser(path);
    }
    if (c.hardLinked)
        fs::create_hard_link(path, disk + "/other name.txt");
    fillUp(disk, c.room);
    const std::set<std::string> names = namesIn(disk);

    const std::string message = ordinaryuser::run([&] {
        return messageOf([&] { files::replaceText(path, std::string(c.newSize, 'n')); });
    });

    const std::string expected = c.saved ? std::string(c.newSize, 'n') : old;
    // Told in the words of a write that fell short, and what became of the file.
    EXPECT_EQ(message, c.saved ? "no error"
                               : "Stream write error. No space left on device. O arquivo \"" + path + "\" " +
                                     (c.exists ? "não foi alterado." : "não foi criado."));
    if (c.exists || c.saved)
        EXPECT_EQ(readFile(path), expected);
    if (c.hardLinked)
        EXPECT_EQ(readFile(disk + "/other name.txt"), expected);
    EXPECT_EQ(namesIn(disk), names);
    EXPECT_EQ(namesIn(ordinaryuser::temporaryFolder()), std::set<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FullDisk,
    testing::Values(
        // The old text is about 530 KB.
        FullDiskCase{"NewTextDoesNotFitInPlace", true, true, 100 << 10, 900 << 10, false},
        FullDiskCase{"CopyOfTheOldTextDoesNotFitBeside", true, true, 100 << 10, 10 << 10, true},
        FullDiskCase{"ReplacementDoesNotFit", true, false, 100 << 10, 900 << 10, false},
        FullDiskCase{"NewFileDoesNotFit", false, false, 100 << 10, 900 << 10, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A write that fails part-way in place puts the old text back, and says
// so with the file's stamp now: the program's own restore is not taken for
// another program's change by the next save.
TEST(TextFile, InPlaceSaveFailingPartWayPutsTheOldTextBack)
{
    TempDir dir;
    const std::string path = dir.file("list.txt");
    const std::string old = linesOfText(12000);
    writeFile(path, old);
    fs::create_hard_link(path, dir.file("other name.txt"));
    const files::Stamp loaded = *files::stampOf(path);
    std::optional<files::Stamp> unchanged;
    {
        const FileSizeLimit limit(old.size() + 4096);
        try {
            files::replaceText(path, std::string(old.size() * 2, 'n'),
                               [&](const files::Found &found) { return found == loaded; });
            ADD_FAILURE() << "the save went through";
        } catch (const files::SaveFailed &failed) {
            EXPECT_EQ(std::string(failed.what()),
                      "Stream write error. File too large. O arquivo \"" + path + "\" não foi alterado.");
            unchanged = failed.unchanged;
        }
    }
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(fs::hard_link_count(path), 2u);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"list.txt", "other name.txt"}));
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(files::stampOf(path), unchanged);
    files::replaceText(path, "new text\n", [&](const files::Found &found) { return found == unchanged; });
    EXPECT_EQ(readFile(dir.file("other name.txt")), "new text\n");
}

// Where the copy of the old text can be made nowhere, an in-place save
// changes nothing and says so, naming each place it tried and why it could
// not, about a file the user may well write.
TEST(TextFile, InPlaceSaveWithNowhereForTheCopyChangesNothingAndSaysWhereItTried)
{
    TempDir dir;
    giveToOrdinaryUser(dir.path().string());
    for (const char *folder : {"lists", "home", "tmp"})
        fs::create_directory(dir.path() / folder);
    const std::string path = dir.file("lists/c.txt");
    writeFile(path, "old text\n");
    ::chmod(path.c_str(), 0666);
    giveToOrdinaryUser(path);
    for (const char *folder : {"lists", "home", "tmp"})
        ::chmod((dir.path() / folder).c_str(), 0555);
    const std::set<std::string> names = namesIn(dir.path() / "lists");

    const std::string outcome = ordinaryuser::run([&] {
        ::setenv("HOME", dir.file("home").c_str(), 1);
        ::setenv("TMPDIR", dir.file("tmp").c_str(), 1);
        try {
            files::replaceText(path, "new text\n");
        } catch (const files::SaveFailed &failed) {
            return failed.what() + std::string(failed.unchanged == files::stampOf(path) ? "" : " (another stamp)");
        }
        return std::string("no error");
    });

    EXPECT_EQ(outcome, "Cannot create file \"" + path +
                           "\". Não foi possível fazer a cópia de segurança do texto anterior em \"" +
                           dir.file("lists") + "\" (Permission denied), em \"" + dir.file("home") +
                           "\" (Permission denied) nem em \"" + dir.file("tmp") +
                           "\" (Permission denied); o arquivo não foi alterado.");
    EXPECT_EQ(readFile(path), "old text\n");
    EXPECT_EQ(namesIn(dir.path() / "lists"), names);
    for (const char *folder : {"lists", "home", "tmp"})
        ::chmod((dir.path() / folder).c_str(), 0755);
}

// A copy the user already has under the copy's name stays theirs.
TEST(TextFile, InPlaceSaveLeavesAFileUnderTheCopysNameAlone)
{
    TempDir dir;
    const std::string path = dir.file("list.txt");
    writeFile(path, "old text\n");
    fs::create_hard_link(path, dir.file("other name.txt"));
    const std::string theirs = path + files::kBackupSuffix;
    writeFile(theirs, "the user's own file\n");

    files::replaceText(path, "new text\n");

    EXPECT_EQ(readFile(dir.file("other name.txt")), "new text\n");
    EXPECT_EQ(readFile(theirs), "the user's own file\n");
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"list.txt", "other name.txt", "list.txt.torvane-backup"}));
}

// Forks a save, waits until `caught` holds and kills it there.
void killSaveWhen(const std::function<void()> &save, const std::function<bool(pid_t)> &caught)
{
    const pid_t child = ::fork();
    if (child == 0) {
        save();
        ::_exit(0);
    }
    const bool seen = waitFor([&] { return caught(child); }, std::chrono::seconds(60));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(seen) << "never caught the save at work";
    EXPECT_TRUE(WIFSIGNALED(status)) << "the save ended before it was killed";
}

// Killed while it writes in place, the save leaves the old text in the copy
// beside the file, named after it.
TEST(TextFile, InPlaceSaveKilledMidwayLeavesTheOldTextBesideTheFile)
{
    TempDir dir;
    const std::string path = dir.file("list.txt");
    const std::string old = linesOfText(200000);
    writeFile(path, old);
    fs::create_hard_link(path, dir.file("other name.txt"));
    const std::string copy = path + files::kBackupSuffix;

    killSaveWhen([&] { files::replaceText(path, std::string(256u << 20, 'n')); },
                 [&](pid_t) {
                     std::error_code error;
                     return fs::exists(copy) && fs::file_size(path, error) > old.size();
                 });
    EXPECT_EQ(readFile(copy), old);
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// --- Links and leftovers ------------------------------------------------------

struct DanglingCase {
    const char *name;
    std::string linkTarget; // as the link holds it
    std::string created;    // relative to the folder; empty when the save is refused
};

std::ostream &operator<<(std::ostream &out, const DanglingCase &c) { return out << c.name; }

class DanglingLink : public testing::TestWithParam<DanglingCase> {};

// A save through a link whose file is missing makes the file and keeps the
// link, as a save through a link to an existing file does.
TEST_P(DanglingLink, GetsItsFileMadeAndStaysALink)
{
    TempDir dir;
    fs::create_directory(dir.path() / "lists");
    const std::string link = dir.file("lists/link.txt");
    std::string target = GetParam().linkTarget;
    if (target.find("$DIR") == 0)
        target = dir.path().string() + target.substr(4);
    fs::create_symlink(target, link);

    const std::string message = messageOf([&] { files::replaceText(link, "new text\n"); });

    EXPECT_TRUE(fs::is_symlink(link));
    if (GetParam().created.empty()) {
        EXPECT_EQ(message, "Cannot create file \"" + link + "\". No such file or directory");
    } else {
        EXPECT_EQ(message, "no error");
        EXPECT_EQ(readFile(dir.path() / GetParam().created), "new text\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DanglingLink,
    testing::Values(DanglingCase{"Absolute", "$DIR/real.txt", "real.txt"},
                    DanglingCase{"Relative", "../real.txt", "real.txt"},
                    DanglingCase{"IntoAMissingFolder", "$DIR/none/real.txt", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextFile, LinkChainEndingInAMissingFileGetsItMade)
{
    TempDir dir;
    fs::create_symlink("second.txt", dir.path() / "first.txt");
    fs::create_symlink("real.txt", dir.path() / "second.txt");
    files::replaceText(dir.file("first.txt"), "x");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "first.txt"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "second.txt"));
    EXPECT_EQ(readFile(dir.path() / "real.txt"), "x");
}

// A system call as a traced process is about to make it.
struct SystemCall {
    std::uint64_t number;
    const std::uint64_t *arguments;
    // The text at an address of the process's.
    std::function<std::string(std::uint64_t)> textAt;
};

// Runs save in a child process, traced, and kills it as it is about to make
// the first system call that `at` picks.
void killSaveAt(const std::function<void()> &save, const std::function<bool(const SystemCall &)> &at)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        save();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    const auto textAt = [&](std::uint64_t address) {
        char text[4096] = {};
        const int memory = ::open(("/proc/" + std::to_string(child) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
        const bool read = ::pread(memory, text, sizeof text - 1, off_t(address)) > 0;
        ::close(memory);
        return read ? std::string(text) : std::string();
    };
    bool caught = false;
    int signal = 0;
    while (true) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, signal);
        ::waitpid(child, &status, 0);
        if (!WIFSTOPPED(status))
            break;
        signal = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
        __ptrace_syscall_info call {};
        if (signal == 0 && !caught && ::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call) > 0 &&
            call.op == PTRACE_SYSCALL_INFO_ENTRY &&
            at(SystemCall{call.entry.nr, reinterpret_cast<const std::uint64_t *>(call.entry.args), textAt})) {
            caught = true;
            ::kill(child, SIGKILL);
        }
    }
    ASSERT_TRUE(caught) << "never caught the save at that moment";
    EXPECT_TRUE(WIFSIGNALED(status));
}

// Once the new text is written and before it is flushed and named.
bool theFlush(const SystemCall &call) { return call.number == SYS_fsync; }

// As the new text is renamed to the file's name.
std::function<bool(const SystemCall &)> theRenameTo(const std::string &target)
{
    return [target](const SystemCall &call) {
        const std::uint64_t newName = call.number == SYS_rename ? call.arguments[1]
                                      : call.number == SYS_renameat || call.number == SYS_renameat2
                                          ? call.arguments[3]
                                          : 0;
        return newName != 0 && call.textAt(newName) == target;
    };
}

// Where the folder to save in lies.
enum class FileSystem { Temporary, Fuse };

struct LeftoverCase {
    const char *name;
    FileSystem fileSystem;
    // Killed once the text is written, or as it is renamed into place.
    bool atTheRename;
    // Whether the temporary had a name by then.
    bool leavesOne;
};

std::ostream &operator<<(std::ostream &out, const LeftoverCase &c) { return out << c.name; }

class Leftovers : public testing::TestWithParam<LeftoverCase> {};

// A save killed once its temporary has a name leaves it; a later save in
// that folder removes it, and only such leftovers: neither a user's own
// file that merely looks like one nor another save's temporary at work.
TEST_P(Leftovers, OfKilledSavesGoWithTheNextSaveAndNothingElseDoes)
{
    const LeftoverCase &c = GetParam();
    TempDir dir;
    std::unique_ptr<Mount> mounted;
    std::string folder = dir.file("lists");
    fs::create_directory(folder);
    if (c.fileSystem == FileSystem::Fuse) {
        mounted = Mount::fuse(folder, dir.file("fuse"));
        if (!mounted)
            GTEST_SKIP() << "cannot mount a FUSE file system here (bindfs)";
        folder = dir.file("fuse");
    }
    const std::string path = folder + "/list.txt";
    writeFile(path, "the list as it was\n");
    writeFile(folder + "/.torvane-keepme12", "the user's own\n");
    writeFile(folder + "/.torvane-notes", "the user's own\n");

    killSaveAt([&] { files::replaceText(path, std::string(1u << 20, 'n')); },
               c.atTheRename ? theRenameTo(path) : theFlush);
    EXPECT_TRUE(readFile(path) == "the list as it was\n");
    std::set<std::string> left = namesIn(folder);
    for (const char *name : {"list.txt", ".torvane-keepme12", ".torvane-notes"})
        left.erase(name);
    ASSERT_EQ(left.size(), c.leavesOne ? 1u : 0u);
    if (c.leavesOne) {
        struct stat leftover {};
        ASSERT_EQ(::stat((folder + "/" + *left.begin()).c_str(), &leftover), 0);
        EXPECT_TRUE(files::savenames::proves(*left.begin(), leftover.st_ino));
        EXPECT_TRUE(readFile(folder + "/" + *left.begin()) == std::string(1u << 20, 'n'));
    }

    // Another save's temporary, still at work: a proven name, locked.
    const std::string busy = [&] {
        writeFile(folder + "/busy", "another save at work");
        struct stat info {};
        ::stat((folder + "/busy").c_str(), &info);
        const std::string name = files::savenames::proven(folder, '/', info.st_ino);
        fs::rename(folder + "/busy", name);
        return name;
    }();
    const HeldLock atWork(busy, LOCK_EX);
    files::replaceText(path, "new text\n");
    EXPECT_EQ(readFile(path), "new text\n");
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"list.txt", ".torvane-keepme12", ".torvane-notes",
                                                      fs::path(busy).filename().string()}));
    EXPECT_EQ(readFile(folder + "/.torvane-keepme12"), "the user's own\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Leftovers,
    testing::Values(
        // Unnamed until complete: nothing to leave.
        LeftoverCase{"TemporaryFolderOnceWritten", FileSystem::Temporary, false, false},
        LeftoverCase{"TemporaryFolderAtTheRename", FileSystem::Temporary, true, true},
        LeftoverCase{"FuseOnceWritten", FileSystem::Fuse, false, true},
        LeftoverCase{"FuseAtTheRename", FileSystem::Fuse, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

// The folders the stamp tests save in: the temporary folder, a tmpfs and a
// FUSE file system, each as it can be made here.
std::vector<SavePlace> placesToSave(const TempDir &dir)
{
    std::vector<SavePlace> places{{"TemporaryFolder", nullptr, dir.file("temporary")}};
    fs::create_directory(places.back().folder);
    if (std::shared_ptr<Mount> tmpfs = Mount::tmpfs(dir.file("tmpfs"), "4m"))
        places.push_back({"Tmpfs", tmpfs, dir.file("tmpfs")});
    fs::create_directory(dir.file("real"));
    if (std::shared_ptr<Mount> fuse = Mount::fuse(dir.file("real"), dir.file("fuse")))
        places.push_back({"Fuse", fuse, dir.file("fuse")});
    return places;
}

void setTimeWritten(const std::string &path, std::int64_t modified)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {modified / 1000000000, modified % 1000000000}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void changePermissions(const std::string &path)
{
    fs::permissions(path, fs::perms::others_read, fs::perm_options::remove);
}
