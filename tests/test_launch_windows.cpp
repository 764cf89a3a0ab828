// Launch on Windows through the real path: ShellExecuteA starts cmd.exe,
// which runs a stand-in perl.exe that records the arguments it got.
#include "command.h"
#include "launch.h"
#include "launch_windows.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace testsupport;
using Args = std::vector<std::string>;

namespace {

const std::string kListing =
    "listing line 1 of 3\r\nlisting line 2 of 3\r\nlisting line 3 of 3\r\nend of listing\r\n";

// A working directory holding perl.exe and script.pl, made current.
class WindowsLaunch : public testing::Test {
protected:
    WindowsLaunch()
    {
        fs::copy_file(TORVANE_PERL_STUB, dir.path() / "perl.exe");
        writeFile(dir.path() / "script.pl", "");
        SetEnvironmentVariableA("TORVANE_FIXTURE_ARGS", record.string().c_str());
    }
    ~WindowsLaunch() override { SetEnvironmentVariableA("TORVANE_FIXTURE_ARGS", nullptr); }

    // The listing is complete once the stand-in has exited and cmd.exe has
    // closed the file: it can then be opened with no sharing.
    bool finished(bool listing)
    {
        return waitFor([&] {
            if (!fs::exists(record))
                return false;
            if (!listing)
                return true;
            HANDLE file = CreateFileA((dir.path() / "output.txt").string().c_str(), GENERIC_READ, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                return false;
            CloseHandle(file);
            return readFile(dir.path() / "output.txt") == kListing;
        });
    }

    TempDir dir;
    ScopedCurrentDir cwd{dir.path()};
    const fs::path record = dir.path() / "args";
};

struct HostileValue {
    const char *name;
    std::string value;
};

std::ostream &operator<<(std::ostream &out, const HostileValue &v) { return out << v.name; }

class HostileValues : public WindowsLaunch, public testing::WithParamInterface<HostileValue> {};

TEST_P(HostileValues, QuotedValueReachesScriptAsOneLiteralArgument)
{
    const script::Command command = script::urlInformation(GetParam().value);
    ASSERT_TRUE(script::launch(command).started());
    ASSERT_TRUE(finished(true)) << script::safeParameterText(command);
    EXPECT_EQ(recordedArgs(record), script::arguments(command)) << script::safeParameterText(command);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"args", "output.txt", "perl.exe", "script.pl"}));
}

TEST_P(HostileValues, UnquotedValueSplitsAsOnLinux)
{
    const script::Command command = script::search(GetParam().value, "2");
    ASSERT_TRUE(script::launch(command).started());
    ASSERT_TRUE(finished(true)) << script::safeParameterText(command);
    EXPECT_EQ(recordedArgs(record), script::arguments(command)) << script::safeParameterText(command);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"args", "output.txt", "perl.exe", "script.pl"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileValues,
    testing::Values(HostileValue{"Plain", "http://v.example/ep1"},
                    HostileValue{"Blanks", "one  piece film"},
                    HostileValue{"DoubleQuotes", "say \"hi\" \"x"},
                    HostileValue{"Redirection", "a > made.txt 2>&1 < nul"},
                    HostileValue{"Ampersand", "a & echo amp > amp.txt && echo x > amp2.txt"},
                    HostileValue{"Pipe", "a | more > piped.txt"},
                    HostileValue{"Caret", "a^b ^^"},
                    HostileValue{"Percent", "100% %NOPE% %%"},
                    HostileValue{"Variable", "%PATH%x%TEMP%"},
                    HostileValue{"Parentheses", "(a) (echo x > paren.txt)"},
                    HostileValue{"Bang", "hi!x!"},
                    HostileValue{"LeadingDash", "-e"},
                    HostileValue{"Semicolon", "a; b"},
                    HostileValue{"BackslashesAndQuote", "C:\\dir\\ \\\"x\\\\\""},
                    HostileValue{"TrailingBackslash", "C:\\"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowsLaunch, FolderEndingInBackslashReachesTheScriptUnchanged)
{
    const script::Command command = script::urlDownload("u", 0, {true, "C:\\", true});
    ASSERT_TRUE(script::launch(command).started());
    ASSERT_TRUE(finished(false));
    EXPECT_EQ(recordedArgs(record),
              (Args{"script.pl", "--url", "u", "--down", "--directory", "C:\\", "--hd"}));
    EXPECT_FALSE(fs::exists(dir.path() / "output.txt"));
}

TEST_F(WindowsLaunch, EveryListingWritesTheRelayFileInTheWorkingDirectory)
{
    for (const script::Command &command :
         {script::recentReleases("1"), script::categoryIndex("1"),
          script::categoryListing("A b", "1"), script::urlLinks("u"),
          script::fileInformation("f"), script::fileLinks("f")}) {
        SCOPED_TRACE(script::safeParameterText(command));
        fs::remove(record);
        writeFile(dir.path() / "output.txt", "previous listing, longer than the next one\r\n");
        ASSERT_TRUE(script::launch(command).started());
        ASSERT_TRUE(finished(true));
        EXPECT_EQ(recordedArgs(record), script::arguments(command));
    }
}

struct ShellCall {
    std::string verb, file, parameters;
    bool directoryGiven;
    int show;
};
ShellCall lastCall;

HINSTANCE WINAPI recordingShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                                       LPCSTR directory, INT show)
{
    lastCall = {verb, file, parameters, directory != nullptr || owner != nullptr, show};
    return reinterpret_cast<HINSTANCE>(INT_PTR(42));
}

TEST_F(WindowsLaunch, ShellIsAskedToOpenCmdWithTheShowValue)
{
    const script::Command listing = script::recentReleases("3");
    ASSERT_TRUE(script::windows::launch(listing, recordingShellExecute).started());
    EXPECT_EQ(lastCall.verb, "open");
    EXPECT_EQ(lastCall.file, "cmd.exe");
    EXPECT_EQ(lastCall.parameters, "cmd.exe /c perl script.pl --new --page 3 > output.txt");
    EXPECT_FALSE(lastCall.directoryGiven);
    EXPECT_EQ(lastCall.show, 0);

    const script::Command download = script::urlDownload("http://v/1", 1, {});
    ASSERT_TRUE(script::windows::launch(download, recordingShellExecute).started());
    EXPECT_EQ(lastCall.parameters, " cmd.exe /c perl script.pl --url \"http://v/1\" --wget");
    EXPECT_EQ(lastCall.show, 5);
}

TEST_F(WindowsLaunch, MissingPerlOrScriptIsReportedAndNothingStarts)
{
    fs::remove(dir.path() / "script.pl");
    lastCall = {};
    script::LaunchResult result = script::windows::launch(script::recentReleases("1"), recordingShellExecute);
    EXPECT_TRUE(result.scriptMissing);
    EXPECT_FALSE(result.perlMissing);
    EXPECT_TRUE(lastCall.file.empty());

    fs::remove(dir.path() / "perl.exe");
    writeFile(dir.path() / "script.pl", "");
    char path[32768];
    GetEnvironmentVariableA("PATH", path, sizeof path);
    SetEnvironmentVariableA("PATH", "C:\\nowhere");
    result = script::windows::launch(script::recentReleases("1"), recordingShellExecute);
    SetEnvironmentVariableA("PATH", path);
    EXPECT_TRUE(result.perlMissing);
    EXPECT_FALSE(result.scriptMissing);
    EXPECT_TRUE(lastCall.file.empty());
    EXPECT_NE(script::describe(result).find(dir.path().string()), std::string::npos);
}

} // namespace
