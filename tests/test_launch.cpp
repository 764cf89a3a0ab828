// Launch on Linux with the real perl and the fixture script: what the script
// receives, the relay file, detaching, and the checks made before starting.
#include "command.h"
#include "launch.h"
#include "ordinaryuser.h"
#include "testsupport.h"
#include "textfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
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

// The name the system shows for a process.
std::string nameOf(const fs::path &procEntry)
{
    std::string name = readFile(procEntry / "comm");
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

const std::string kKeeper = "torvane-keeper";

// Processes other than this one and the listings' keepers whose working
// directory is dir: the commands still running there.
int processesIn(const fs::path &dir)
{
    const std::string self = std::to_string(::getpid());
    int count = 0;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name == self || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::error_code error;
        if (fs::read_symlink(entry.path() / "cwd", error) == dir && !error && nameOf(entry.path()) != kKeeper)
            ++count;
    }
    return count;
}

// What /proc says of a process: its state letter ('Z' for a zombie), its
// parent and its process group.
struct ProcessStat {
    pid_t pid = 0;
    char state = 0;
    long parent = 0;
    long group = 0;
};

std::optional<ProcessStat> statOf(const fs::path &procEntry)
{
    const std::string name = procEntry.filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
        return std::nullopt;
    const std::string stat = readFile(procEntry / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return std::nullopt;
    ProcessStat seen;
    std::istringstream rest(stat.substr(close + 2));
    if (!(rest >> seen.state >> seen.parent >> seen.group))
        return std::nullopt;
    seen.pid = pid_t(std::stol(name));
    return seen;
}

std::vector<ProcessStat> allProcesses()
{
    std::vector<ProcessStat> all;
    for (const auto &entry : fs::directory_iterator("/proc"))
        if (const auto seen = statOf(entry.path()))
            all.push_back(*seen);
    return all;
}

// The children of a process, by state letter: the keepers of the listings
// this process holds ('S' while they wait), or zombies ('Z') none reaped.
std::string childStates(pid_t parent = ::getpid())
{
    std::string states;
    for (const ProcessStat &process : allProcesses())
        if (process.parent == parent)
            states += process.state;
    return states;
}

void reapChild(pid_t child)
{
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const ProcessStat &process : allProcesses())
        if (process.parent == parent)
            children.push_back(process.pid);
    return children;
}

// Whether the process runs (a zombie has ended).
bool isAlive(pid_t pid)
{
    const auto seen = statOf("/proc/" + std::to_string(pid));
    return seen && seen->state != 'Z';
}

// The processes of a process group, in the order of their pids.
std::vector<pid_t> groupOf(pid_t group)
{
    std::vector<pid_t> members;
    for (const ProcessStat &process : allProcesses())
        if (process.group == group && process.state != 'Z')
            members.push_back(process.pid);
    std::sort(members.begin(), members.end());
    return members;
}

// Whether the process has the file open.
bool holdsFile(pid_t pid, const fs::path &file)
{
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        if (fs::read_symlink(entry.path(), error) == file)
            return true;
    return false;
}

// Processes other than this one running this very program, but for the
// keepers of listings: forked copies that never became the command.
int copiesOfThisProgram()
{
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string me = std::to_string(::getpid());
    int count = 0;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        const std::string name = entry.path().filename().string();
        if (name != me && std::isdigit(static_cast<unsigned char>(name[0])) &&
            fs::read_symlink(entry.path() / "exe", error) == self && !error &&
            nameOf(entry.path()) != kKeeper)
            ++count;
    }
    return count;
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

// A launch in the working folder it is given, whatever the process's own
// folder (a dialog may have moved it): script.pl is looked for, and
// output.txt written, there, and the script runs there with the arguments
// it always receives; another folder holding its own is not touched.
TEST_F(LaunchTest, RunsInTheFolderGivenWhateverTheProcesssOwn)
{
    const TempDir elsewhere;
    writeFile(elsewhere.path() / "output.txt", "elsewhere's listing\n");
    writeFile(elsewhere.path() / "script.pl", "die \"elsewhere's script\\n\";\n");
    const ScopedCurrentDir moved(elsewhere.path());

    script::LaunchResult result = script::launch(script::recentReleases("1"), script::LaunchPlace{dir.utf8()});
    ASSERT_TRUE(result.started()) << script::describe(result);
    EXPECT_EQ(result.folder, dir.utf8());
    ASSERT_TRUE(finished());
    EXPECT_EQ(recordedArgs(record), (Args{"script.pl", "--new", "--page", "1"}));
    EXPECT_EQ(readFile(dir.path() / "output.txt"), kListing);
    EXPECT_EQ(readFile(elsewhere.path() / "output.txt"), "elsewhere's listing\n");

    // Missing there, it is said missing there, though the process's folder has one.
    fs::remove(dir.path() / "script.pl");
    result = script::launch(script::recentReleases("1"), script::LaunchPlace{dir.utf8()});
    EXPECT_TRUE(result.scriptMissing);
    EXPECT_NE(script::describe(result).find("\n" + dir.utf8()), std::string::npos) << script::describe(result);
    EXPECT_EQ(namesIn(elsewhere.path()), (std::set<std::string>{"output.txt", "script.pl"}));
}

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
        const script::LaunchResult result = script::launch(command);
        ASSERT_TRUE(result.started());
        ASSERT_TRUE(finished());
        EXPECT_EQ(recordedArgs(record), script::arguments(command));
        EXPECT_EQ(readFile(dir.path() / "output.txt"), kListing);
    }
}

// A listing held running: the fixture script starts a child of its own and
// reports both pids, then waits after its first line until released.
struct HeldListing {
    fs::path pidsFile;
    fs::path release;
    mutable script::LaunchResult result;

    HeldListing(const fs::path &dir, const std::string &name, script::Listing *superseded = nullptr)
        : pidsFile(dir / (name + ".pids")), release(dir / (name + ".release"))
    {
        ScopedEnv pids("TORVANE_FIXTURE_PIDS", pidsFile.string());
        ScopedEnv hold("TORVANE_FIXTURE_HOLD", release.string());
        result = script::launch(script::recentReleases(name), superseded);
    }
    // The script's pid first, then its child's.
    std::vector<pid_t> pids() const
    {
        std::vector<pid_t> found;
        if (!waitFor([&] { return fs::exists(pidsFile); }))
            return found;
        std::istringstream lines(readFile(pidsFile));
        for (pid_t pid; lines >> pid;)
            found.push_back(pid);
        return found;
    }
    void letGo() const { writeFile(release, ""); }
};

TEST_F(LaunchTest, NewListingEndsTheOneItSupersedesWithAllItStarted)
{
    // A descriptor such as the window's display connection, open in the
    // program, inheritable, before anything is launched.
    const fs::path connection = dir.path() / "connection";
    writeFile(connection, "");
    const int window = ::open(connection.c_str(), O_RDONLY);
    ASSERT_GE(window, 0);

    HeldListing first(dir.path(), "1");
    ASSERT_TRUE(first.result.started()) << script::describe(first.result);
    ASSERT_TRUE(first.result.listing.running());
    const std::vector<pid_t> firstPids = first.pids();
    ASSERT_EQ(firstPids.size(), 2u);
    ASSERT_TRUE(waitFor([&] { return readFile(dir.path() / "output.txt") == "listing line 1 of 3\n"; }));

    script::Listing current = std::move(first.result.listing);
    const auto started = std::chrono::steady_clock::now();
    const HeldListing second(dir.path(), "2", &current);
    const auto took = std::chrono::steady_clock::now() - started;
    std::cout << "superseding a running listing took "
              << std::chrono::duration<double, std::milli>(took).count() << " ms\n";

    ASSERT_TRUE(second.result.started()) << script::describe(second.result);
    EXPECT_FALSE(current.running());
    for (const pid_t pid : firstPids)
        EXPECT_FALSE(isAlive(pid)) << pid;
    const std::vector<pid_t> secondPids = second.pids();
    ASSERT_EQ(secondPids.size(), 2u);
    EXPECT_EQ(groupOf(secondPids[0]), secondPids);
    for (const pid_t pid : secondPids)
        EXPECT_FALSE(holdsFile(pid, connection)) << pid;
    // The second listing's keeper, which holds nothing of the program's either.
    const std::vector<pid_t> keepers = childrenOf(::getpid());
    ASSERT_EQ(keepers.size(), 1u);
    EXPECT_FALSE(holdsFile(keepers[0], connection));
    EXPECT_FALSE(holdsFile(keepers[0], dir.path() / "output.txt"));
    EXPECT_EQ(copiesOfThisProgram(), 0);

    second.letGo();
    ASSERT_TRUE(waitFor([&] { return !isAlive(secondPids[0]) && !isAlive(secondPids[1]); }));
    // The keeper goes once the script and its child have, and is reaped.
    ASSERT_TRUE(waitFor([&] { return second.result.listing.finished(); }));
    EXPECT_EQ(childStates(), "");
    EXPECT_EQ(readFile(dir.path() / "output.txt"), kListing);
    EXPECT_EQ(recordedArgs(record), (Args{"script.pl", "--new", "--page", "2"}));
    ::close(window);
}

// Rapid repeated clicks: each listing ends the one before, and only the
// last is left, with its output whole.
TEST_F(LaunchTest, RapidListingsEachSupersedeTheLast)
{
    const fs::path release = dir.path() / "release";
    ScopedEnv hold("TORVANE_FIXTURE_HOLD", release.string());
    script::Listing current;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 1; i <= 50; ++i) {
        script::LaunchResult result = script::launch(script::recentReleases(std::to_string(i)), &current);
        ASSERT_TRUE(result.started()) << i << ": " << script::describe(result);
        current = std::move(result.listing);
    }
    std::cout << "50 listings, each superseding the last, took "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count()
              << " ms\n";
    EXPECT_EQ(childStates(), "S"); // the last listing's keeper: every other is gone and reaped
    EXPECT_EQ(copiesOfThisProgram(), 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(record) && processesIn(dir.path()) == 1; }));
    writeFile(release, "");
    ASSERT_TRUE(finished());
    EXPECT_EQ(recordedArgs(record), (Args{"script.pl", "--new", "--page", "50"}));
    EXPECT_EQ(readFile(dir.path() / "output.txt"), kListing);
}

TEST_F(LaunchTest, EndingIsHarmlessOnceAListingHasFinished)
{
    script::Listing never;
    EXPECT_FALSE(never.running());
    never.end();

    script::LaunchResult result = script::launch(script::recentReleases("1"));
    ASSERT_TRUE(result.started());
    ASSERT_TRUE(finished());
    // Its end is told a moment after the script is gone.
    EXPECT_TRUE(waitFor([&] { return !result.listing.running(); }));
    result.listing.end();
    result.listing.end();
    EXPECT_EQ(readFile(dir.path() / "output.txt"), kListing);

    // A new listing after one that has finished on its own is not held up.
    script::LaunchResult next = script::launch(script::recentReleases("2"), &result.listing);
    ASSERT_TRUE(next.started()) << script::describe(next);
    ASSERT_TRUE(finished());
    EXPECT_EQ(recordedArgs(record), (Args{"script.pl", "--new", "--page", "2"}));
}

// A download runs in the user's console: a listing never ends it, and it
// never ends a listing.
TEST_F(LaunchTest, DownloadIsNeitherEndedNorEnds)
{
    const fs::path bin = dir.path() / "bin";
    fs::create_directory(bin);
    writeFile(bin / "x-terminal-emulator", "#!/bin/sh\nshift\nexec \"$@\" > /dev/null\n");
    fs::permissions(bin / "x-terminal-emulator", fs::perms::owner_all);
    ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));

    HeldListing listing(dir.path(), "listing");
    ASSERT_TRUE(listing.result.started());
    const std::vector<pid_t> listingPids = listing.pids();
    ASSERT_EQ(listingPids.size(), 2u);
    script::Listing current = std::move(listing.result.listing);

    const fs::path downloadPids = dir.path() / "download.pids";
    const fs::path downloadRelease = dir.path() / "download.release";
    script::LaunchResult download;
    {
        ScopedEnv pids("TORVANE_FIXTURE_PIDS", downloadPids.string());
        ScopedEnv hold("TORVANE_FIXTURE_HOLD", downloadRelease.string());
        download = script::launch(script::urlDownload("u", 0, {}), &current);
    }
    ASSERT_TRUE(download.started()) << script::describe(download);
    EXPECT_FALSE(download.listing.running());
    EXPECT_TRUE(current.running());
    ASSERT_TRUE(waitFor([&] { return fs::exists(downloadPids); }));
    std::istringstream lines(readFile(downloadPids));
    pid_t downloadScript = 0, downloadChild = 0;
    lines >> downloadScript >> downloadChild;

    {
        ScopedEnv lines("TORVANE_FIXTURE_LINES", "0");
        script::LaunchResult next = script::launch(script::recentReleases("2"), &current);
        ASSERT_TRUE(next.started()) << script::describe(next);
        download.listing.end();
        next.listing.end();
    }
    for (const pid_t pid : listingPids)
        EXPECT_FALSE(isAlive(pid));
    EXPECT_TRUE(isAlive(downloadScript));
    EXPECT_TRUE(isAlive(downloadChild));

    writeFile(downloadRelease, "");
    ASSERT_TRUE(waitFor([&] { return !isAlive(downloadScript) && !isAlive(downloadChild); }));
}

// The relay file held by a writer that is not the listing being superseded:
// nothing starts, and nothing is left waiting for it either.
TEST_F(LaunchTest, RelayHeldBySomeoneElseStartsNothing)
{
    const std::string relay = (dir.path() / "output.txt").string();
    writeFile(relay, "someone else's\n");
    const int holder = ::open(relay.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    script::Listing none;
    for (script::Listing *superseded : {static_cast<script::Listing *>(nullptr), &none}) {
        const auto started = std::chrono::steady_clock::now();
        const script::LaunchResult result = script::launch(script::recentReleases("1"), superseded);
        const auto took = std::chrono::steady_clock::now() - started;

        EXPECT_FALSE(result.started());
        EXPECT_EQ(result.relayFailure, "Cannot create file \"" + relay + "\". " + files::kInUseReason);
        EXPECT_EQ(script::describe(result),
                  "A saída da listagem não pode ser gravada; o comando não foi iniciado.\n" +
                      result.relayFailure + ".");
        std::cout << "refusing a listing whose relay someone else holds took "
                  << std::chrono::duration<double, std::milli>(took).count() << " ms\n";
        EXPECT_FALSE(result.listing.running());
        EXPECT_EQ(childStates(), "");
        EXPECT_EQ(copiesOfThisProgram(), 0);
        EXPECT_EQ(processesIn(dir.path()), 0);
        EXPECT_FALSE(fs::exists(record));
        EXPECT_EQ(readFile(relay), "someone else's\n");
    }
    ::close(holder);
}

// What a script may leave running: a child that leaves its process group
// for a session of its own, as a daemon does, or one that outlives the
// script, holding the relay file or sending its output elsewhere. All of it
// is the listing's, and goes when the listing is superseded or ended, so
// that the next listing is not refused.
struct LeftBehind {
    const char *name;
    bool escapes;   // the child makes a session of its own
    bool outlives;  // the script ends at once, leaving the child behind
    bool elsewhere; // the child sends its output elsewhere
};

std::ostream &operator<<(std::ostream &out, const LeftBehind &c) { return out << c.name; }

class WhatTheScriptStarted : public LaunchTest, public testing::WithParamInterface<LeftBehind> {
protected:
    HeldListing start(const std::string &name)
    {
        const LeftBehind &c = GetParam();
        ScopedEnv escape("TORVANE_FIXTURE_ESCAPE", c.escapes ? std::optional<std::string>("1") : std::nullopt);
        ScopedEnv leave("TORVANE_FIXTURE_LEAVE", c.outlives ? std::optional<std::string>("1") : std::nullopt);
        ScopedEnv elsewhere("TORVANE_FIXTURE_ELSEWHERE",
                            c.elsewhere ? std::optional<std::string>("1") : std::nullopt);
        return HeldListing(dir.path(), name);
    }
};

TEST_P(WhatTheScriptStarted, GoesWithTheListing)
{
    for (const bool superseded : {true, false}) {
        SCOPED_TRACE(superseded ? "superseded" : "ended");
        HeldListing first = start(superseded ? "1" : "3");
        ASSERT_TRUE(first.result.started()) << script::describe(first.result);
        const std::vector<pid_t> pids = first.pids();
        ASSERT_EQ(pids.size(), 2u);
        if (GetParam().outlives) {
            ASSERT_TRUE(waitFor([&] { return !isAlive(pids[0]); }));
            ASSERT_TRUE(waitFor([&] { return !first.result.listing.running(); }));
            // Ended, with what it started still there.
            EXPECT_TRUE(first.result.listing.ending());
            EXPECT_FALSE(first.result.listing.finished());
        }
        ASSERT_TRUE(isAlive(pids[1]));
        script::Listing current = std::move(first.result.listing);

        if (superseded) {
            script::LaunchResult second = script::launch(script::recentReleases("2"), &current);
            ASSERT_TRUE(second.started()) << script::describe(second);
            ASSERT_TRUE(finished());
            EXPECT_EQ(readFile(dir.path() / "output.txt"), kListing);
        } else {
            current.end();
        }
        EXPECT_FALSE(isAlive(pids[0]));
        EXPECT_FALSE(isAlive(pids[1]));
        EXPECT_TRUE(waitFor([&] { return childStates().empty(); })) << childStates();
        fs::remove(record);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WhatTheScriptStarted,
                         testing::Values(LeftBehind{"EscapedWhileTheScriptRuns", true, false, false},
                                         LeftBehind{"OutlivesTheScriptHoldingTheRelay", false, true, false},
                                         LeftBehind{"OutlivesTheScriptWritingElsewhere", false, true, true},
                                         LeftBehind{"EscapedAndOutlivesWritingElsewhere", true, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A listing that is not handed over to be superseded keeps the relay file:
// loads and saves fail meanwhile instead of truncating it, and a listing
// that would write it too is refused instead of interleaving.
TEST_F(LaunchTest, RunningListingHoldsTheRelayFile)
{
    const HeldListing first(dir.path(), "1");
    ASSERT_TRUE(first.result.started());
    const std::string relay = (dir.path() / "output.txt").string();
    ASSERT_TRUE(waitFor([&] { return readFile(relay) == "listing line 1 of 3\n"; }));
    EXPECT_THROW(files::loadText(relay), files::FileError);
    EXPECT_THROW(files::saveText(relay, ""), files::FileError);

    const script::LaunchResult second = script::launch(script::recentReleases("2"));
    EXPECT_FALSE(second.started());
    EXPECT_NE(second.relayFailure.find(files::kInUseReason), std::string::npos) << second.relayFailure;
    // Who holds it is said: the script and its child.
    const std::vector<pid_t> pids = first.pids();
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_EQ(std::set<std::string>(second.relayHolders.begin(), second.relayHolders.end()),
              (std::set<std::string>{std::to_string(pids[0]) + " (perl)", std::to_string(pids[1]) + " (perl)"}));
    EXPECT_NE(script::describe(second).find("\nOs processos "), std::string::npos) << script::describe(second);
    EXPECT_EQ(readFile(relay), "listing line 1 of 3\n");
    EXPECT_TRUE(first.result.listing.running());

    first.letGo();
    ASSERT_TRUE(waitFor([&] { return processesIn(dir.path()) == 0; }));
    EXPECT_EQ(readFile(relay), kListing);
    EXPECT_EQ(recordedArgs(record), (Args{"script.pl", "--new", "--page", "1"}));
}

// How a listing ended, as its script ended: the exit status and the last
// bytes of what it wrote on its error output, however much that was.
struct EndingCase {
    const char *name;
    std::optional<std::string> status; // TORVANE_FIXTURE_STATUS
    std::optional<std::string> error;  // TORVANE_FIXTURE_ERROR
    std::optional<std::string> flood;  // TORVANE_FIXTURE_FLOOD
    std::uint32_t code;
    std::string errorEnds; // what the error output kept ends with
    std::size_t errorSize;
    std::string listing;
};

std::ostream &operator<<(std::ostream &out, const EndingCase &c) { return out << c.name; }

class Endings : public LaunchTest, public testing::WithParamInterface<EndingCase> {};

TEST_P(Endings, AreToldWithTheStatusAndTheLastErrorOutput)
{
    const EndingCase &c = GetParam();
    const ScopedEnv status("TORVANE_FIXTURE_STATUS", c.status);
    const ScopedEnv error("TORVANE_FIXTURE_ERROR", c.error);
    const ScopedEnv flood("TORVANE_FIXTURE_FLOOD", c.flood);

    const script::LaunchResult result = script::launch(script::recentReleases("1"));
    ASSERT_TRUE(result.started()) << script::describe(result);
    std::optional<script::Ending> ending;
    ASSERT_TRUE(waitFor([&] { return bool(ending = result.listing.ending()); }));

    EXPECT_FALSE(result.listing.running());
    EXPECT_FALSE(ending->signalled);
    EXPECT_EQ(ending->code, c.code);
    EXPECT_EQ(ending->failed(), c.code != 0);
    EXPECT_EQ(ending->errorOutput.size(), c.errorSize);
    ASSERT_GE(ending->errorOutput.size(), c.errorEnds.size());
    EXPECT_EQ(ending->errorOutput.substr(ending->errorOutput.size() - c.errorEnds.size()), c.errorEnds);
    EXPECT_EQ(readFile(dir.path() / "output.txt"), c.listing);
    // Its keeper has gone too, and is reaped.
    EXPECT_TRUE(waitFor([&] { return result.listing.finished(); }));
    EXPECT_EQ(childStates(), "");
}

const std::string kWarning = "aviso: " + std::string(72, 'x') + "\n";

// How much of lines of one length the error output keeps: as many whole
// lines as fit after the last one.
std::size_t keptOf(std::size_t lineSize, std::size_t lastLine = 0)
{
    return (script::kErrorTailSize - lastLine) / lineSize * lineSize + lastLine;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Endings,
    testing::Values(
        EndingCase{"Succeeds", {}, {}, {}, 0, "", 0, kListing},
        EndingCase{"FailsSayingWhy", "2", {}, {}, 2, "ERRO: servidor fora do ar (codigo 503)\n", 39, ""},
        EndingCase{"FailsInTheSystemCodePage", "1", std::string("N\xe3o h\xe1 conex\xe3o"), {}, 1,
                   "N\xe3o h\xe1 conex\xe3o\n", 15, ""},
        EndingCase{"FailsWithAHighStatus", "255", {}, {}, 255, "(codigo 503)\n", 39, ""},
        EndingCase{"FloodsItsErrorOutputAndSucceeds", {}, {}, std::to_string(8 << 20), 0, kWarning,
                   keptOf(kWarning.size()), kListing},
        EndingCase{"FloodsItsErrorOutputAndFails", "3", {}, std::to_string(1 << 20), 3,
                   kWarning + "ERRO: servidor fora do ar (codigo 503)\n", keptOf(kWarning.size(), 39), ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The memory a flood of error output costs: the keeper keeps a fixed tail,
// so what it holds does not grow with what the script prints.
TEST_F(LaunchTest, ErrorOutputCostsTheSameMemoryHoweverMuchIsPrinted)
{
    const auto keeperMemory = [&](std::size_t bytes) {
        const ScopedEnv flood("TORVANE_FIXTURE_FLOOD", std::to_string(bytes));
        const ScopedEnv status("TORVANE_FIXTURE_STATUS", std::string("1"));
        const fs::path release = dir.path() / "release";
        const ScopedEnv hold("TORVANE_FIXTURE_HOLD", release.string());
        fs::remove(release);
        const script::LaunchResult result = script::launch(script::recentReleases("1"));
        EXPECT_TRUE(result.started()) << script::describe(result);
        // The script holds once it has printed all of it but what the pipe
        // holds: by then the keeper has read the rest.
        std::vector<pid_t> keepers;
        EXPECT_TRUE(waitFor([&] { return (keepers = childrenOf(::getpid())).size() == 1; }));
        const auto started = std::chrono::steady_clock::now();
        std::optional<script::Ending> ending;
        std::string rss;
        writeFile(release, "");
        waitFor([&] {
            std::istringstream status(readFile(fs::path("/proc") / std::to_string(keepers.at(0)) / "status"));
            for (std::string line; std::getline(status, line);)
                if (line.rfind("VmRSS:", 0) == 0)
                    rss = line.substr(6);
            return bool(ending = result.listing.ending());
        }, std::chrono::seconds(120));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_TRUE(ending && ending->errorOutput.size() == keptOf(kWarning.size(), 39));
        std::cout << "error output of " << (bytes >> 20) << " MB: keeper's resident memory" << rss
                  << ", the listing ended " << seconds << " s after its hold\n";
        return rss;
    };
    keeperMemory(1 << 20);
    keeperMemory(64 << 20);
}

// The program killed, however it ends: the keeper sees its end of the
// socket close and ends the listing with everything the script started.
// A forked child of the test stands for the program.
class KilledProgram : public LaunchTest, public testing::WithParamInterface<LeftBehind> {};

TEST_P(KilledProgram, TakesItsListingWithIt)
{
    const LeftBehind &c = GetParam();
    const fs::path pidsFile = dir.path() / "listing.pids";
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::setenv("TORVANE_FIXTURE_PIDS", pidsFile.c_str(), 1);
        ::setenv("TORVANE_FIXTURE_HOLD", (dir.path() / "never").c_str(), 1);
        if (c.escapes)
            ::setenv("TORVANE_FIXTURE_ESCAPE", "1", 1);
        if (c.outlives)
            ::setenv("TORVANE_FIXTURE_LEAVE", "1", 1);
        if (c.elsewhere)
            ::setenv("TORVANE_FIXTURE_ELSEWHERE", "1", 1);
        const script::LaunchResult result = script::launch(script::recentReleases("1"));
        if (!result.started())
            ::_exit(1);
        for (;;)
            ::pause();
    }
    std::vector<pid_t> pids;
    ASSERT_TRUE(waitFor([&] {
        std::istringstream lines(readFile(pidsFile));
        pids.clear();
        for (pid_t pid; lines >> pid;)
            pids.push_back(pid);
        return pids.size() == 2;
    }));
    ASSERT_TRUE(isAlive(pids[1]));

    ::kill(program, SIGKILL);
    reapChild(program);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor([&] { return !isAlive(pids[0]) && !isAlive(pids[1]); }, std::chrono::seconds(1)));
    std::cout << "the listing was gone "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - killed).count()
              << " ms after the program was killed\n";
    EXPECT_EQ(processesIn(dir.path()), 0);
    EXPECT_EQ(copiesOfThisProgram(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, KilledProgram,
                         testing::Values(LeftBehind{"WhileTheScriptRuns", false, false, false},
                                         LeftBehind{"EscapedChild", true, false, false},
                                         LeftBehind{"ChildThatOutlivesTheScript", false, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Ending a listing that has finished touches no process, even one that
// holds the relay file the listing wrote, in a session of its own whose id
// is any number at all. Such a holder refuses the next listing, which says
// who it is.
TEST_F(LaunchTest, EndingAFinishedListingLeavesOthersAloneAndAHolderIsNamed)
{
    script::LaunchResult finishedListing = script::launch(script::recentReleases("1"));
    ASSERT_TRUE(finishedListing.started());
    ASSERT_TRUE(finished());
    ASSERT_TRUE(waitFor([&] { return !finishedListing.listing.running(); }));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::setsid();
        const int relay = ::open("output.txt", O_RDWR);
        ::flock(relay, LOCK_EX);
        ::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    finishedListing.listing.end();
    EXPECT_TRUE(isAlive(holder));

    const script::LaunchResult next = script::launch(script::recentReleases("2"), &finishedListing.listing);
    EXPECT_FALSE(next.started());
    const std::string name = nameOf(fs::path("/proc") / std::to_string(holder));
    EXPECT_EQ(next.relayHolders, std::vector<std::string>{std::to_string(holder) + " (" + name + ")"});
    EXPECT_EQ(script::describe(next),
              "A saída da listagem não pode ser gravada; o comando não foi iniciado.\n" + next.relayFailure +
                  ".\nO processo " + std::to_string(holder) + " (" + name +
                  ") ainda usa o arquivo, talvez de uma listagem anterior; encerre-o para listar de novo.");
    EXPECT_TRUE(isAlive(holder));
    ::kill(holder, SIGKILL);
    reapChild(holder);
}

// What an ordinary user meets: a relay file they may not write is told
// before the running listing is ended, so that listing goes on.
TEST_F(LaunchTest, UnwritableRelayLeavesTheRunningListingAlone)
{
    fs::permissions(dir.path(), fs::perms::all);
    ::chown(dir.path().c_str(), ordinaryuser::uid(), ordinaryuser::gid());
    const std::string outcome = ordinaryuser::run([&] {
        HeldListing first(dir.path(), "1");
        if (!first.result.started())
            return "first: " + script::describe(first.result);
        const std::vector<pid_t> pids = first.pids();
        if (pids.size() != 2)
            return std::string("no pids");
        fs::permissions(dir.path() / "output.txt", fs::perms::owner_read);
        script::Listing current = std::move(first.result.listing);
        const script::LaunchResult second = script::launch(script::recentReleases("2"), &current);
        std::string seen = second.relayFailure + "|" + (current.running() ? "running" : "ended");
        for (const pid_t pid : pids)
            seen += isAlive(pid) ? "|alive" : "|gone";
        current.end();
        for (const pid_t pid : pids)
            seen += isAlive(pid) ? "|alive" : "|gone";
        return seen;
    });
    EXPECT_EQ(outcome, "Cannot create file \"" + (dir.path() / "output.txt").string() +
                           "\". Permission denied|running|alive|alive|gone|gone");
    EXPECT_EQ(childStates(), "");
}

// A program that cannot be executed although it is there: the system's
// reason is told, and nothing is left behind.
TEST_F(LaunchTest, ExecFailureIsToldInTheSystemsWords)
{
    const fs::path bin = dir.path() / "bin";
    fs::create_directory(bin);
    writeFile(bin / "perl", "#!/nonexistent/interpreter\n");
    fs::permissions(bin / "perl", fs::perms::owner_all);
    ScopedEnv path("PATH", bin.string());

    const script::LaunchResult result = script::launch(script::recentReleases("1"));

    EXPECT_FALSE(result.started());
    EXPECT_EQ(result.failure, std::strerror(ENOENT));
    EXPECT_EQ(script::describe(result),
              std::string("O comando não pôde ser iniciado: ") + std::strerror(ENOENT) + ".");
    EXPECT_FALSE(result.listing.running());
    EXPECT_EQ(childStates(), "");
    EXPECT_EQ(copiesOfThisProgram(), 0);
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

// The console of a download stays open when the script fails, with a line
// that says so, until a key is pressed; it closes when the script
// succeeds. The shell that does it parses none of the values. A stand-in
// terminal sends what the console shows to a file and reads its keys from
// a pipe.
TEST_F(VisibleLaunch, ConsoleStaysOpenOnlyWhenTheScriptFails)
{
    const fs::path terminal = bin.path() / "x-terminal-emulator";
    writeFile(terminal, "#!/bin/sh\n"
                        "[ \"$1\" = -e ] && shift\n"
                        "exec \"$@\" > \"$CONSOLE_OUTPUT\" 2>&1 < \"$CONSOLE_KEYS\"\n");
    fs::permissions(terminal, fs::perms::owner_all);
    ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    const fs::path output = dir.path() / "console";
    const fs::path keys = bin.path() / "keys";
    ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
    const int keyboard = ::open(keys.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keyboard, 0);
    ScopedEnv outputEnv("CONSOLE_OUTPUT", output.string());
    ScopedEnv keysEnv("CONSOLE_KEYS", keys.string());
    const std::string value = "$(touch pwned) \"$@\" `touch tick`; exit 0";

    for (const int status : {0, 2}) {
        SCOPED_TRACE(status);
        ScopedEnv fails("TORVANE_FIXTURE_STATUS",
                        status ? std::optional<std::string>(std::to_string(status)) : std::nullopt);
        fs::remove(record);
        const script::LaunchResult result = script::launch(script::urlDownload(value, 0, {}));
        ASSERT_TRUE(result.started()) << script::describe(result);
        ASSERT_TRUE(waitFor([&] { return fs::exists(record); }));
        EXPECT_EQ(recordedArgs(record), (Args{"script.pl", "--url", value, "--down"}));
        const std::string line =
            "O script terminou com erro, código " + std::to_string(status) + ". Pressione uma tecla para fechar.";
        if (status == 0) {
            EXPECT_TRUE(waitFor([&] { return processesIn(dir.path()) == 0; }));
            EXPECT_EQ(readFile(output).find("terminou com erro"), std::string::npos) << readFile(output);
        } else {
            ASSERT_TRUE(waitFor([&] { return readFile(output).find(line) != std::string::npos; }))
                << readFile(output);
            EXPECT_NE(readFile(output).find("ERRO: servidor fora do ar (codigo 503)\n"), std::string::npos);
            // The console waits for its key (its shell, reading it).
            EXPECT_GT(processesIn(dir.path()), 0);
            ASSERT_EQ(::write(keyboard, "x", 1), 1);
            EXPECT_TRUE(waitFor([&] { return processesIn(dir.path()) == 0; }));
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
    EXPECT_FALSE(fs::exists(dir.path() / "tick"));
    ::close(keyboard);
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
