// Copies of unsaved edits: found again for their file and no other, written
// in the background whole and in one step, removed by age in the program's
// own folder only; and the schedule that says when to write them.
#include "keepschedule.h"
#include "keeptests.h"
#include "keptcopies.h"
#include "keptsteps.h"
#include "testsupport.h"
#include "textfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

#ifndef _WIN32
#include "filesizelimit_posix.h"

#include <sys/stat.h>
#endif

using namespace testsupport;
using files::kept::Copy;
using files::kept::Place;

namespace {

constexpr std::int64_t kMinute = 60 * 1000;

std::int64_t nowInMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The folders one case lays out: the file's own, the user's home and
// temporary folders, the state folder, and another folder holding a file
// of the same name.
struct Layout {
    explicit Layout(const TempDir &dir)
        : docs(dir.file("docs")), other(dir.file("other")), file(dir.file("docs/notas.txt")),
          otherFile(dir.file("other/notas.txt")),
          places{dir.file("state"), dir.file("home"), dir.file("tmp")}
    {
        for (const std::string &folder : {docs, other, places.home, places.temporary})
            fs::create_directories(pathOf(folder));
        writeFile(file, "saved text\n");
        writeFile(otherFile, "another file\n");
    }
    std::string docs;
    std::string other;
    std::string file;
    std::string otherFile;
    files::kept::Places places;
};

// How a copy came to be there before the file is shown again.
enum class Made {
    Beside,             // the end put it beside the file
    BesideUnreadable,   // the same, and nobody may read it now
    State,              // written in the background
    Home,               // the end put it in the home folder, with its record
    Temporary,          // the same in the temporary folder
    HomeOfOther,        // the same, for another file of the same name
    HomeUnrecorded,     // a file of the copy's name with no record
    HomeReplaced,       // recorded, then deleted and another file put there
    StateOfOther,       // written in the background for the other file
    BesideFolder,       // a folder of the copy's name beside the file
};

struct MadeCopy {
    Made how;
    int ageInMinutes;
};

struct Expected {
    Place place;
    bool olderThanFile;
    bool unreadable;
};

struct FindCase {
    const char *name;
    std::vector<MadeCopy> made;
    std::vector<Expected> expected; // newest first
};

std::ostream &operator<<(std::ostream &out, const FindCase &c) { return out << c.name; }

class Finding : public testing::TestWithParam<FindCase> {};

// Makes the copy as the program makes it; the bytes it holds.
struct Kept {
    std::string path;
    std::string bytes;
};
std::optional<Kept> make(const Layout &at, const MadeCopy &made, int index,
                         std::vector<std::shared_ptr<void>> &holders)
{
    const std::string bytes = "edits " + std::to_string(index) + ", ação\n";
    const auto away = [&](const std::string &folder, const std::string &owner) {
        const std::string copy = files::keepRecovery(folder, "notas.txt", bytes);
        files::kept::record(at.places.state, owner, copy);
        return copy;
    };
    std::string path;
    switch (made.how) {
    case Made::Beside:
    case Made::BesideUnreadable:
        path = files::keepRecovery(at.docs, "notas.txt", bytes);
        break;
    case Made::State:
        path = files::kept::keep(at.places.state, at.file, bytes);
        break;
    case Made::Home:
        path = away(at.places.home, at.file);
        break;
    case Made::Temporary:
        path = away(at.places.temporary, at.file);
        break;
    case Made::HomeOfOther:
        path = away(at.places.home, at.otherFile);
        break;
    case Made::HomeUnrecorded:
        path = files::keepRecovery(at.places.home, "notas.txt", bytes);
        break;
    case Made::HomeReplaced:
        // Moved away, so that the file now there cannot have its inode.
        path = away(at.places.home, at.file);
        fs::rename(pathOf(path), pathOf(at.places.home + "/moved away"));
        writeFile(path, "someone else's file");
        break;
    case Made::StateOfOther:
        path = files::kept::keep(at.places.state, at.otherFile, bytes);
        break;
    case Made::BesideFolder:
        path = files::fullPath(at.docs + "/notas (recuperado).txt");
        fs::create_directory(pathOf(path));
        break;
    }
    setWrittenAt(path, nowInMilliseconds() - made.ageInMinutes * kMinute);
    if (made.how == Made::BesideUnreadable)
        holders.push_back(makeUnreadable(path));
    if (made.how == Made::Beside || made.how == Made::BesideUnreadable || made.how == Made::State ||
        made.how == Made::Home || made.how == Made::Temporary)
        return Kept{path, bytes};
    return std::nullopt;
}

// Every copy of the file is found, wherever the program keeps them, newest
// first, with when it was made and whether the file was written since; a
// copy of another file of the same name, or a file merely named like a
// copy, is not. Looking changes nothing.
TEST_P(Finding, TellsTheFilesOwnCopiesOnly)
{
    const FindCase &c = GetParam();
    TempDir dir;
    const Layout at(dir);
    setWrittenAt(at.file, nowInMilliseconds() - 30 * kMinute);
    std::vector<std::shared_ptr<void>> holders;
    std::map<std::string, std::string> bytesOf;
    std::map<std::string, std::int64_t> ageOf;
    for (std::size_t i = 0; i < c.made.size(); ++i) {
        if (const std::optional<Kept> kept = make(at, c.made[i], int(i), holders)) {
            bytesOf[files::fullPath(kept->path)] = kept->bytes;
            ageOf[files::fullPath(kept->path)] = c.made[i].ageInMinutes;
        }
    }
    std::map<std::string, std::set<std::string>> before;
    for (const std::string &folder : {at.docs, at.places.state, at.places.home, at.places.temporary})
        before[folder] = fs::exists(pathOf(folder)) ? namesIn(pathOf(folder)) : std::set<std::string>();

    const std::vector<Copy> copies = findAsUser(dir.utf8(), at.file, at.places);

    ASSERT_EQ(copies.size(), c.expected.size());
    for (std::size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(copies[i].path);
        EXPECT_EQ(copies[i].place, c.expected[i].place);
        EXPECT_EQ(copies[i].olderThanFile, c.expected[i].olderThanFile);
        EXPECT_EQ(bool(copies[i].unreadable), c.expected[i].unreadable);
        EXPECT_EQ(copies[i].path, files::fullPath(copies[i].path));
        ASSERT_EQ(bytesOf.count(copies[i].path), 1u);
        if (!c.expected[i].unreadable)
            EXPECT_EQ(readFile(copies[i].path), bytesOf[copies[i].path]);
        // When it was made, as its time written says, to the minute.
        EXPECT_LE(std::abs(nowInMilliseconds() - ageOf[copies[i].path] * kMinute - copies[i].madeAt), kMinute);
        if (i > 0)
            EXPECT_GE(copies[i - 1].madeAt, copies[i].madeAt);
    }
    holders.clear();
    for (const auto &[folder, names] : before)
        EXPECT_EQ(fs::exists(pathOf(folder)) ? namesIn(pathOf(folder)) : std::set<std::string>(), names) << folder;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Finding,
    testing::Values(
        FindCase{"Beside", {{Made::Beside, 5}}, {{Place::Beside, false, false}}},
        FindCase{"Home", {{Made::Home, 5}}, {{Place::Home, false, false}}},
        FindCase{"Temporary", {{Made::Temporary, 5}}, {{Place::Temporary, false, false}}},
        FindCase{"State", {{Made::State, 5}}, {{Place::State, false, false}}},
        FindCase{"OlderThanTheFile", {{Made::Beside, 60}}, {{Place::Beside, true, false}}},
        FindCase{"TwoCopies",
                 {{Made::Beside, 60}, {Made::State, 5}},
                 {{Place::State, false, false}, {Place::Beside, true, false}}},
        FindCase{"TwoCopiesBeside",
                 {{Made::Beside, 10}, {Made::Beside, 5}},
                 {{Place::Beside, false, false}, {Place::Beside, false, false}}},
        FindCase{"TwoCopiesInTheStateFolder",
                 {{Made::State, 10}, {Made::State, 50}},
                 {{Place::State, false, false}, {Place::State, true, false}}},
        FindCase{"Unreadable", {{Made::BesideUnreadable, 5}}, {{Place::Beside, false, true}}},
        FindCase{"AnotherFilesCopyOfTheSameName", {{Made::HomeOfOther, 5}}, {}},
        FindCase{"AFileOfTheNameWithNoRecord", {{Made::HomeUnrecorded, 5}}, {}},
        FindCase{"ReplacedSinceRecorded", {{Made::HomeReplaced, 5}}, {}},
        FindCase{"AnotherFilesCopyInTheStateFolder", {{Made::StateOfOther, 5}}, {}},
        FindCase{"AFolderOfTheName", {{Made::BesideFolder, 5}}, {}},
        FindCase{"Everywhere",
                 {{Made::Temporary, 4},
                  {Made::HomeOfOther, 0},
                  {Made::Beside, 1},
                  {Made::Home, 3},
                  {Made::StateOfOther, 0},
                  {Made::State, 2}},
                 {{Place::Beside, false, false},
                  {Place::State, false, false},
                  {Place::Home, false, false},
                  {Place::Temporary, false, false}}}),
    [](const auto &info) { return std::string(info.param.name); });

// The other file's copies are found for it, as this file's are for this one.
TEST(Finding, EachFileFindsItsOwn)
{
    TempDir dir;
    const Layout at(dir);
    const std::string mine = files::keepRecovery(at.places.home, "notas.txt", "mine");
    files::kept::record(at.places.state, at.file, mine);
    const std::string theirs = files::keepRecovery(at.places.home, "notas.txt", "theirs");
    files::kept::record(at.places.state, at.otherFile, theirs);
    const std::string mineInState = files::kept::keep(at.places.state, at.file, "mine too");

    const std::vector<Copy> forMine = files::kept::find(at.file, at.places);
    const std::vector<Copy> forTheirs = files::kept::find(at.otherFile, at.places);

    std::set<std::string> mineFound;
    for (const Copy &copy : forMine)
        mineFound.insert(copy.path);
    EXPECT_EQ(mineFound, (std::set<std::string>{mine, mineInState}));
    ASSERT_EQ(forTheirs.size(), 1u);
    EXPECT_EQ(forTheirs[0].path, theirs);
    // This run's own copy is not told back to it.
    EXPECT_EQ(files::kept::find(at.file, at.places, {mineInState}).size(), 1u);
}

// A text of no file has copies too, named so, in the user's folders.
TEST(Finding, ATextOfNoFile)
{
    TempDir dir;
    const Layout at(dir);
    const std::string copy = files::kept::keep(at.places.state, "", "untitled");
    EXPECT_EQ(files::kept::stateName("", 1).rfind("texto sem nome (recuperado ", 0), 0u);
    const std::vector<Copy> copies = files::kept::find("", at.places);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].path, copy);
    EXPECT_TRUE(files::kept::find(at.file, at.places).empty());
}

#ifndef _WIN32
// Only a plain file of its own is a copy: a link of a copy's name (planted
// by whoever may write the folder) or a pipe is none, and looking never
// waits on a pipe. A name may hold any character, a line break too.
TEST(Finding, OnlyAPlainFileIsACopy)
{
    TempDir dir;
    const Layout at(dir);
    writeFile(dir.file("secret"), "not a copy");
    fs::create_symlink(pathOf(dir.file("secret")), pathOf(at.docs + "/notas (recuperado).txt"));
    ASSERT_EQ(::mkfifo((at.docs + "/notas (recuperado 2).txt").c_str(), 0600), 0);
    const std::string away = files::keepRecovery(at.places.home, "notas.txt", "x");
    files::kept::record(at.places.state, at.file, away);
    fs::rename(pathOf(away), pathOf(dir.file("elsewhere")));
    fs::create_symlink(pathOf(dir.file("elsewhere")), pathOf(away));
    EXPECT_TRUE(files::kept::find(at.file, at.places).empty());

    const std::string odd = at.docs + "/linha\nnova.txt";
    writeFile(odd, "saved");
    const std::string copy = files::keepRecovery(at.places.temporary, "linha\nnova.txt", "edits");
    files::kept::record(at.places.state, odd, copy);
    const std::vector<Copy> copies = files::kept::find(odd, at.places);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].path, copy);
    EXPECT_TRUE(files::kept::find(at.docs + "/linha", at.places).empty());
}
#endif

// --- Writing in the background -------------------------------------------------

// The copy holds the bytes as given, in the state folder (made when
// missing, the user's alone); each newer write of this run replaces its
// own copy, and a copy an earlier run left is never written over.
TEST(Keeping, ReplacesItsOwnCopyAndNoOther)
{
    TempDir dir;
    const Layout at(dir);
    const std::string state = dir.file("deep/state");
    const std::string bytes = std::string("first\r\n\xff\x00 ação", 14);

    const std::string first = files::kept::keep(state, at.file, bytes);
    EXPECT_EQ(first, files::fullPath(state + "/" + files::kept::stateName(at.file, 1)));
    EXPECT_EQ(readFile(first), bytes);
    EXPECT_TRUE(ownOnly(state));
    EXPECT_TRUE(ownOnly(first));

    EXPECT_EQ(files::kept::keep(state, at.file, "second", first), first);
    EXPECT_EQ(readFile(first), "second");
    EXPECT_EQ(namesIn(pathOf(state)), (std::set<std::string>{files::kept::stateName(at.file, 1)}));

    // A later run: the earlier run's copy stays as it was.
    const std::string later = files::kept::keep(state, at.file, "third");
    EXPECT_EQ(later, files::fullPath(state + "/" + files::kept::stateName(at.file, 2)));
    EXPECT_EQ(readFile(first), "second");
    EXPECT_EQ(readFile(later), "third");
    EXPECT_EQ(readFile(at.file), "saved text\n");
}

// Only a copy of this file's in the state folder is ever written over,
// whatever the keeper names as its previous copy.
TEST(Keeping, WritesOverNothingButACopyOfTheFile)
{
    TempDir dir;
    const Layout at(dir);
    const std::string theirs = files::kept::keep(at.places.state, at.otherFile, "theirs");
    for (const std::string &previous : {at.file, at.otherFile, theirs, at.places.home + "/x.txt"}) {
        SCOPED_TRACE(previous);
        const std::string copy = files::kept::keep(at.places.state, at.file, "mine", previous);
        EXPECT_NE(files::fullPath(copy), files::fullPath(previous));
        EXPECT_EQ(readFile(copy), "mine");
        EXPECT_TRUE(files::kept::forget(copy));
        EXPECT_FALSE(fs::exists(pathOf(copy)));
    }
    EXPECT_EQ(readFile(at.file), "saved text\n");
    EXPECT_EQ(readFile(at.otherFile), "another file\n");
    EXPECT_EQ(readFile(theirs), "theirs");
    EXPECT_FALSE(fs::exists(pathOf(at.places.home + "/x.txt")));
}

// A state folder that cannot be made is said, and nothing is written.
TEST(Keeping, AFolderThatCannotBeMadeIsSaid)
{
    TempDir dir;
    const Layout at(dir);
    writeFile(dir.file("taken"), "a file where the folder would go");
    const std::string message =
        messageOf<files::FileError>([&] { files::kept::keep(dir.file("taken/state"), at.file, "x"); });
    EXPECT_EQ(message.rfind("Cannot create file \"" + files::fullPath(dir.file("taken/state")), 0), 0u) << message;
    EXPECT_EQ(readFile(dir.file("taken")), "a file where the folder would go");
}

#ifndef _WIN32
// A write that fails part-way (a full disk) leaves the copy it would
// have replaced whole, and nothing else behind.
TEST(Keeping, AWriteCutShortNeverReplacesAGoodCopy)
{
    TempDir dir;
    const Layout at(dir);
    const std::string good(10000, 'g');
    const std::string copy = files::kept::keep(at.places.state, at.file, good);
    {
        const FileSizeLimit limit(4096);
        EXPECT_EQ(messageOf<files::FileError>([&] {
                      files::kept::keep(at.places.state, at.file, std::string(20000, 'n'), copy);
                  }).rfind("Stream write error.", 0),
                  0u);
        EXPECT_THROW(files::kept::keep(at.places.state, at.file, std::string(20000, 'n')), files::FileError);
    }
    EXPECT_EQ(readFile(copy), good);
    EXPECT_EQ(namesIn(pathOf(at.places.state)), (std::set<std::string>{files::kept::stateName(at.file, 1)}));
}
#endif

// Names keep the extension last and stay within the system's limit,
// never cutting a character in two; files of one name in two folders get
// two names.
TEST(Keeping, NamesFitAndTellFilesApart)
{
    const std::string a = files::kept::stateName("/a/notas.txt", 1);
    const std::string b = files::kept::stateName("/b/notas.txt", 1);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind("notas (recuperado ", 0), 0u);
    EXPECT_EQ(a.substr(a.size() - 5), ").txt");
    EXPECT_EQ(files::kept::stateName("/a/notas.txt", 2).substr(a.size() - 5), " 2).txt");
    EXPECT_EQ(files::kept::stateName("/a/.bashrc", 1).rfind(".bashrc (recuperado ", 0), 0u);

    std::string longName;
    for (int i = 0; i < 200; ++i)
        longName += "ç";
    const std::string shortened = files::kept::stateName("/a/" + longName + ".txt", 1);
    EXPECT_LE(shortened.size(), 255u);
    EXPECT_EQ(shortened.substr(shortened.size() - 4), ".txt");
    EXPECT_EQ(shortened.rfind("çç", 0), 0u);
    // Whole characters only: what comes before the mark is pairs of bytes.
    EXPECT_EQ(shortened.find(" (recuperado ") % 2, 0u);
}

// --- Pruning -----------------------------------------------------------------

// At start, copies in the state folder written more than 30 days ago go,
// with records whose copy is gone or is another file now; a newer copy, a
// copy kept away in the user's folders, a file of the user's that merely
// lies in the state folder, and the records of copies still there stay.
// What "Salvar" may not write to: the program's own copies in the state
// folder, however the folder is spelt; nothing else.
TEST(StateCopy, IsToldByItsFolderAndName)
{
    const std::string state = "/home/joão/.local/state/torvane-gui";
    const std::string copy = files::kept::stateName("/docs/notas.txt", 1);
    EXPECT_TRUE(files::kept::isStateCopy(state + "/" + copy, state));
    EXPECT_TRUE(files::kept::isStateCopy(state + "/" + copy, state + "/"));
    EXPECT_TRUE(files::kept::isStateCopy(state + "/" + files::kept::stateName("/docs/notas.txt", 2), state));
    EXPECT_FALSE(files::kept::isStateCopy(state + "/notas.txt", state));
    EXPECT_FALSE(files::kept::isStateCopy(state + "/sub/" + copy, state));
    EXPECT_FALSE(files::kept::isStateCopy(state + "2/" + copy, state));
    EXPECT_FALSE(files::kept::isStateCopy("/docs/" + copy, state));
    EXPECT_FALSE(files::kept::isStateCopy(state + "/" + copy, ""));
}

TEST(Pruning, RemovesOldCopiesAndStaleRecordsOnly)
{
    TempDir dir;
    const Layout at(dir);
    const std::int64_t now = nowInMilliseconds();
    const std::int64_t month = 30LL * 24 * 60 * kMinute;

    const std::string old = files::kept::keep(at.places.state, at.file, "old");
    setWrittenAt(old, now - month - kMinute);
    const std::string recent = files::kept::keep(at.places.state, at.otherFile, "recent");
    setWrittenAt(recent, now - month + kMinute);
    const std::string oldAway = files::keepRecovery(at.places.home, "notas.txt", "kept at the end");
    files::kept::record(at.places.state, at.file, oldAway);
    setWrittenAt(oldAway, now - 2 * month);
    const std::string gone = files::keepRecovery(at.places.temporary, "notas.txt", "deleted by the user");
    files::kept::record(at.places.state, at.file, gone);
    fs::remove(pathOf(gone));
    const std::string users = at.places.state + "/notas (recuperado).txt";
    writeFile(users, "the user's own");
    setWrittenAt(users, now - 2 * month);
    const std::size_t before = namesIn(pathOf(at.places.state)).size();

    EXPECT_EQ(files::kept::prune(at.places.state, now, month), 2);

    EXPECT_FALSE(fs::exists(pathOf(old)));
    EXPECT_EQ(readFile(recent), "recent");
    EXPECT_EQ(readFile(oldAway), "kept at the end");
    EXPECT_EQ(readFile(users), "the user's own");
    EXPECT_EQ(namesIn(pathOf(at.places.state)).size(), before - 2);
    // The copy kept away is still told: its record stayed.
    const std::vector<Copy> copies = files::kept::find(at.file, at.places);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].path, oldAway);
    // A folder with nothing to prune, or none at all, is no failure.
    EXPECT_EQ(files::kept::prune(at.places.state, now, month), 0);
    EXPECT_EQ(files::kept::prune(dir.file("missing"), now, month), 0);
}

// --- The state folder --------------------------------------------------------

#ifndef _WIN32
struct StateFolderCase {
    const char *name;
    std::optional<std::string> stateHome;
    std::optional<std::string> home;
    std::string expected;
};

std::ostream &operator<<(std::ostream &out, const StateFolderCase &c) { return out << c.name; }

class StateFolder : public testing::TestWithParam<StateFolderCase> {};

TEST_P(StateFolder, FollowsTheUsersSettings)
{
    const StateFolderCase &c = GetParam();
    const auto state = withEnvironment("XDG_STATE_HOME", c.stateHome);
    const auto home = withEnvironment("HOME", c.home);
    EXPECT_EQ(files::keptsteps::stateFolder(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StateFolder,
    testing::Values(
        StateFolderCase{"StateHome", "/s/state", "/h/ana", "/s/state/torvane-gui"},
        StateFolderCase{"HomeAlone", std::nullopt, "/h/ana", "/h/ana/.local/state/torvane-gui"},
        StateFolderCase{"RelativeStateHomeIsNone", "state", "/h/ana", "/h/ana/.local/state/torvane-gui"},
        StateFolderCase{"EmptyStateHomeIsNone", "", "/h/ana/", "/h/ana/.local/state/torvane-gui"},
        StateFolderCase{"AccentedHome", std::nullopt, "/h/João", "/h/João/.local/state/torvane-gui"}),
    [](const auto &info) { return std::string(info.param.name); });
#else
// In the user's local application data, whatever characters its path has.
TEST(StateFolder, FollowsTheUsersSettings)
{
    {
        const auto local = withEnvironment("LOCALAPPDATA", "C:\\users\\João\\AppData\\Local");
        EXPECT_EQ(files::keptsteps::stateFolder(), "C:\\users\\João\\AppData\\Local\\Torvane GUI");
    }
    const auto local = withEnvironment("LOCALAPPDATA", std::nullopt);
    const auto profile = withEnvironment("USERPROFILE", "C:\\users\\João");
    EXPECT_EQ(files::keptsteps::stateFolder(), "C:\\users\\João\\AppData\\Local\\Torvane GUI");
}
#endif

// A copy written and found in a folder whose name has any character.
TEST(StateFolder, AnyCharacterInThePath)
{
    TempDir dir;
    const Layout at(dir);
    const std::string state = dir.file("João Ωмир/Torvane GUI");
    const std::string copy = files::kept::keep(state, at.file, "edits");
    const std::vector<Copy> copies = files::kept::find(at.file, {state, "", ""});
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].path, copy);
    EXPECT_EQ(readFile(copy), "edits");
}

// --- When to write -----------------------------------------------------------

using Schedule = files::KeepSchedule;
using Step = Schedule::Step;
using ms = std::chrono::milliseconds;

// What happens to a schedule, at a time in ms from its start.
struct Event {
    enum Kind { Edited, Saved, Dropped, Succeeded, Failed, Abandoned, Next } kind;
    int at;
    Step expected = Step::None; // for Next
};

struct ScheduleCase {
    const char *name;
    std::vector<Event> events;
    std::optional<int> wakeAt; // after the last event, in ms; nothing: none
    bool hasCopy;
};

std::ostream &operator<<(std::ostream &out, const ScheduleCase &c) { return out << c.name; }

class Scheduling : public testing::TestWithParam<ScheduleCase> {};

// Quiet 3 s, longest 30 s, retry 30 s.
TEST_P(Scheduling, WritesOnceTypingPausesAndRemovesOnceSettled)
{
    const ScheduleCase &c = GetParam();
    Schedule schedule;
    const Schedule::Time start{std::chrono::hours(1)};
    for (std::size_t i = 0; i < c.events.size(); ++i) {
        const Event &event = c.events[i];
        SCOPED_TRACE("event " + std::to_string(i));
        const Schedule::Time now = start + ms(event.at);
        switch (event.kind) {
        case Event::Edited:
            schedule.edited(now);
            break;
        case Event::Saved:
            schedule.saved();
            break;
        case Event::Dropped:
            schedule.dropped();
            break;
        case Event::Succeeded:
            schedule.ended(true, now);
            break;
        case Event::Failed:
            schedule.ended(false, now);
            break;
        case Event::Abandoned:
            schedule.abandoned(now);
            break;
        case Event::Next:
            EXPECT_EQ(schedule.next(now), event.expected);
            break;
        }
    }
    const std::optional<Schedule::Time> wake = schedule.wakeAt();
    if (c.wakeAt)
        EXPECT_EQ(wake, std::optional<Schedule::Time>(*c.wakeAt < 0 ? Schedule::Time{} : start + ms(*c.wakeAt)));
    else
        EXPECT_EQ(wake, std::nullopt);
    EXPECT_EQ(schedule.hasCopy(), c.hasCopy);
}

constexpr Event edited(int at) { return {Event::Edited, at}; }
constexpr Event next(int at, Step step) { return {Event::Next, at, step}; }
constexpr Event succeeded(int at) { return {Event::Succeeded, at}; }
constexpr Event failed(int at) { return {Event::Failed, at}; }
constexpr Event saved(int at) { return {Event::Saved, at}; }
constexpr Event dropped(int at) { return {Event::Dropped, at}; }
constexpr Event abandoned(int at) { return {Event::Abandoned, at}; }

INSTANTIATE_TEST_SUITE_P(
    Table, Scheduling,
    testing::Values(
        ScheduleCase{"NothingEdited", {next(0, Step::None), next(60000, Step::None)}, std::nullopt, false},
        ScheduleCase{"WaitsForAPause", {edited(0), next(2999, Step::None)}, 3000, false},
        ScheduleCase{"WritesAfterThePause", {edited(0), next(3000, Step::Write)}, std::nullopt, false},
        ScheduleCase{"EachKeyPutsItOff",
                     {edited(0), edited(2000), next(3000, Step::None), edited(4000), next(6999, Step::None)},
                     7000,
                     false},
        ScheduleCase{"TypingOnWritesAfterTheLongest",
                     {edited(0), edited(10000), edited(20000), edited(29000), next(29500, Step::None),
                      next(30000, Step::Write)},
                     std::nullopt,
                     false},
        ScheduleCase{"WrittenIsKept", {edited(0), next(3000, Step::Write), succeeded(3100)}, std::nullopt, true},
        ScheduleCase{"OneWriteAtATime",
                     {edited(0), next(3000, Step::Write), edited(3200), next(9000, Step::None)},
                     std::nullopt,
                     false},
        ScheduleCase{"EditsDuringAWriteAreWrittenAfterIt",
                     {edited(0), next(3000, Step::Write), edited(3200), succeeded(9000), next(9000, Step::Write)},
                     std::nullopt,
                     true},
        ScheduleCase{"EditsDuringALongWriteWaitForTheirPause",
                     {edited(0), next(3000, Step::Write), edited(3200), succeeded(3300), next(6199, Step::None)},
                     6200,
                     true},
        ScheduleCase{"AFailedWriteIsTriedLater",
                     {edited(0), next(3000, Step::Write), failed(3500), next(10000, Step::None)},
                     33500,
                     false},
        ScheduleCase{"AFailedWriteIsTriedAgain",
                     {edited(0), next(3000, Step::Write), failed(3500), next(33500, Step::Write), succeeded(33600)},
                     std::nullopt,
                     true},
        ScheduleCase{"AFailedWriteKeepsTheCopyBefore",
                     {edited(0), next(3000, Step::Write), succeeded(3100), edited(4000), next(7000, Step::Write),
                      failed(7100)},
                     37100,
                     true},
        // A write given up as its text changed while being taken: due again
        // as after an edit then, with no failure's wait, the copy before kept.
        ScheduleCase{"AbandonedIsDueAsAfterAnEdit",
                     {edited(0), next(3000, Step::Write), edited(3100), abandoned(3100), next(6099, Step::None)},
                     6100,
                     false},
        ScheduleCase{"AbandonedWhileTypingOnWaitsForTheLongestAgain",
                     {edited(0), edited(20000), next(30000, Step::Write), edited(30100), abandoned(30100),
                      edited(32500), edited(35000), edited(37500), edited(40000), edited(42500), edited(45000),
                      edited(47500), edited(50000), edited(52500), edited(55000), edited(57500), edited(60000),
                      next(60099, Step::None), next(60100, Step::Write)},
                     std::nullopt,
                     false},
        ScheduleCase{"AbandonedKeepsTheCopyBefore",
                     {edited(0), next(3000, Step::Write), succeeded(3100), edited(4000), next(7000, Step::Write),
                      abandoned(7050)},
                     10050,
                     true},
        ScheduleCase{"SavedWhileTakenAbandonedRemovesTheCopyBefore",
                     {edited(0), next(3000, Step::Write), succeeded(3100), edited(4000), next(7000, Step::Write),
                      saved(7050), abandoned(7050), next(7050, Step::Remove), succeeded(7100)},
                     std::nullopt,
                     false},
        ScheduleCase{"SavedRemovesTheCopy",
                     {edited(0), next(3000, Step::Write), succeeded(3100), saved(5000), next(5000, Step::Remove),
                      succeeded(5100)},
                     std::nullopt,
                     false},
        ScheduleCase{"DroppedRemovesTheCopy",
                     {edited(0), next(3000, Step::Write), succeeded(3100), dropped(5000), next(5000, Step::Remove),
                      succeeded(5100)},
                     std::nullopt,
                     false},
        ScheduleCase{"RemovalIsAtOnce",
                     {edited(0), next(3000, Step::Write), succeeded(3100), saved(5000)},
                     -1,
                     true},
        ScheduleCase{"SavedBeforeAnyWriteWritesNothing",
                     {edited(0), saved(1000), next(3000, Step::None), next(60000, Step::None)},
                     std::nullopt,
                     false},
        ScheduleCase{"SavedDuringAWriteRemovesWhatItMade",
                     {edited(0), next(3000, Step::Write), saved(3050), next(3060, Step::None), succeeded(3100),
                      next(3100, Step::Remove), succeeded(3200)},
                     std::nullopt,
                     false},
        ScheduleCase{"SavedDuringAWriteThatFailedLeavesNothingToDo",
                     {edited(0), next(3000, Step::Write), saved(3050), failed(3100), next(3100, Step::None),
                      next(60000, Step::None)},
                     std::nullopt,
                     false},
        ScheduleCase{"SavedDuringAFailedRewriteRemovesTheCopyBefore",
                     {edited(0), next(3000, Step::Write), succeeded(3100), edited(4000), next(7000, Step::Write),
                      saved(7050), failed(7100), next(7100, Step::Remove), succeeded(7200)},
                     std::nullopt,
                     false},
        ScheduleCase{"AFailedRemovalLeavesTheCopyKnown",
                     {edited(0), next(3000, Step::Write), succeeded(3100), saved(5000), next(5000, Step::Remove),
                      failed(5100), next(5200, Step::None)},
                     std::nullopt,
                     true},
        ScheduleCase{"AFailedRemovalIsTriedAtTheNextSave",
                     {edited(0), next(3000, Step::Write), succeeded(3100), saved(5000), next(5000, Step::Remove),
                      failed(5100), edited(6000), saved(7000), next(7000, Step::Remove), succeeded(7100)},
                     std::nullopt,
                     false},
        ScheduleCase{"EditsAfterASaveAreKeptAgain",
                     {edited(0), next(3000, Step::Write), succeeded(3100), saved(5000), edited(5500),
                      next(5500, Step::Remove), succeeded(5600), next(8499, Step::None), next(8500, Step::Write)},
                     std::nullopt,
                     false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
