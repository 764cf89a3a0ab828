// Whole text files on Windows: the share modes and the messages that carry
// the system's reason.
#include "filetests.h"
#include "savenames.h"
#include "testsupport.h"
#include "textfile.h"
#include "wintext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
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


// The system's reasons are Windows' own text, in the user's language, as
// UTF-8 (a Russian Windows' Cyrillic arrives whole); where Windows has no
// text for a code, the program says so itself, in Portuguese.
TEST(OwnReasons, AreWindowsOwnOrPortuguese)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, ERROR_SHARING_VIOLATION, 0, reinterpret_cast<wchar_t *>(&text), 0,
                                        nullptr);
    ASSERT_GT(length, 0u);
    const std::string windows = files::wintext::utf8(std::wstring_view(text, length));
    LocalFree(text);
    EXPECT_EQ(files::wintext::systemReason(ERROR_SHARING_VIOLATION), windows);
    EXPECT_EQ(files::wintext::systemReason(0x2FFFFFFF), "Erro 805306367");

    TempDir dir;
    const std::string path = dir.file("lista.txt");
    writeFile(path, "a lista");
    const OtherHandle writer(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(messageOf([&] { files::loadText(path); }),
              "Cannot open file \"" + path + "\". " + files::trimReason(windows));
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

// --- Folders made from the Unix side ------------------------------------------

// Wine keeps no Windows permissions of its own: a folder where no file can
// be made is one the Unix side makes so (tests/with_unix_folders.sh),
// named in TORVANE_UNIX_FOLDERS, as a Windows path.
std::string unixFolders()
{
    const char *folders = std::getenv("TORVANE_UNIX_FOLDERS");
    if (!folders || !*folders)
        return {};
    std::string path = std::string("Z:") + folders;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string systemReason(DWORD error) { return files::trimReason(files::wintext::systemReason(error)); }

// An environment variable set for as long as it lives.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t *name, const std::string &value) : m_name(name)
    {
        wchar_t previous[32768];
        const DWORD length = GetEnvironmentVariableW(name, previous, 32768);
        if (length > 0 && length < 32768)
            m_previous = std::wstring(previous, length);
        SetEnvironmentVariableW(name, pathOf(value).c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(m_name, m_previous ? m_previous->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const wchar_t *m_name;
    std::optional<std::wstring> m_previous;
};

class UnixFolders : public testing::Test {
protected:
    void SetUp() override
    {
        m_folders = unixFolders();
        if (m_folders.empty())
            GTEST_SKIP() << "runs through tests/with_unix_folders.sh, which makes the folders";
    }
    std::string folder(const std::string &name) const { return m_folders + "\\" + name; }

private:
    std::string m_folders;
};

// A writable file in a folder that takes no new files is saved where it is,
// its old text kept meanwhile in the profile folder, and nothing is left.
TEST_F(UnixFolders, WritableFileInAFolderThatTakesNoNewFilesIsWrittenInPlace)
{
    const std::string path = folder("locked\\lista.txt");
    const TempDir profile;
    const ScopedVariable userProfile(L"USERPROFILE", profile.utf8());
    const std::set<std::string> names = namesIn(pathOf(folder("locked")));

    const files::Stamp saved = files::replaceText(path, "texto novo\r\n");

    EXPECT_EQ(readFile(path), "texto novo\r\n");
    EXPECT_EQ(files::stampOf(path), saved);
    EXPECT_EQ(namesIn(pathOf(folder("locked"))), names);
    EXPECT_EQ(namesIn(profile.path()), std::set<std::string>());
}

// Where the copy of the old text can be made nowhere, nothing changes, and
// the message says where it was tried and why it could not be made there.
TEST_F(UnixFolders, CopyThatCanBeMadeNowhereChangesNothingAndSaysWhere)
{
    const std::string path = folder("locked\\lista.txt");
    const std::string before = readFile(path);
    const ScopedVariable userProfile(L"USERPROFILE", folder("profile"));
    const ScopedVariable tmp(L"TMP", folder("temp"));
    const ScopedVariable temp(L"TEMP", folder("temp"));
    try {
        files::replaceText(path, "texto novo\r\n");
        ADD_FAILURE() << "the save went through";
    } catch (const files::SaveFailed &failed) {
        const std::string denied = systemReason(ERROR_ACCESS_DENIED);
        EXPECT_EQ(std::string(failed.what()),
                  "Cannot create file \"" + path +
                      "\". Não foi possível fazer a cópia de segurança do texto anterior em \"" +
                      folder("locked") + "\" (" + denied + "), em \"" + folder("profile") + "\" (" + denied +
                      ") nem em \"" + folder("temp") + "\" (" + denied + "); o arquivo não foi alterado.");
        EXPECT_EQ(failed.unchanged, files::stampOf(path));
    }
    EXPECT_EQ(readFile(path), before);
}

// A write that fails part-way in place (a full disk) puts the old text
// back and says so with the file's stamp now, which the next save accepts.
TEST_F(UnixFolders, InPlaceSaveFailingPartWayPutsTheOldTextBack)
{
    if (!fs::exists(pathOf(folder("disk\\mounted"))))
        GTEST_SKIP() << "no small disk: mounting one needs root";
    const std::string path = folder("disk\\lista.txt");
    const std::string old(300 << 10, 'o');
    writeFile(path, old);
    ASSERT_TRUE(CreateHardLinkW(pathOf(folder("disk\\outro.txt")).c_str(), pathOf(path).c_str(), nullptr));
    try {
        files::replaceText(path, std::string(2 << 20, 'n'));
        ADD_FAILURE() << "the save went through";
    } catch (const files::SaveFailed &failed) {
        ASSERT_TRUE(failed.unchanged);
        EXPECT_EQ(files::stampOf(path), failed.unchanged);
        EXPECT_TRUE(readFile(path) == old);
        const files::Stamp unchanged = *failed.unchanged;
        files::replaceText(path, "texto novo\r\n", [&](const files::Found &found) { return found == unchanged; });
        EXPECT_EQ(readFile(folder("disk\\outro.txt")), "texto novo\r\n");
    }
    EXPECT_EQ(namesIn(pathOf(folder("disk"))), (std::set<std::string>{"lista.txt", "outro.txt", "mounted"}));
}

// --- Leftovers of killed saves ------------------------------------------------

// What the killed save below writes, and where; the test that kills it
// runs it as a program of its own.
constexpr const char *kKilledSavePath = "TORVANE_KILLED_SAVE";

TEST(WindowsTextFile, DISABLED_SaveToBeKilled)
{
    // Read as Windows keeps it, in UTF-16: the profile folder's name may
    // hold characters beyond the code page.
    const wchar_t *path = _wgetenv(pathOf(kKilledSavePath).c_str());
    ASSERT_TRUE(path);
    files::replaceText(fs::path(path).u8string(), std::string(256u << 20, 'n'));
}

// A save killed while it writes leaves its temporary under a name its file
// index proves; a later save in the folder removes it, and neither a user's
// own look-alike nor another save's temporary at work.
TEST(WindowsTextFile, LeftoversOfKilledSavesGoWithTheNextSaveAndNothingElseDoes)
{
    TempDir dir;
    const std::string path = dir.file("lista.txt");
    writeFile(path, "a lista como era\r\n");
    writeFile(dir.file(".torvane-keepme12"), "do usuário\r\n");

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_also_run_disabled_tests --gtest_filter=*DISABLED_SaveToBeKilled";
    const ScopedVariable target(pathOf(kKilledSavePath).c_str(), path);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &process));
    const bool writing = waitFor([&] {
        for (const auto &entry : fs::directory_iterator(dir.path())) {
            std::error_code error;
            const std::string name = entry.path().filename().u8string();
            if (files::savenames::isTemporary(name) && name != ".torvane-keepme12" &&
                fs::file_size(entry.path(), error) > 0)
                return true;
        }
        return false;
    }, std::chrono::seconds(60));
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_TRUE(writing) << "never saw the save writing";
    EXPECT_EQ(readFile(path), "a lista como era\r\n");
    std::set<std::string> left = namesIn(dir.path());
    left.erase("lista.txt");
    left.erase(".torvane-keepme12");
    ASSERT_EQ(left.size(), 1u);
    {
        const HANDLE leftover = CreateFileW(pathOf(dir.file(*left.begin())).c_str(), FILE_READ_ATTRIBUTES, 7,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
        BY_HANDLE_FILE_INFORMATION info{};
        GetFileInformationByHandle(leftover, &info);
        CloseHandle(leftover);
        EXPECT_TRUE(files::savenames::proves(*left.begin(),
                                             (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow));
    }

    // Another save's temporary, still at work: a proven name, held open.
    writeFile(dir.file("busy"), "outro salvamento");
    const HANDLE atWork = CreateFileW(pathOf(dir.file("busy")).c_str(), GENERIC_READ | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    GetFileInformationByHandle(atWork, &info);
    const std::string proven = files::savenames::proven(dir.utf8(), '\\',
                                                        (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
    ASSERT_TRUE(MoveFileExW(pathOf(dir.file("busy")).c_str(), pathOf(proven).c_str(), 0));

    files::replaceText(path, "texto novo\r\n");
    CloseHandle(atWork);
    EXPECT_EQ(readFile(path), "texto novo\r\n");
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"lista.txt", ".torvane-keepme12", fs::u8path(proven).filename().u8string()}));
    EXPECT_EQ(readFile(dir.file(".torvane-keepme12")), "do usuário\r\n");
}

} // namespace

std::vector<SavePlace> placesToSave(const TempDir &dir)
{
    return {{"TemporaryFolder", nullptr, dir.utf8()}};
}

void setTimeWritten(const std::string &path, std::int64_t modified)
{
    const HANDLE file = CreateFileW(pathOf(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME written{};
    written.dwLowDateTime = DWORD(modified);
    written.dwHighDateTime = DWORD(std::uint64_t(modified) >> 32);
    SetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
}

void changePermissions(const std::string &path)
{
    const DWORD attributes = GetFileAttributesW(pathOf(path).c_str());
    SetFileAttributesW(pathOf(path).c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
}
