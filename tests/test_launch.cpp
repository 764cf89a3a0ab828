// Launch on Linux with the real perl and the fixture script: what the script
// receives, the relay file, detaching, and the checks made before starting.
#include "command.h"
#include "launch.h"
#include "testsupport.h"
#include "textfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <cctype>
#include <dirent.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
using Args = std::vector<std::string>;

namespace {

class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::optional<std::string> &value) : m_name(name)
    {
        if (const char *old = std::getenv(name))
            m_previous = old;
        set(value);
    }
    ~ScopedEnv() { set(m_previous); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    void set(const std::optional<std::string> &value)
    {
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    std::string m_name;
    std::optional<std::string> m_previous;
};

const std::string kListing =
    "listing line 1 of 3\nlisting line 2 of 3\nlisting line 3 of 3\nend of listing\n";

// Processes other than this one whose working directory is dir: the
// commands still running there.
int processesIn(const fs::path &dir)
{
    const std::string self = std::to_string(::getpid());
    int count = 0;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name == self || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::error_code error;
        if (fs::read_symlink(entry.path() / "cwd", error) == dir && !error)
            ++count;
    }
    return count;
}

// This process's children, by state letter ('Z' for a zombie).
std::string childStates()
{
    std::string states;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string stat = readFile(entry.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        long parent;
        if (rest >> state >> parent && parent == ::getpid())
            states += state;
    }
    return states;
}

std::string perlPath()
{
    for (const char *folder : {"/usr/bin", "/bin", "/usr/local/bin"})
        if (::access((std::string(folder) + "/perl").c_str(), X_OK) == 0)
            return std::string(folder) + "/perl";
    return "perl";
}

// A working directory holding the fixture script, made current.
class LaunchTest : public testing::Test {
protected:
    LaunchTest()
    {
        fs::copy_file(fs::path(TORVANE_FIXTURES) / "script.pl", dir.path() / "script.pl");
        cwd.emplace(dir.path());
    }
    ~LaunchTest() override
    {
        waitFor([&] { return processesIn(dir.path()) == 0; });
    }

    bool finished()
    {
        return waitFor([&] {
            return fs::exists(record) && processesIn(dir.path()) == 0;
        });
    }

    TempDir dir;
    std::optional<ScopedCurrentDir> cwd;
    const fs::path record = dir.path() / "args";
    ScopedEnv recordEnv{"TORVANE_FIXTURE_ARGS", record.string()};
    ScopedEnv holdEnv{"TORVANE_FIXTURE_HOLD", std::nullopt};
    ScopedEnv linesEnv{"TORVANE_FIXTURE_LINES", std::nullopt};
};

struct HostileValue {
    const char *name;
    std::string value;
};

std::ostream &operator<<(std::ostream &out, const HostileValue &v) { return out << v.name; }

class HostileValues : public LaunchTest, public testing::WithParamInterface<HostileValue> {};

TEST_P(HostileValues, QuotedValueReachesScriptAsOneLiteralArgument)
{
    const std::string &value = GetParam().value;
    writeFile(dir.path() / "output.txt", std::string(5000, 'x'));

    const script::LaunchResult result = script::launch(script::urlInformation(value));

    ASSERT_TRUE(result.started()) << script::describe(result);
    ASSERT_TRUE(finished());
    EXPECT_EQ(recordedArgs(record), (Args{"script.pl", "--url", value, "--info"}));
    EXPECT_EQ(readFile(dir.path() / "output.txt"), kListing);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"args", "output.txt", "script.pl"}));
}

TEST_P(HostileValues, UnquotedValueSplitsIntoWordsAndNothingElseRuns)
{
    const std::string &value = GetParam().value;

    const script::LaunchResult result = script::launch(script::search(value, "2"));

    ASSERT_TRUE(result.started()) << script::describe(result);
    ASSERT_TRUE(finished());
    Args expected{"script.pl", "--search"};
    for (const std::string &word : script::splitWords(value))
        expected.push_back(word);
    expected.insert(expected.end(), {"--page", "2"});
    EXPECT_EQ(recordedArgs(record), expected);
    EXPECT_EQ(readFile(dir.path() / "output.txt"), kListing);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"args", "output.txt", "script.pl"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileValues,
    testing::Values(HostileValue{"Blanks", "one  piece film"},
                    HostileValue{"DoubleQuotes", "say \"hi\" \"x"},
                    HostileValue{"Redirection", "a > made.txt 2>&1 < /etc/passwd"},
                    HostileValue{"Ampersand", "a & touch amp && touch amp2"},
                    HostileValue{"Semicolon", "a; touch semi"},
                    HostileValue{"Pipe", "a | tee piped"},
                    HostileValue{"CommandSubstitution", "$(touch subst) ${HOME}"},
                    HostileValue{"Backquotes", "`touch tick`"},
                    HostileValue{"LeadingDash", "-e"},
                    HostileValue{"LeadingDoubleDash", "--hd --directory /"},
                    HostileValue{"NonAscii", "ação café 日本"},
                    HostileValue{"BackslashesAndQuote", "C:\\dir\\ \\\"x\\\\\""},
                    HostileValue{"Globs", "* ?.txt ~"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LaunchTest, EveryListingCommandRedirectsToTheRelayFile)
{
    for (const script::Command &command :
         {script::recentReleases("1"), script::categoryIndex("1"),
          script::categoryListing("A b", "1"), script::urlLinks("u"),
          script::fileInformation("f"), script::fileLinks("f")}) {
        SCOPED_TRACE(script::parameterText(command));
        fs::remove(record);
        writeFile(dir.path() / "output.txt", "previous listing, longer than the next one\n");
        ASSERT_TRUE(script::launch(command).started());
        ASSERT_TRUE(finished());
        EXPECT_EQ(recordedArgs(record), script::arguments(command));
        EXPECT_EQ(readFile(dir.path() / "output.txt"), kListing);
    }
}

TEST_F(LaunchTest, FiftyLaunchesLeaveNoChildBehind)
{
    ScopedEnv lines("TORVANE_FIXTURE_LINES", "0");
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(script::launch(script::recentReleases(std::to_string(i))).started());
    EXPECT_EQ(childStates(), "");
    EXPECT_TRUE(waitFor([&] { return processesIn(dir.path()) == 0; }));
    EXPECT_EQ(childStates(), "");
}

TEST_F(LaunchTest, CommandOutlivesTheProgramThatStartedIt)
{
    const fs::path hold = dir.path() / "release";
    ScopedEnv holdIt("TORVANE_FIXTURE_HOLD", hold.string());
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0)
        ::_exit(script::launch(script::recentReleases("1")).started() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_TRUE(waitFor([&] { return fs::exists(record); }));
    writeFile(hold, "");
    ASSERT_TRUE(finished());
    EXPECT_EQ(readFile(dir.path() / "output.txt"), kListing);
}

// A listing holds the relay file's writer lock from before it empties the
// file until it ends: loads and saves fail meanwhile instead of truncating
// it, and a second listing waits its turn instead of interleaving.
TEST_F(LaunchTest, RunningListingHoldsTheRelayFile)
{
    const fs::path hold = dir.path() / "release";
    const std::string relay = (dir.path() / "output.txt").string();
    {
        ScopedEnv holdIt("TORVANE_FIXTURE_HOLD", hold.string());
        ASSERT_TRUE(script::launch(script::recentReleases("1")).started());
    }
    ASSERT_TRUE(waitFor([&] { return readFile(relay) == "listing line 1 of 3\n"; }));
    EXPECT_THROW(files::loadText(relay), files::FileError);
    EXPECT_THROW(files::saveText(relay, ""), files::FileError);

    {
        ScopedEnv lines("TORVANE_FIXTURE_LINES", "5");
        ASSERT_TRUE(script::launch(script::recentReleases("2")).started());
    }
    EXPECT_EQ(readFile(relay), "listing line 1 of 3\n");

    writeFile(hold, "");
    ASSERT_TRUE(waitFor([&] { return processesIn(dir.path()) == 0; }));
    const std::string last = readFile(relay);
    EXPECT_EQ(last.find('\0'), std::string::npos);
    EXPECT_EQ(last,
              "listing line 1 of 5\nlisting line 2 of 5\nlisting line 3 of 5\n"
              "listing line 4 of 5\nlisting line 5 of 5\nend of listing\n");
}

// A folder holding an executable stand-in for the terminal emulator, which
// records its arguments and runs what follows "-e".
class VisibleLaunch : public LaunchTest {
protected:
    VisibleLaunch()
    {
        fs::create_directory(bin.path() / "only-perl");
        fs::create_symlink(perlPath(), bin.path() / "only-perl" / "perl");
        const fs::path terminal = bin.path() / "x-terminal-emulator";
        writeFile(terminal, "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$TERMINAL_RECORD\"\n"
                            "[ \"$1\" = -e ] && shift\n"
                            "exec \"$@\"\n");
        fs::permissions(terminal, fs::perms::owner_all);
    }
    TempDir bin;
    const fs::path terminalRecord = bin.path() / "terminal-args";
    ScopedEnv recordTerminal{"TERMINAL_RECORD", terminalRecord.string()};
};

TEST_F(VisibleLaunch, RunsTheScriptInATerminalEmulator)
{
    ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    writeFile(dir.path() / "output.txt", "untouched");

    const script::LaunchResult result =
        script::launch(script::urlDownload("http://v/1 & x", 1, {true, "/d", true}));

    ASSERT_TRUE(result.started()) << script::describe(result);
    ASSERT_TRUE(finished());
    const std::string terminalArgs = readFile(terminalRecord);
    EXPECT_EQ(terminalArgs.substr(0, 3), "-e\n");
    EXPECT_NE(terminalArgs.find("perl\nscript.pl\n--url\nhttp://v/1 & x\n"), std::string::npos)
        << terminalArgs;
    EXPECT_EQ(recordedArgs(record),
              (Args{"script.pl", "--url", "http://v/1 & x", "--wget", "--directory", "/d", "--hd"}));
    EXPECT_EQ(readFile(dir.path() / "output.txt"), "untouched");
}

TEST_F(VisibleLaunch, WithoutATerminalIsReportedAndStartsNothing)
{
    ScopedEnv path("PATH", (bin.path() / "only-perl").string());

    const script::LaunchResult result = script::launch(script::categoryDownload("c", "1", 0));

    EXPECT_FALSE(result.started());
    EXPECT_TRUE(result.terminalMissing);
    EXPECT_NE(script::describe(result).find("terminal"), std::string::npos);
    EXPECT_EQ(processesIn(dir.path()), 0);
    EXPECT_FALSE(fs::exists(record));
}

struct MissingCase {
    const char *name;
    bool perlOnPath;
    bool scriptInFolder;
};

std::ostream &operator<<(std::ostream &out, const MissingCase &c) { return out << c.name; }

class MissingPieces : public VisibleLaunch, public testing::WithParamInterface<MissingCase> {};

TEST_P(MissingPieces, AreReportedWithTheFolderAndNothingStarts)
{
    const MissingCase &c = GetParam();
    ScopedEnv path("PATH", (bin.path() / (c.perlOnPath ? "only-perl" : "nowhere")).string());
    if (!c.scriptInFolder)
        fs::remove(dir.path() / "script.pl");

    for (const script::Command &command :
         {script::recentReleases("1"), script::urlDownload("u", 0, {})}) {
        const script::LaunchResult result = script::launch(command);
        EXPECT_FALSE(result.started());
        EXPECT_EQ(result.perlMissing, !c.perlOnPath);
        EXPECT_EQ(result.scriptMissing, !c.scriptInFolder);
        EXPECT_EQ(result.folder, dir.path().string());
        const std::string message = script::describe(result);
        EXPECT_NE(message.find(dir.path().string()), std::string::npos) << message;
        EXPECT_EQ(message.find("perl não"), c.perlOnPath ? std::string::npos : 2) << message;
        EXPECT_EQ(message.find("script.pl não") != std::string::npos, !c.scriptInFolder)
            << message;
    }
    EXPECT_EQ(namesIn(dir.path()).count("output.txt"), 0u);
    EXPECT_FALSE(fs::exists(record));
}

INSTANTIATE_TEST_SUITE_P(Table, MissingPieces,
                         testing::Values(MissingCase{"Perl", false, true},
                                         MissingCase{"Script", true, false},
                                         MissingCase{"Both", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
