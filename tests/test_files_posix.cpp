// Whole text files on Linux: the flock sharing rules, the exact error
// messages, and saves that never leave a file short.
#include "testsupport.h"
#include "textfile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// A file size limit makes writing fail part-way, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    struct rlimit m_previous {};
    void (*m_handler)(int);
};

TEST(TextFile, SaveFailingPartWayLeavesThePreviousContentIntact)
{
    TempDir dir;
    const std::string path = dir.file("list.txt");
    const std::string previous = "the list as it was\n";
    writeFile(path, previous);
    {
        const FileSizeLimit limit(4096);
        EXPECT_EQ(messageOf([&] { files::replaceText(path, std::string(100000, 'x')); }),
                  files::kWriteError);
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

} // namespace
