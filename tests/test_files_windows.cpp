// Whole text files on Windows: the share modes and the messages that carry
// the system's reason.
#include "testsupport.h"
#include "textfile.h"

#include <gtest/gtest.h>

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
        : m_handle(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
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

} // namespace
