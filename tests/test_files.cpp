// Whole text files: line breaks, bytes kept as they are, the sharing locks,
// the exact error messages, and saves that never leave a file short.
#include "testsupport.h"
#include "textcodec.h"
#include "textfile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

struct BreakCase {
    const char *name;
    std::string bytes;
    std::string unix;
    std::string windows;
};

std::ostream &operator<<(std::ostream &out, const BreakCase &c) { return out << c.name; }

class LineBreaks : public testing::TestWithParam<BreakCase> {};

TEST_P(LineBreaks, BecomeThePlatformsOwn)
{
    const BreakCase &c = GetParam();
    EXPECT_EQ(files::normalizeLineBreaks(c.bytes, "\n"), c.unix);
    EXPECT_EQ(files::normalizeLineBreaks(c.bytes, "\r\n"), c.windows);
}

TEST_P(LineBreaks, LoadTurnsThemIntoLinuxBreaksAndKeepsEverythingElse)
{
    TempDir dir;
    writeFile(dir.file("list.txt"), GetParam().bytes);
    EXPECT_EQ(files::loadText(dir.file("list.txt")), GetParam().unix);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineBreaks,
    testing::Values(BreakCase{"Empty", "", "", ""},
                    BreakCase{"NoBreak", "one line", "one line", "one line"},
                    BreakCase{"NoFinalBreak", "a\nb", "a\nb", "a\r\nb"},
                    BreakCase{"FinalBreak", "a\nb\n", "a\nb\n", "a\r\nb\r\n"},
                    BreakCase{"CrLf", "a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n"},
                    BreakCase{"LoneCr", "a\rb\r", "a\nb\n", "a\r\nb\r\n"},
                    BreakCase{"Mixed", "a\r\nb\nc\rd", "a\nb\nc\nd", "a\r\nb\r\nc\r\nd"},
                    BreakCase{"LfCrIsTwoBreaks", "a\n\rb", "a\n\nb", "a\r\n\r\nb"},
                    BreakCase{"CrCrLf", "a\r\r\nb", "a\n\nb", "a\r\n\r\nb"},
                    BreakCase{"OnlyBreaks", "\r\n\n\r", "\n\n\n", "\r\n\r\n\r\n"},
                    BreakCase{"NonUtf8Bytes", "caf\xe9\r\n\xff\xfe\x80", "caf\xe9\n\xff\xfe\x80",
                              "caf\xe9\r\n\xff\xfe\x80"},
                    BreakCase{"NulByte", std::string("a\0b\n", 4), std::string("a\0b\n", 4),
                              std::string("a\0b\r\n", 5)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextFile, SavesTextUnchangedWithNoBreakAdded)
{
    TempDir dir;
    const std::string text = "first\nsecond\r\nno final break \xe9";
    files::saveText(dir.file("a.txt"), text);
    files::replaceText(dir.file("b.txt"), text);
    EXPECT_EQ(readFile(dir.file("a.txt")), text);
    EXPECT_EQ(readFile(dir.file("b.txt")), text);

    // Replacing a longer file leaves nothing of it behind.
    files::saveText(dir.file("a.txt"), "x");
    files::replaceText(dir.file("b.txt"), "y");
    EXPECT_EQ(readFile(dir.file("a.txt")), "x");
    EXPECT_EQ(readFile(dir.file("b.txt")), "y");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(TextFile, LargeFileRoundTrips)
{
    TempDir dir;
    std::string text;
    text.reserve(40u << 20);
    for (int i = 0; text.size() < (40u << 20); ++i)
        text += "http://video.example/episode-" + std::to_string(i) + " \xe9\xe8\r\n";
    writeFile(dir.file("big.txt"), text);

    const std::string loaded = files::loadText(dir.file("big.txt"));
    EXPECT_EQ(loaded, files::normalizeLineBreaks(text, "\n"));
    files::replaceText(dir.file("copy.txt"), loaded);
    EXPECT_EQ(readFile(dir.file("copy.txt")), loaded);
}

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
    try {
        action();
    } catch (const files::FileError &error) {
        return error.what();
    }
    return "no error";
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

TEST(TextFile, StampChangesWhenTheFileIsRewritten)
{
    TempDir dir;
    const std::string path = dir.file("output.txt");
    EXPECT_FALSE(files::stampOf(path));
    files::saveText(path, "one");
    const auto first = files::stampOf(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(files::stampOf(path), first);
    files::saveText(path, "two");
    EXPECT_NE(files::stampOf(path), first);
}

TEST(TextFile, RemoveFile)
{
    TempDir dir;
    writeFile(dir.file("output.txt"), "x");
    EXPECT_TRUE(files::removeFile(dir.file("output.txt")));
    EXPECT_FALSE(fs::exists(dir.file("output.txt")));
    EXPECT_TRUE(files::removeFile(dir.file("output.txt")));
    EXPECT_FALSE(files::removeFile(dir.path().string()));
}

struct CodecCase {
    const char *name;
    std::string bytes;
    files::Encoding encoding;
    std::string shown; // UTF-8
};

std::ostream &operator<<(std::ostream &out, const CodecCase &c) { return out << c.name; }

class Codec : public testing::TestWithParam<CodecCase> {};

TEST_P(Codec, ShowsTextFaithfullyAndSavesItBackByteForByte)
{
    const CodecCase &c = GetParam();
    const files::Decoded decoded = files::decode(c.bytes);
    EXPECT_EQ(decoded.encoding, c.encoding);
    EXPECT_EQ(decoded.utf8, c.shown);
    EXPECT_EQ(files::encode(decoded.utf8, decoded.encoding), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Codec,
    testing::Values(
        CodecCase{"Ascii", "plain text\n", files::Encoding::Utf8, "plain text\n"},
        CodecCase{"Utf8", "a\xc3\xa7\xc3\xa3o \xe6\x97\xa5\xf0\x9f\x8e\xac", files::Encoding::Utf8,
                  "a\xc3\xa7\xc3\xa3o \xe6\x97\xa5\xf0\x9f\x8e\xac"},
        CodecCase{"Utf8WithBom", "\xef\xbb\xbfx", files::Encoding::Utf8, "\xef\xbb\xbfx"},
        CodecCase{"Latin1", "a\xe7\xe3o", files::Encoding::Windows1252, "a\xc3\xa7\xc3\xa3o"},
        CodecCase{"Windows1252Punctuation", "\x93quoted\x94 \x80", files::Encoding::Windows1252,
                  "\xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x82\xac"},
        CodecCase{"UnassignedBytes", "\x81\x8d\x8f\x90\x9d", files::Encoding::Windows1252,
                  "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},
        CodecCase{"TruncatedSequence", "ok \xc3", files::Encoding::Windows1252, "ok \xc3\x83"},
        CodecCase{"OverlongNul", "\xc0\x80", files::Encoding::Windows1252, "\xc3\x80\xe2\x82\xac"},
        CodecCase{"Surrogate", "\xed\xa0\x80", files::Encoding::Windows1252,
                  "\xc3\xad\xc2\xa0\xe2\x82\xac"},
        CodecCase{"AboveUnicode", "\xf4\x90\x80\x80", files::Encoding::Windows1252,
                  "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Codec, EveryByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const files::Decoded decoded = files::decode(all);
    EXPECT_EQ(decoded.encoding, files::Encoding::Windows1252);
    EXPECT_EQ(files::encode(decoded.utf8, decoded.encoding), all);
}

TEST(Codec, CharacterTheEncodingCannotHoldBecomesQuestionMark)
{
    EXPECT_EQ(files::encode("caf\xc3\xa9 \xe6\x97\xa5", files::Encoding::Windows1252),
              "caf\xe9 ?");
    EXPECT_EQ(files::encode("\xe6\x97\xa5", files::Encoding::Utf8), "\xe6\x97\xa5");
}

} // namespace
