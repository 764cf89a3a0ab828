// Launch on Windows through the real path: cmd.exe from the system folder
// runs a stand-in perl.exe that records the arguments it got.
#include "command.h"
#include "launch.h"
#include "launch_windows.h"
#include "testsupport.h"
#include "textfile.h"
#include "wintext.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cwchar>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>

using namespace testsupport;
using files::wintext::utf8;
using files::wintext::wide;
using Args = std::vector<std::string>;

namespace {

const std::string kListing =
    "listing line 1 of 3\r\nlisting line 2 of 3\r\nlisting line 3 of 3\r\nend of listing\r\n";

// What a download's console runs after the script, and what it says when
// the script fails with status 2.
const std::wstring kConsoleTail =
    L" & (if not errorlevel 1 if errorlevel 0 exit 0) & call echo O script terminou com erro, código "
    L"%^errorlevel%. Pressione uma tecla para fechar. & pause >nul";
std::string failureLine(int status)
{
    return "O script terminou com erro, código " + std::to_string(status) + ". Pressione uma tecla para fechar.";
}

class ScopedEnv {
public:
    ScopedEnv(const wchar_t *name, const std::optional<std::wstring> &value) : m_name(name)
    {
        const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
        if (size) {
            std::wstring previous(size, L'\0');
            previous.resize(GetEnvironmentVariableW(name, previous.data(), size));
            m_previous = previous;
        }
        set(value);
    }
    ~ScopedEnv() { set(m_previous); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    void set(const std::optional<std::wstring> &value)
    {
        SetEnvironmentVariableW(m_name.c_str(), value ? value->c_str() : nullptr);
    }
    std::wstring m_name;
    std::optional<std::wstring> m_previous;
};

std::wstring systemFolder()
{
    wchar_t folder[MAX_PATH];
    return std::wstring(folder, GetSystemDirectoryW(folder, MAX_PATH));
}

bool isRunning(DWORD pid)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// Processes whose program lies in the folder or below it: stand-ins that
// still run there.
int processesUnder(const fs::path &folder)
{
    const std::wstring prefix = folder.wstring() + L"\\";
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        wchar_t image[MAX_PATH * 4];
        DWORD size = DWORD(std::size(image));
        if (QueryFullProcessImageNameW(process, 0, image, &size) &&
            _wcsnicmp(image, prefix.c_str(), prefix.size()) == 0)
            ++count;
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return count;
}

// What the stand-in recorded. Its rename leaves the file open for a moment
// under its new name, in a way that lets nobody else open it, so a read
// right after the name appears is tried again.
Args argsIn(const fs::path &record)
{
    Args args;
    waitFor([&] {
        args = recordedArgs(record);
        return !args.empty();
    });
    return args;
}

// The pids the stand-in wrote, once it has written them.
std::vector<DWORD> pidsIn(const fs::path &file)
{
    std::vector<DWORD> found;
    waitFor([&] {
        found.clear();
        std::istringstream lines(readFile(file));
        for (DWORD pid; lines >> pid;)
            found.push_back(pid);
        return !found.empty();
    });
    return found;
}

// The text as the system's code page holds it, which is what perl gets.
std::string ansi(const std::string &text)
{
    const std::wstring wideText = wide(text);
    const int length = WideCharToMultiByte(CP_ACP, 0, wideText.data(), int(wideText.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string result(std::size_t(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wideText.data(), int(wideText.size()), result.data(), length, nullptr,
                        nullptr);
    return result;
}

bool representable(const std::string &text)
{
    const std::wstring wideText = wide(text);
    BOOL lost = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wideText.data(), int(wideText.size()), nullptr, 0,
                        nullptr, &lost);
    return !lost;
}

// A working directory holding perl.exe and script.pl, made current; the
// records the stand-in writes lie beside it, in a folder with an ASCII
// name, since the stand-in reads their names in the system's code page.
class WindowsLaunch : public testing::Test {
protected:
    explicit WindowsLaunch(const std::string &folderName = "work")
        : work(dir.path() / fs::u8path(folderName))
    {
        fs::create_directory(work);
        fs::copy_file(TORVANE_PERL_STUB, work / "perl.exe");
        writeFile(work / "script.pl", "");
        cwd.emplace(work);
    }
    // Downloads run on unseen: their folder goes once they have ended.
    ~WindowsLaunch() override
    {
        waitFor([&] { return processesUnder(dir.path()) == 0; });
        cwd.reset();
    }

    // The listing is complete once the stand-in has exited and cmd.exe has
    // closed the file: it can then be opened with no sharing.
    bool finished(bool listing)
    {
        return waitFor([&] {
            if (!fs::exists(record))
                return false;
            if (!listing)
                return true;
            HANDLE file = CreateFileW((work / "output.txt").c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                return false;
            CloseHandle(file);
            return readFile(work / "output.txt") == kListing;
        });
    }

    TempDir dir;
    const fs::path work;
    std::optional<ScopedCurrentDir> cwd;
    const fs::path record = dir.path() / "args";
    const fs::path wideRecord = dir.path() / "wide-args";
    ScopedEnv recordEnv{L"TORVANE_FIXTURE_ARGS", record.wstring()};
    ScopedEnv wideRecordEnv{L"TORVANE_FIXTURE_WIDE_ARGS", wideRecord.wstring()};
    ScopedEnv holdEnv{L"TORVANE_FIXTURE_HOLD", std::nullopt};
    ScopedEnv pidsEnv{L"TORVANE_FIXTURE_PIDS", std::nullopt};
    ScopedEnv linesEnv{L"TORVANE_FIXTURE_LINES", std::nullopt};
    // Only the system folder: perl is found in the working folder alone.
    ScopedEnv pathEnv{L"PATH", systemFolder()};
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
    const script::LaunchResult launched = script::launch(command);
    ASSERT_TRUE(launched.started()) << script::describe(launched);
    ASSERT_TRUE(finished(true)) << script::safeParameterText(command);
    EXPECT_EQ(argsIn(record), script::arguments(command)) << script::safeParameterText(command);
    EXPECT_EQ(namesIn(work), (std::set<std::string>{"output.txt", "perl.exe", "script.pl"}));
}

TEST_P(HostileValues, UnquotedValueSplitsAsOnLinux)
{
    const script::Command command = script::search(GetParam().value, "2");
    const script::LaunchResult launched = script::launch(command);
    ASSERT_TRUE(launched.started()) << script::describe(launched);
    ASSERT_TRUE(finished(true)) << script::safeParameterText(command);
    EXPECT_EQ(argsIn(record), script::arguments(command)) << script::safeParameterText(command);
    EXPECT_EQ(namesIn(work), (std::set<std::string>{"output.txt", "perl.exe", "script.pl"}));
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

// Folders as Windows users name them. The command's values carry the same
// letters: Windows hands cmd.exe and the stand-in the parameter text in
// UTF-16, exactly; perl then gets it in the system's code page, exactly
// where that code page holds the letters.
struct FolderCase {
    const char *name;
    std::string folder; // UTF-8
};

std::ostream &operator<<(std::ostream &out, const FolderCase &c) { return out << c.name; }

class NamedFolder : public WindowsLaunch, public testing::WithParamInterface<FolderCase> {
protected:
    NamedFolder() : WindowsLaunch(GetParam().folder) {}
};

TEST_P(NamedFolder, ListingRunsThereAndTheParameterTextArrivesExactly)
{
    const std::string &name = GetParam().folder;
    const script::Command command = script::fileInformation(name + ".txt");

    const script::LaunchResult result = script::launch(command);

    ASSERT_TRUE(result.started()) << script::describe(result);
    EXPECT_EQ(result.folder, utf8(work.wstring()));
    ASSERT_TRUE(finished(true));
    ASSERT_TRUE(waitFor([&] { return fs::exists(wideRecord); }));
    EXPECT_EQ(argsIn(wideRecord), script::arguments(command));
    Args expected;
    bool held = true;
    for (const std::string &argument : script::arguments(command)) {
        expected.push_back(ansi(argument));
        held = held && representable(argument);
    }
    if (held)
        EXPECT_EQ(argsIn(record), expected) << "code page " << GetACP();
    std::cout << GetParam().name << " in code page " << GetACP()
              << (held ? ": perl got it exactly\n" : ": not all of it can reach perl\n");
    EXPECT_EQ(namesIn(work), (std::set<std::string>{"output.txt", "perl.exe", "script.pl"}));
}

TEST_P(NamedFolder, DownloadRunsThereAndMissingPiecesNameIt)
{
    const script::Command command = script::urlDownload("u", 1, {true, utf8(work.wstring()), false});
    const script::LaunchResult launched = script::launch(command);
    ASSERT_TRUE(launched.started()) << script::describe(launched);
    ASSERT_TRUE(finished(false));
    ASSERT_TRUE(waitFor([&] { return fs::exists(wideRecord); }));
    EXPECT_EQ(argsIn(wideRecord), script::arguments(command));

    // A running program cannot be deleted: the download ends first.
    ASSERT_TRUE(waitFor([&] {
        std::error_code error;
        return fs::remove(work / "perl.exe", error) && !error;
    }));
    fs::remove(work / "script.pl");
    const script::LaunchResult result = script::launch(script::recentReleases("1"));
    EXPECT_TRUE(result.perlMissing);
    EXPECT_TRUE(result.scriptMissing);
    EXPECT_NE(script::describe(result).find("\n" + utf8(work.wstring()) + "\n"), std::string::npos)
        << script::describe(result);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NamedFolder,
    testing::Values(FolderCase{"Portuguese", "João Ação"}, FolderCase{"Cyrillic", "Видео"},
                    FolderCase{"Japanese", "リスト"}, FolderCase{"Mixed", "João Видео リスト"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowsLaunch, FolderEndingInBackslashReachesTheScriptUnchanged)
{
    const script::Command command = script::urlDownload("u", 0, {true, "C:\\", true});
    const script::LaunchResult launched = script::launch(command);
    ASSERT_TRUE(launched.started()) << script::describe(launched);
    ASSERT_TRUE(finished(false));
    EXPECT_EQ(argsIn(record),
              (Args{"script.pl", "--url", "u", "--down", "--directory", "C:\\", "--hd"}));
    EXPECT_FALSE(fs::exists(work / "output.txt"));
}

TEST_F(WindowsLaunch, EveryListingWritesTheRelayFileInTheWorkingDirectory)
{
    for (const script::Command &command :
         {script::recentReleases("1"), script::categoryIndex("1"),
          script::categoryListing("A b", "1"), script::urlLinks("u"),
          script::fileInformation("f"), script::fileLinks("f")}) {
        SCOPED_TRACE(script::safeParameterText(command));
        fs::remove(record);
        writeFile(work / "output.txt", "previous listing, longer than the next one\r\n");
        const script::LaunchResult launched = script::launch(command);
        ASSERT_TRUE(launched.started()) << script::describe(launched);
        ASSERT_TRUE(finished(true));
        EXPECT_EQ(argsIn(record), script::arguments(command));
    }
}

// A cmd.exe planted in the working folder, which a search by name would
// find first, never runs: the one in the system folder does.
TEST_F(WindowsLaunch, CmdInTheWorkingFolderNeverRuns)
{
    const fs::path plantedRecord = dir.path() / "planted";
    fs::copy_file(TORVANE_PERL_STUB, work / "cmd.exe");
    fs::copy_file(TORVANE_PERL_STUB, work / "cmd.com");
    writeFile(work / "cmd.bat", "@echo planted > \"" + plantedRecord.string() + "\"\r\n");

    for (const script::Command &command : {script::recentReleases("1"), script::urlDownload("u", 0, {})}) {
        fs::remove(record);
        const script::LaunchResult launched = script::launch(command);
        ASSERT_TRUE(launched.started()) << script::describe(launched);
        ASSERT_TRUE(finished(command.redirectsToRelay()));
        EXPECT_EQ(argsIn(record), script::arguments(command));
    }
    EXPECT_FALSE(fs::exists(plantedRecord));
}

// Where cmd.exe finds perl, the check finds it, and only there.
struct PerlPlace {
    const char *name;
    std::string folder; // under the test's folder; empty: nowhere
    std::string path;   // PATH before the system folder; <perl> stands for that folder
    bool found;
};

std::ostream &operator<<(std::ostream &out, const PerlPlace &c) { return out << c.name; }

class PerlSearch : public WindowsLaunch, public testing::WithParamInterface<PerlPlace> {};

TEST_P(PerlSearch, FindsPerlWhereCmdDoes)
{
    const PerlPlace &place = GetParam();
    fs::remove(work / "perl.exe");
    std::string path = place.path;
    if (!place.folder.empty()) {
        const fs::path folder = dir.path() / fs::u8path(place.folder);
        fs::create_directories(folder);
        fs::copy_file(TORVANE_PERL_STUB, folder / "perl.exe");
        const std::size_t at = path.find("<perl>");
        if (at != std::string::npos)
            path.replace(at, 6, utf8(folder.wstring()));
    }
    ScopedEnv searchPath(L"PATH", wide(path) + L";" + systemFolder());

    const script::LaunchResult result = script::launch(script::recentReleases("1"));

    EXPECT_EQ(result.perlMissing, !place.found) << path;
    EXPECT_EQ(result.started(), place.found);
    if (place.found) {
        ASSERT_TRUE(finished(true));
        EXPECT_EQ(argsIn(record), (Args{"script.pl", "--new", "--page", "1"}));
    } else {
        EXPECT_FALSE(fs::exists(work / "output.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PerlSearch,
    testing::Values(PerlPlace{"QuotedEntryWithBlank", "Perl 5\\bin", "\"<perl>\"", true},
                    PerlPlace{"PlainEntry", "perl\\bin", "<perl>", true},
                    PerlPlace{"EntryEndingInBackslash", "perl\\bin", "<perl>\\", true},
                    PerlPlace{"NonAsciiEntry", "Programas João\\Перл", "\"<perl>\"", true},
                    PerlPlace{"LaterEntry", "perl\\bin", "C:\\nowhere;\"C:\\no where\";<perl>", true},
                    PerlPlace{"Nowhere", "", "C:\\nowhere", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowsLaunch, PerlOnlyInTheWorkingFolderIsFound)
{
    const script::LaunchResult result = script::launch(script::recentReleases("1"));
    ASSERT_TRUE(result.started()) << script::describe(result);
    ASSERT_TRUE(finished(true));
}

// How cmd.exe is started: the process creation is recorded, then done.
struct StartCall {
    std::wstring application, commandLine;
    BOOL inheritsHandles = TRUE;
    bool standardHandles = false;
    DWORD flags = 0;
    std::wstring directory; // the working folder it is started in
    WORD show = 99;
    DWORD error = 0;
};
StartCall lastStart;
DWORD failWith = 0;

BOOL WINAPI recordingCreateProcess(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES process,
                                   LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment,
                                   LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information)
{
    lastStart = {application, commandLine, inherit, (startup->dwFlags & STARTF_USESTDHANDLES) != 0, flags,
                 directory ? directory : L"", (startup->dwFlags & STARTF_USESHOWWINDOW) ? startup->wShowWindow : WORD(99)};
    if (failWith) {
        SetLastError(failWith);
        return FALSE;
    }
    const BOOL started = CreateProcessW(application, commandLine, process, thread, inherit, flags,
                                        environment, directory, startup, information);
    lastStart.error = started ? 0 : GetLastError();
    SetLastError(lastStart.error);
    return started;
}

TEST_F(WindowsLaunch, CmdIsStartedFromTheSystemFolderWithTheParameterText)
{
    const std::wstring cmd = systemFolder() + L"\\cmd.exe";
    failWith = 0;

    const script::Command listing = script::recentReleases("3");
    script::LaunchResult result = script::windows::launch(listing, nullptr, recordingCreateProcess);
    ASSERT_TRUE(result.started()) << script::describe(result);
    EXPECT_EQ(lastStart.application, cmd);
    EXPECT_EQ(script::windows::commandInterpreter(), cmd);
    EXPECT_EQ(lastStart.commandLine,
              L"\"" + cmd + L"\" cmd.exe /c perl script.pl --new --page 3 > output.txt");
    // Its standard handles, and only those, through the handle list.
    EXPECT_TRUE(lastStart.inheritsHandles);
    EXPECT_TRUE(lastStart.standardHandles);
    EXPECT_TRUE(lastStart.flags & EXTENDED_STARTUPINFO_PRESENT);
    // In the working folder, named whole, whatever the process's own folder.
    EXPECT_EQ(fs::path(lastStart.directory), fs::current_path());
    EXPECT_EQ(lastStart.show, 0);
    EXPECT_TRUE(lastStart.flags & CREATE_SUSPENDED);
    EXPECT_TRUE(lastStart.flags & CREATE_NEW_CONSOLE);
    ASSERT_TRUE(finished(true));
    EXPECT_TRUE(waitFor([&] { return !result.listing.running(); }));

    fs::remove(record);
    const script::Command download = script::urlDownload("http://v/1", 1, {});
    result = script::windows::launch(download, nullptr, recordingCreateProcess);
    ASSERT_TRUE(result.started()) << script::describe(result);
    EXPECT_EQ(lastStart.commandLine,
              L"\"" + cmd + L"\"  cmd.exe /c perl script.pl --url \"http://v/1\" --wget" + kConsoleTail);
    EXPECT_FALSE(lastStart.inheritsHandles);
    EXPECT_FALSE(lastStart.standardHandles);
    EXPECT_EQ(lastStart.show, 5);
    EXPECT_FALSE(lastStart.flags & CREATE_SUSPENDED);
    EXPECT_TRUE(lastStart.flags & CREATE_NEW_CONSOLE);
    EXPECT_FALSE(result.listing.running());
    ASSERT_TRUE(finished(false));
}

// A failure is said in Windows' own words, never as a number, and leaves
// nothing running.
TEST_F(WindowsLaunch, LaunchFailureIsToldInTheSystemsWords)
{
    for (const DWORD error : {DWORD(ERROR_ACCESS_DENIED), DWORD(ERROR_NOT_ENOUGH_MEMORY)}) {
        failWith = error;
        for (const script::Command &command : {script::recentReleases("1"), script::urlDownload("u", 0, {})}) {
            const script::LaunchResult result = script::windows::launch(command, nullptr, recordingCreateProcess);
            EXPECT_FALSE(result.started());
            EXPECT_EQ(result.failure, files::wintext::systemReason(error));
            EXPECT_EQ(result.failure.rfind("Error ", 0), std::string::npos) << result.failure;
            // In the system's words, closed with one full stop.
            EXPECT_EQ(script::describe(result),
                      "O comando não pôde ser iniciado: " + files::trimReason(result.failure) + ".");
            EXPECT_FALSE(result.listing.running());
        }
    }
    failWith = 0;
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(WindowsLaunch, MissingPerlOrScriptIsReportedAndNothingStarts)
{
    fs::remove(work / "script.pl");
    lastStart = {};
    script::LaunchResult result =
        script::windows::launch(script::recentReleases("1"), nullptr, recordingCreateProcess);
    EXPECT_TRUE(result.scriptMissing);
    EXPECT_FALSE(result.perlMissing);
    EXPECT_TRUE(lastStart.application.empty());

    fs::remove(work / "perl.exe");
    writeFile(work / "script.pl", "");
    result = script::windows::launch(script::recentReleases("1"), nullptr, recordingCreateProcess);
    EXPECT_TRUE(result.perlMissing);
    EXPECT_FALSE(result.scriptMissing);
    EXPECT_TRUE(lastStart.application.empty());
    EXPECT_NE(script::describe(result).find(utf8(work.wstring())), std::string::npos);
}

// A listing held running: the stand-in starts a child of its own and
// reports its pid, that child's and cmd.exe's, then waits after its first
// line until released.
struct HeldListing {
    fs::path pidsFile;
    fs::path release;
    script::LaunchResult result;

    HeldListing(const fs::path &dir, const std::string &name, script::Listing *superseded = nullptr)
        : pidsFile(dir / (name + ".pids")), release(dir / (name + ".release"))
    {
        ScopedEnv pids(L"TORVANE_FIXTURE_PIDS", pidsFile.wstring());
        ScopedEnv hold(L"TORVANE_FIXTURE_HOLD", release.wstring());
        result = script::launch(script::recentReleases(name), superseded);
    }
    std::vector<DWORD> pids() const { return pidsIn(pidsFile); }
    void letGo() const { writeFile(release, ""); }
};

TEST_F(WindowsLaunch, NewListingEndsTheOneItSupersedesWithAllItStarted)
{
    HeldListing first(dir.path(), "1");
    ASSERT_TRUE(first.result.started()) << script::describe(first.result);
    const std::vector<DWORD> firstPids = first.pids();
    ASSERT_EQ(firstPids.size(), 3u); // perl.exe, its child, cmd.exe
    for (const DWORD pid : firstPids)
        ASSERT_TRUE(isRunning(pid)) << pid;
    ASSERT_TRUE(first.result.listing.running());
    ASSERT_TRUE(waitFor([&] { return readFile(work / "output.txt") == "listing line 1 of 3\r\n"; }));

    script::Listing current = std::move(first.result.listing);
    ASSERT_TRUE(waitFor([&] { return fs::remove(record); }));
    const auto started = std::chrono::steady_clock::now();
    const script::LaunchResult second = script::launch(script::recentReleases("2"), &current);
    const auto took = std::chrono::steady_clock::now() - started;
    std::cout << "superseding a running listing took "
              << std::chrono::duration<double, std::milli>(took).count() << " ms\n";

    ASSERT_TRUE(second.started()) << script::describe(second);
    EXPECT_FALSE(current.running());
    for (const DWORD pid : firstPids)
        EXPECT_FALSE(isRunning(pid)) << pid;
    ASSERT_TRUE(finished(true));
    EXPECT_EQ(argsIn(record), (Args{"script.pl", "--new", "--page", "2"}));
}

// A listing belongs to its handle: closing it ends the listing, as the
// job object ends everything in it when its last handle closes.
TEST_F(WindowsLaunch, ClosingTheHandleEndsTheListing)
{
    std::vector<DWORD> pids;
    {
        const HeldListing listing(dir.path(), "1");
        ASSERT_TRUE(listing.result.started());
        pids = listing.pids();
        ASSERT_EQ(pids.size(), 3u);
        for (const DWORD pid : pids)
            EXPECT_TRUE(isRunning(pid)) << pid;
    }
    EXPECT_TRUE(waitFor([&] { return !isRunning(pids[0]) && !isRunning(pids[1]) && !isRunning(pids[2]); }));
}

TEST_F(WindowsLaunch, EndingIsHarmlessOnceAListingHasFinished)
{
    script::LaunchResult result = script::launch(script::recentReleases("1"));
    ASSERT_TRUE(result.started());
    ASSERT_TRUE(finished(true));
    ASSERT_TRUE(waitFor([&] { return !result.listing.running(); }));
    result.listing.end();
    result.listing.end();
    script::Listing().end();
    EXPECT_EQ(readFile(work / "output.txt"), kListing);

    fs::remove(record);
    const script::LaunchResult next = script::launch(script::recentReleases("2"), &result.listing);
    ASSERT_TRUE(next.started()) << script::describe(next);
    ASSERT_TRUE(finished(true));
    EXPECT_EQ(argsIn(record), (Args{"script.pl", "--new", "--page", "2"}));
}

// A download runs in the user's console: it has no listing to end, and a
// listing started after it leaves it running.
TEST_F(WindowsLaunch, DownloadIsNeverEnded)
{
    const fs::path pidsFile = dir.path() / "download.pids";
    const fs::path release = dir.path() / "download.release";
    script::LaunchResult download;
    {
        ScopedEnv pids(L"TORVANE_FIXTURE_PIDS", pidsFile.wstring());
        ScopedEnv hold(L"TORVANE_FIXTURE_HOLD", release.wstring());
        download = script::launch(script::urlDownload("u", 0, {}));
    }
    ASSERT_TRUE(download.started()) << script::describe(download);
    EXPECT_FALSE(download.listing.running());
    const std::vector<DWORD> pids = pidsIn(pidsFile);
    ASSERT_EQ(pids.size(), 3u);

    fs::remove(record);
    const script::LaunchResult listing = script::launch(script::recentReleases("1"), &download.listing);
    ASSERT_TRUE(listing.started()) << script::describe(listing);
    ASSERT_TRUE(finished(true));
    download.listing.end();
    for (const DWORD pid : pids)
        EXPECT_TRUE(isRunning(pid)) << pid;
    writeFile(release, "");
    ASSERT_TRUE(waitFor([&] { return !isRunning(pids[0]) && !isRunning(pids[1]); }));
}

// The relay file held open for writing by someone else, as a listing's
// redirection holds it: nothing starts, and the file is left as it was.
TEST_F(WindowsLaunch, RelayHeldBySomeoneElseStartsNothing)
{
    writeFile(work / "output.txt", "someone else's\r\n");
    const HANDLE holder = CreateFileW((work / "output.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    script::Listing none;
    for (script::Listing *superseded : {static_cast<script::Listing *>(nullptr), &none}) {
        const auto started = std::chrono::steady_clock::now();
        const script::LaunchResult result = script::launch(script::recentReleases("1"), superseded);
        std::cout << "refusing a listing whose relay someone else holds took "
                  << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count()
                  << " ms\n";
        EXPECT_FALSE(result.started());
        EXPECT_EQ(result.relayFailure.rfind("Cannot create file \"", 0), 0u) << result.relayFailure;
        EXPECT_EQ(script::describe(result),
                  "A saída da listagem não pode ser gravada; o comando não foi iniciado.\n" +
                      result.relayFailure + ".");
        EXPECT_FALSE(result.listing.running());
    }
    CloseHandle(holder);
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(readFile(work / "output.txt"), "someone else's\r\n");
}

// How a listing ended: cmd.exe's exit status, which is the script's, and
// the last bytes of the error output it handed on from the script.
struct EndingCase {
    const char *name;
    std::optional<std::wstring> status; // TORVANE_FIXTURE_STATUS
    std::optional<std::wstring> error;  // TORVANE_FIXTURE_ERROR
    std::optional<std::wstring> flood;  // TORVANE_FIXTURE_FLOOD
    std::uint32_t code;
    std::string errorEnds; // what the error output kept ends with (UTF-8, as the code page holds it)
    std::size_t errorSize;
};

std::ostream &operator<<(std::ostream &out, const EndingCase &c) { return out << c.name; }

class Endings : public WindowsLaunch, public testing::WithParamInterface<EndingCase> {};

TEST_P(Endings, AreToldWithTheStatusAndTheLastErrorOutput)
{
    const EndingCase &c = GetParam();
    const ScopedEnv status(L"TORVANE_FIXTURE_STATUS", c.status);
    const ScopedEnv error(L"TORVANE_FIXTURE_ERROR", c.error);
    const ScopedEnv flood(L"TORVANE_FIXTURE_FLOOD", c.flood);

    const script::LaunchResult result = script::launch(script::recentReleases("1"));
    ASSERT_TRUE(result.started()) << script::describe(result);
    std::optional<script::Ending> ending;
    ASSERT_TRUE(waitFor([&] { return bool(ending = result.listing.ending()); }, std::chrono::seconds(60)));
    EXPECT_FALSE(result.listing.running());
    EXPECT_EQ(ending->code, c.code);
    EXPECT_EQ(ending->errorOutput.size(), c.errorSize);
    const std::string ends = ansi(c.errorEnds);
    ASSERT_GE(ending->errorOutput.size(), ends.size());
    EXPECT_EQ(ending->errorOutput.substr(ending->errorOutput.size() - ends.size()), ends);
    EXPECT_TRUE(waitFor([&] { return result.listing.finished(); }));
}

const std::string kWarning = "aviso: " + std::string(72, 'x') + "\r\n";

// How much of lines of one length the error output keeps: as many whole
// lines as fit after the last one.
std::size_t keptOf(std::size_t lineSize, std::size_t lastLine = 0)
{
    return (script::kErrorTailSize - lastLine) / lineSize * lineSize + lastLine;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Endings,
    testing::Values(EndingCase{"Succeeds", {}, {}, {}, 0, "", 0},
                    EndingCase{"FailsSayingWhy", L"2", {}, {}, 2, "ERRO: servidor fora do ar (codigo 503)\r\n", 40},
                    EndingCase{"FailsInTheSystemCodePage", L"1", L"Não há conexão", {}, 1, "Não há conexão\r\n", 16},
                    EndingCase{"FloodsItsErrorOutputAndSucceeds", {}, {}, std::to_wstring(8 << 20), 0, kWarning,
                               keptOf(kWarning.size())},
                    EndingCase{"FloodsItsErrorOutputAndFails", L"3", {}, std::to_wstring(1 << 20), 3,
                               kWarning + "ERRO: servidor fora do ar (codigo 503)\r\n", keptOf(kWarning.size(), 40)}),
    [](const auto &info) { return std::string(info.param.name); });

// A process outside the listing's job holds the pipe of its error output
// (the test itself, handed a copy by the stand-in): nothing ends it, and its
// pipe never reaches its end. How the listing ended is told all the same,
// without waiting for the pipe, and ending the listing, running or ended,
// waits for nothing the job does not hold.
class PipeHeldOutside : public WindowsLaunch, public testing::WithParamInterface<bool> {};

TEST_P(PipeHeldOutside, HoldsNothingUp)
{
    const bool running = GetParam();
    const fs::path release = dir.path() / "release";
    const fs::path pidsFile = dir.path() / "pids";
    const ScopedEnv lend(L"TORVANE_FIXTURE_LEND_TO", std::to_wstring(GetCurrentProcessId()));
    // Written once the stand-in has lent the pipe.
    const ScopedEnv pids(L"TORVANE_FIXTURE_PIDS", pidsFile.wstring());
    const ScopedEnv fails(L"TORVANE_FIXTURE_STATUS", std::wstring(L"2"));
    const ScopedEnv hold(L"TORVANE_FIXTURE_HOLD", release.wstring());
    script::LaunchResult result = script::launch(script::recentReleases("1"));
    ASSERT_TRUE(result.started()) << script::describe(result);
    ASSERT_EQ(pidsIn(pidsFile).size(), 3u);
    if (!running)
        writeFile(release, "");
    double longest = 0;
    const auto asked = [&] {
        const auto started = std::chrono::steady_clock::now();
        std::optional<script::Ending> ending = result.listing.ending();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        return ending;
    };
    if (!running) {
        std::optional<script::Ending> ending;
        ASSERT_TRUE(waitFor([&] { return bool(ending = asked()); }));
        EXPECT_EQ(ending->code, 2u);
        EXPECT_EQ(ending->errorOutput, "ERRO: servidor fora do ar (codigo 503)\r\n");
        EXPECT_TRUE(waitFor([&] { return result.listing.finished(); }));
        std::cout << "the longest ending() took " << longest << " ms\n";
    } else {
        ASSERT_FALSE(asked());
        ASSERT_TRUE(result.listing.running());
    }
    std::atomic<bool> ended{false};
    const auto started = std::chrono::steady_clock::now();
    std::thread ender([&] {
        result.listing.end();
        ended = true;
    });
    if (!waitFor([&] { return ended.load(); }, std::chrono::seconds(30))) {
        ender.detach();
        FAIL() << "ending the listing waits on the pipe that a process outside its job holds";
    }
    ender.join();
    std::cout << "ending it took "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count()
              << " ms\n";
    EXPECT_FALSE(result.listing.running());
}

INSTANTIATE_TEST_SUITE_P(Table, PipeHeldOutside, testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "WhileItRuns" : "OnceItFailed"); });

// A download's console, as the test sees it: what it prints and the key it
// waits for, through pipes put in place of the console's own.
struct Console {
    HANDLE output = nullptr; // what the console prints
    HANDLE input = nullptr;  // the keys it reads
    HANDLE process = nullptr;
    std::string printed;

    ~Console()
    {
        for (HANDLE handle : {output, input, process})
            if (handle)
                CloseHandle(handle);
    }
    // What it has printed so far.
    const std::string &read()
    {
        DWORD available = 0;
        while (PeekNamedPipe(output, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (!ReadFile(output, chunk.data(), available, &got, nullptr))
                break;
            printed.append(chunk, 0, got);
        }
        return printed;
    }
    bool ended() const { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }
    void pressAKey() const
    {
        DWORD written = 0;
        WriteFile(input, "x\r\n", 3, &written, nullptr);
    }
};
Console *console = nullptr;

BOOL WINAPI consoleCreateProcess(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES process,
                                 LPSECURITY_ATTRIBUTES thread, BOOL, DWORD flags, LPVOID environment,
                                 LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information)
{
    lastStart.commandLine = commandLine;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE outputWrite = nullptr, inputRead = nullptr;
    CreatePipe(&console->output, &outputWrite, &inheritable, 0);
    CreatePipe(&inputRead, &console->input, &inheritable, 0);
    SetHandleInformation(console->output, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(console->input, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW redirected = *startup;
    redirected.dwFlags |= STARTF_USESTDHANDLES;
    redirected.hStdInput = inputRead;
    redirected.hStdOutput = outputWrite;
    redirected.hStdError = outputWrite;
    const BOOL started = CreateProcessW(application, commandLine, process, thread, TRUE, flags, environment,
                                        directory, &redirected, information);
    CloseHandle(outputWrite);
    CloseHandle(inputRead);
    if (started)
        DuplicateHandle(GetCurrentProcess(), information->hProcess, GetCurrentProcess(), &console->process, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
    return started;
}

// A download whose script fails keeps its console open with a line that
// says so, until a key is pressed; one that succeeds closes it. Whatever
// its values hold, they reach the script literally, nothing else runs, and
// the line still comes.
class DownloadConsole : public WindowsLaunch, public testing::WithParamInterface<HostileValue> {};

TEST_P(DownloadConsole, StaysOpenWhenTheScriptFails)
{
    for (const int status : {0, 3, -5}) {
        SCOPED_TRACE(status);
        const ScopedEnv fails(L"TORVANE_FIXTURE_STATUS",
                              status ? std::optional<std::wstring>(std::to_wstring(status)) : std::nullopt);
        fs::remove(record);
        Console watched;
        console = &watched;
        const script::Command command = script::fileDownload(GetParam().value, 1, {true, GetParam().value, true});
        const script::LaunchResult result = script::windows::launch(command, nullptr, consoleCreateProcess);
        ASSERT_TRUE(result.started()) << script::describe(result);
        EXPECT_EQ(argsIn(record), script::arguments(command)) << script::safeParameterText(command);
        // The line is in the console's code page: its ASCII part is compared.
        const std::string line = failureLine(status).substr(failureLine(status).find("digo"));
        if (status == 0) {
            EXPECT_TRUE(waitFor([&] { return watched.ended(); }));
            EXPECT_EQ(watched.read().find("terminou com erro"), std::string::npos) << watched.read();
        } else {
            ASSERT_TRUE(waitFor([&] { return watched.read().find(line) != std::string::npos; }))
                << watched.read();
            // Waiting for the key.
            EXPECT_EQ(WaitForSingleObject(watched.process, 300), DWORD(WAIT_TIMEOUT));
            watched.pressAKey();
            EXPECT_TRUE(waitFor([&] { return watched.ended(); }));
        }
        EXPECT_EQ(namesIn(work), (std::set<std::string>{"perl.exe", "script.pl"}));
        console = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadConsole,
    testing::Values(HostileValue{"Plain", "http://v.example/ep1"},
                    HostileValue{"DoubleQuotes", "say \"hi\" \"x"},
                    HostileValue{"Ampersand", "a & echo amp > amp.txt && echo x > amp2.txt"},
                    HostileValue{"Pipe", "a | more > piped.txt"},
                    HostileValue{"Caret", "a^b ^^"},
                    HostileValue{"OddPercents", "100% %NOPE% %%"},
                    HostileValue{"OnePercent", "50%"},
                    HostileValue{"ErrorlevelItself", "%errorlevel% %^errorlevel%"},
                    HostileValue{"Parentheses", "(a) (echo x > paren.txt)"},
                    HostileValue{"ClosingParenthesis", ") & echo x > paren.txt"},
                    HostileValue{"Bang", "hi!x!"},
                    HostileValue{"OrOr", "a || echo x > oror.txt"},
                    HostileValue{"TrailingBackslash", "C:\\"}),
    [](const auto &info) { return std::string(info.param.name); });

// Not a test of its own: the program that KilledProgram kills. It starts
// a listing held running and waits.
TEST(HeldByAProgram, DISABLED_HoldsAListingUntilKilled)
{
    const script::LaunchResult result = script::launch(script::recentReleases("1"));
    ASSERT_TRUE(result.started()) << script::describe(result);
    Sleep(INFINITE);
}

// The program killed as "taskkill /f" kills it: the job's last handle
// closes with it, and the job ends the listing with all it started.
TEST_F(WindowsLaunch, KilledProgramTakesItsListingWithIt)
{
    const fs::path pidsFile = dir.path() / "listing.pids";
    const ScopedEnv pids(L"TORVANE_FIXTURE_PIDS", pidsFile.wstring());
    const ScopedEnv hold(L"TORVANE_FIXTURE_HOLD", (dir.path() / "never").wstring());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) +
                               L"\" --gtest_also_run_disabled_tests "
                               L"--gtest_filter=HeldByAProgram.DISABLED_HoldsAListingUntilKilled";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION program{};
    ASSERT_TRUE(CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &program));
    CloseHandle(program.hThread);
    const std::vector<DWORD> listing = pidsIn(pidsFile);
    ASSERT_EQ(listing.size(), 3u);
    for (const DWORD pid : listing)
        EXPECT_TRUE(isRunning(pid)) << pid;

    TerminateProcess(program.hProcess, 1);
    WaitForSingleObject(program.hProcess, INFINITE);
    CloseHandle(program.hProcess);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor([&] { return !isRunning(listing[0]) && !isRunning(listing[1]) && !isRunning(listing[2]); },
                        std::chrono::seconds(5)));
    std::cout << "the listing was gone "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - killed).count()
              << " ms after the program was killed\n";
}

} // namespace
