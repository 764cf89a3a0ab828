// Whole text files on Windows: the share modes and the messages that carry
// the system's reason.
#include "filetests.h"
#include "testsupport.h"
#include "textfile.h"

#include <gtest/gtest.h>

#include <set>

#include <windows.h>

using namespace testsupport;

namespace {

std::string messageOf(const std::function<void()> &action)
{
    return testsupport::messageOf<files::FileError>(action);
}

// Another handle on the file, with the given access and sharing.
class OtherHandle {
public:
    OtherHandle(const std::string &path, DWORD access, DWORD share)
        : m_handle(CreateFileW(pathOf(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot open " + path);
    }
    ~OtherHandle() { CloseHandle(m_handle); }
    OtherHandle(const OtherHandle &) = delete;
    OtherHandle &operator=(const OtherHandle &) = delete;

private:
    HANDLE m_handle;
};

// "Cannot ... file "<path>". <reason>": the reason the system's own text,
// trimmed of its full stop and line break.
void expectMessage(const std::string &message, const std::string &start)
{
    ASSERT_EQ(message.rfind(start, 0), 0u) << message;
    const std::string reason = message.substr(start.size());
    EXPECT_FALSE(reason.empty()) << message;
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << message;
    EXPECT_NE(reason.back(), '.') << message;
    EXPECT_NE(reason.back(), ' ') << message;
}

TEST(WindowsTextFile, LoadFailsWhileAnotherHandleWrites)
{
    TempDir dir;
    const std::string path = dir.file("output.txt");
    writeFile(path, "listing being written");
    const OtherHandle writer(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    expectMessage(messageOf([&] { files::loadText(path); }), "Cannot open file \"" + path + "\". ");
}

TEST(WindowsTextFile, LoadSharesWithReaders)
{
    TempDir dir;
    const std::string path = dir.file("list.txt");
    writeFile(path, "a\nb");
    const OtherHandle reader(path, GENERIC_READ, FILE_SHARE_READ);
    EXPECT_EQ(files::loadText(path), "a\r\nb");
}

TEST(WindowsTextFile, SaveFailsWhileAnotherHandleHasItOpen)
{
    TempDir dir;
    const std::string path = dir.file("list.txt");
    writeFile(path, "kept");
    {
        const OtherHandle reader(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
        expectMessage(messageOf([&] { files::saveText(path, "new"); }),
                      "Cannot create file \"" + path + "\". ");
        expectMessage(messageOf([&] { files::replaceText(path, "new"); }),
                      "Cannot create file \"" + path + "\". ");
    }
    EXPECT_EQ(readFile(path), "kept");
    files::replaceText(path, "new");
    EXPECT_EQ(readFile(path), "new");
}

TEST(WindowsTextFile, MissingFileAndFolder)
{
    TempDir dir;
    expectMessage(messageOf([&] { files::loadText(dir.file("missing.txt")); }),
                  "Cannot open file \"" + dir.file("missing.txt") + "\". ");
    expectMessage(messageOf([&] { files::saveText(dir.file("none\\a.txt"), "x"); }),
                  "Cannot create file \"" + dir.file("none\\a.txt") + "\". ");
    expectMessage(messageOf([&] { files::replaceText(dir.file("none\\a.txt"), "x"); }),
                  "Cannot create file \"" + dir.file("none\\a.txt") + "\". ");
}


// Names in any script: paths are UTF-8 inside the program and reach Windows
// through its wide calls, so no character turns into "?" on the way.
struct NameCase {
    const char *name;
    std::string folder;
    std::string file;
};

std::ostream &operator<<(std::ostream &out, const NameCase &c) { return out << c.name; }

class UnicodeNames : public testing::TestWithParam<NameCase> {};

TEST_P(UnicodeNames, AreLoadedSavedNamedAndRemoved)
{
    TempDir dir;
    const std::string folder = dir.file(GetParam().folder);
    fs::create_directory(pathOf(folder));
    const std::string path = folder + "\\" + GetParam().file;

    files::replaceText(path, "first\r\nsecond");
    EXPECT_EQ(readFile(path), "first\r\nsecond");
    EXPECT_EQ(files::loadText(path), "first\r\nsecond");
    files::replaceText(path, "replaced");
    EXPECT_EQ(files::loadText(path), "replaced");
    files::saveText(path, "saved", files::Links::Refuse);
    EXPECT_EQ(readFile(path), "saved");
    EXPECT_TRUE(files::stampOf(path));

    const std::string missing = folder + "\\falta " + GetParam().file;
    expectMessage(messageOf([&] { files::loadText(missing); }), "Cannot open file \"" + missing + "\". ");
    {
        const ScopedCurrentDir cwd(pathOf(folder));
        EXPECT_EQ(files::currentFolder(), folder);
        EXPECT_EQ(files::fullPath(GetParam().file), path);
        expectMessage(messageOf([&] { files::replaceText("none\\x.txt", "x"); }),
                      "Cannot create file \"" + folder + "\\none\\x.txt\". ");
    }
    EXPECT_TRUE(files::removeUnlessInUse(path));
    EXPECT_FALSE(fs::exists(pathOf(path)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnicodeNames,
    testing::Values(NameCase{"Portuguese", "Jo\xc3\xa3o", "lista a\xc3\xa7\xc3\xa3o.txt"},
                    NameCase{"Cyrillic", "\xd0\x92\xd0\xb8\xd0\xb4\xd0\xb5\xd0\xbe",
                             "\xd1\x81\xd0\xbf\xd0\xb8\xd1\x81\xd0\xbe\xd0\xba.txt"},
                    NameCase{"Japanese", "\xe3\x83\xaa\xe3\x82\xb9\xe3\x83\x88",
                             "\xe3\x83\xaa\xe3\x82\xb9\xe3\x83\x88.txt"}),
    [](const auto &info) { return std::string(info.param.name); });

// A file of more than one name: never the relay file, and the viewer's save
// writes it in place so that every name sees the new text, keeping a copy
// of the old one only while it writes.
TEST(WindowsTextFile, HardLinkedFiles)
{
    TempDir dir;
    const std::string path = dir.file("lista.txt");
    writeFile(path, "old text\r\n");
    ASSERT_TRUE(CreateHardLinkW(pathOf(dir.file("outro nome.txt")).c_str(), pathOf(path).c_str(), nullptr));

    EXPECT_EQ(messageOf([&] { files::openForWriting(path, files::Links::Refuse); }),
              "Cannot create file \"" + path + "\". " + files::kHardLinkReason);
    EXPECT_EQ(messageOf([&] { files::saveText(path, "", files::Links::Refuse); }),
              "Cannot create file \"" + path + "\". " + files::kHardLinkReason);
    EXPECT_FALSE(files::removeUnlessInUse(path));

    // Longer than before, so that the space for it is taken first.
    const std::string longer = "new text\r\n" + std::string(100000, 'n');
    const files::Stamp stamp = files::replaceText(path, longer);
    EXPECT_EQ(readFile(dir.file("outro nome.txt")), longer);
    EXPECT_TRUE(stamp.sameContentAs(*files::stampOf(path)));
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"lista.txt", "outro nome.txt"}));
}

// What another program does to a file shows in its stamp; a save's own
// stamp is that of what it wrote.
TEST(WindowsTextFile, StampsTellChangesMadeElsewhere)
{
    TempDir dir;
    const std::string path = dir.file("lista.txt");
    const files::Stamp saved = files::replaceText(path, "one");
    EXPECT_TRUE(saved.sameContentAs(*files::stampOf(path)));
    writeFile(path, "one, and a line more");
    EXPECT_FALSE(saved.sameContentAs(*files::stampOf(path)));
    EXPECT_FALSE(files::stampOf(dir.file("missing.txt")));
}

TEST(WindowsTextFile, RemoveLeavesFoldersAndFilesInUse)
{
    TempDir dir;
    const std::string relay = dir.file("output.txt");
    fs::create_directory(pathOf(relay));
    EXPECT_FALSE(files::removeUnlessInUse(relay));
    EXPECT_TRUE(fs::is_directory(pathOf(relay)));
    fs::remove(pathOf(relay));
    writeFile(relay, "listing");
    {
        const OtherHandle listing(relay, GENERIC_WRITE, FILE_SHARE_READ);
        EXPECT_FALSE(files::removeUnlessInUse(relay));
    }
    EXPECT_TRUE(files::removeUnlessInUse(relay));
    EXPECT_FALSE(fs::exists(pathOf(relay)));
}

} // namespace

std::vector<SavePlace> placesToSave(const TempDir &dir)
{
    return {{"TemporaryFolder", nullptr, dir.utf8()}};
}
