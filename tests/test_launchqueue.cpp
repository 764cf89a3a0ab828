// The launches the window asks for, without a window: presses made while a
// launch waits on the working folder, the order they run in, what is
// dropped, the program's end, and what the status bar says meanwhile.
#include "launchqueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using script::LaunchQueue;
using script::LaunchStep;
using Kind = LaunchQueue::Kind;
using namespace std::chrono_literals;

// Plays the window's part: presses wait their turn in the order made, as
// the relay file's work runs them, and each turn comes once the launch
// before it has come back. Writes down what each event came to.
struct Window {
    LaunchQueue queue;
    // Moves only when a test adds to it, so waits are exact and no test sleeps. Every call on the
    // queue that takes a time is given this value.
    LaunchQueue::Clock::time_point now{};
    std::map<LaunchQueue::Id, std::string> names;
    // Ids pressed whose turn has not come yet. The queue is not asked to prune it: a listing that
    // was replaced stays here and is found out only when its turn is refused.
    std::deque<LaunchQueue::Id> turns;
    // Set by a turn that starts and cleared by back(). While it is empty there is nothing for
    // back() to act on.
    std::optional<LaunchQueue::Id> underWay;
    std::vector<std::string> log;

    void press(Kind kind, const std::string &name)
    {
        const LaunchQueue::Id id = queue.press(kind, now);
        // The name serves the log alone; the queue sees only the kind and the time. "D1 again" is
        // therefore just a second download to it, with an id of its own.
        names[id] = name;
        turns.push_back(id);
    }
    void download(const std::string &name) { press(Kind::Download, name); }
    void listing(const std::string &name) { press(Kind::Listing, name); }
    // The next press's turn comes; one that starts is under way until back().
    void turn()
    {
        // Needs a press still waiting, since front() on an empty deque is undefined. Scripts that
        // call turn() by hand press first, and bring back the launch under way before the next
        // turn.
        const LaunchQueue::Id id = turns.front();
        turns.pop_front();
        // The queue decides here, not at the press, whether a launch still runs. A refused one
        // leaves underWay empty, so it has no back() to follow.
        if (queue.turn(id, now)) {
            underWay = id;
            log.push_back("start " + names[id]);
        } else {
            log.push_back("drop " + names[id]);
        }
    }
    // The launch under way comes back: its listing is watched, or ended.
    void back()
    {
        // Asked before the queue is told of the return, while this launch is still the one under
        // way.
        const bool calledOff = queue.underWayCalledOff();
        // Being called off and being ended are separate answers: a listing replaced while under
        // way logs "use L1 (called off)", while after end() the same return logs "end L1 (called
        // off)".
        log.push_back((queue.back(*underWay, now) ? "use " : "end ") + names[*underWay] +
                      (calledOff ? " (called off)" : ""));
        underWay.reset();
    }
    // The working folder answers: every turn comes, one after the other.
    void answers()
    {
        // A script may stop with a launch still under way; it has to come back before the next
        // turn, or that turn would overwrite underWay.
        if (underWay)
            back();
        while (!turns.empty()) {
            turn();
            if (underWay)
                back();
        }
    }
};

struct Presses {
    const char *name;
    std::function<void(Window &)> events;
    std::vector<std::string> log;
    // Zero suits the rows that finish with answers(), which leaves no turn untaken and no launch
    // out.
    std::size_t pendingAfter = 0;
};

// GoogleTest prints a parameter through this operator, so a failing row shows its name instead of
// a dump of its bytes.
std::ostream &operator<<(std::ostream &out, const Presses &presses) { return out << presses.name; }

class PressesWhileALaunchWaits : public testing::TestWithParam<Presses> {};

TEST_P(PressesWhileALaunchWaits, RunInTheOrderPressed)
{
    Window window;
    GetParam().events(window);
    // The whole log is compared, so an extra, missing or misplaced event fails the row as surely
    // as a wrong one.
    EXPECT_EQ(window.log, GetParam().log);
    EXPECT_EQ(window.queue.pending(), GetParam().pendingAfter);
}

using Log = std::vector<std::string>;

// No name generator is given, so GoogleTest numbers the rows. That is why the row names may hold
// spaces and colons, which a test name could not.
INSTANTIATE_TEST_SUITE_P(
    Table, PressesWhileALaunchWaits,
    testing::Values(
        Presses{"TwoDownloadsBothRunInOrder",
                [](Window &w) {
                    w.download("D1");
                    w.turn();
                    w.download("D2");
                    w.answers();
                },
                Log{"start D1", "use D1", "start D2", "use D2"}},
        Presses{"TheSameDownloadPressedTwiceRunsTwice",
                [](Window &w) {
                    w.download("D1");
                    w.turn();
                    w.download("D1 again");
                    w.answers();
                },
                Log{"start D1", "use D1", "start D1 again", "use D1 again"}},
        Presses{"DownloadThenListing",
                [](Window &w) {
                    w.download("D");
                    w.turn();
                    w.listing("L");
                    w.answers();
                },
                Log{"start D", "use D", "start L", "use L"}},
        Presses{"ListingUnderWayThenListing: the first is called off, or superseded once started",
                [](Window &w) {
                    w.listing("L1");
                    w.turn();
                    // Pressed while L1 is under way, this calls L1 off, but L1 still comes back as
                    // "use" and L2 starts only after it.
                    w.listing("L2");
                    w.answers();
                },
                Log{"start L1", "use L1 (called off)", "start L2", "use L2"}},
        Presses{"ListingUnderWayThenDownload: nothing is called off",
                [](Window &w) {
                    w.listing("L1");
                    w.turn();
                    w.download("D");
                    w.answers();
                },
                Log{"start L1", "use L1", "start D", "use D"}},
        Presses{"CalledOffOnlyOnce: the next listing under way is not",
                [](Window &w) {
                    w.listing("L1");
                    w.turn();
                    w.listing("L2");
                    // L1 takes its called-off mark away with it. L2 then starts unmarked, and the
                    // download pressed behind it does not call it off.
                    w.back();
                    w.turn();
                    w.download("D");
                    w.answers();
                },
                Log{"start L1", "use L1 (called off)", "start L2", "use L2", "start D", "use D"}},
        Presses{"ListingsWaitingToStart: only the last asked runs",
                [](Window &w) {
                    w.download("D");
                    w.turn();
                    w.listing("L1");
                    w.listing("L2");
                    // Each listing replaces the one still waiting: L2 puts out L1, then L3 puts
                    // out L2. Their turns come all the same and log "drop".
                    w.listing("L3");
                    w.answers();
                },
                Log{"start D", "use D", "drop L1", "drop L2", "start L3", "use L3"}},
        Presses{"ListingDownloadListing: the listing runs last, where it was asked",
                [](Window &w) {
                    w.download("D1");
                    w.turn();
                    w.listing("L1");
                    w.download("D2");
                    // L2 does not inherit L1's place. D2, pressed between them, runs first, and
                    // L1's earlier turn is dropped.
                    w.listing("L2");
                    w.answers();
                },
                Log{"start D1", "use D1", "drop L1", "start D2", "use D2", "start L2", "use L2"}},
        Presses{"DownloadsAroundAReplacedListingAllRun",
                [](Window &w) {
                    w.listing("L0");
                    w.turn();
                    w.download("D1");
                    // One press can call off and a later one replace: L1 calls off L0, which is
                    // under way, and L2 then replaces L1, which is only waiting. The three
                    // downloads keep their places.
                    w.listing("L1");
                    w.download("D2");
                    w.listing("L2");
                    w.download("D3");
                    w.answers();
                },
                Log{"start L0", "use L0 (called off)", "start D1", "use D1", "drop L1", "start D2", "use D2", "start L2",
                    "use L2", "start D3", "use D3"}},
        Presses{"EndWhileWaiting: nothing waits, what comes back is ended",
                [](Window &w) {
                    w.listing("L1");
                    w.turn();
                    w.download("D");
                    w.listing("L2");
                    w.queue.end();
                    w.answers();
                },
                Log{"start L1", "end L1 (called off)", "drop D", "drop L2"}},
        Presses{"EndBeforeAnyTurn",
                [](Window &w) {
                    w.download("D");
                    w.queue.end();
                    w.answers();
                },
                Log{"drop D"}},
        Presses{"PressAfterTheEndStartsNothing",
                [](Window &w) {
                    w.queue.end();
                    // A press after the end still gets an id and a turn; it is the turn that is
                    // refused.
                    w.download("D");
                    w.listing("L");
                    w.answers();
                },
                Log{"drop D", "drop L"}},
        Presses{"StillWaiting: the press under way and those behind it are pending",
                [](Window &w) {
                    w.download("D1");
                    w.turn();
                    w.download("D2");
                    w.listing("L1");
                    // No answers() here, so the count is taken mid-wait: D1 under way, D2 and L2
                    // make 3. L1 no longer counts, though its id is still in turns.
                    w.listing("L2");
                },
                Log{"start D1"}, 3}));

struct Said {
    const char *name;
    std::function<void(Window &)> events;
    // Handed to waitingText() by the caller; the queue does not work out for itself what the
    // launch under way is waiting on.
    LaunchStep step;
    std::string text;
};

std::ostream &operator<<(std::ostream &out, const Said &said) { return out << said.name; }

class WhatTheStatusBarSays : public testing::TestWithParam<Said> {};

TEST_P(WhatTheStatusBarSays, OnceLaunchesHaveWaited)
{
    Window window;
    GetParam().events(window);
    EXPECT_EQ(window.queue.waitingText(window.now, GetParam().step), GetParam().text);
}

// Compared exactly, accents and punctuation included, so a change of wording in the queue must be
// made here too.
const std::string kFolderOne = "A pasta de trabalho não responde; o comando começa quando ela responder.";

INSTANTIATE_TEST_SUITE_P(
    Table, WhatTheStatusBarSays,
    testing::Values(
        Said{"NothingPressed", [](Window &) {}, LaunchStep::Folder, ""},
        Said{"UnderWayForLessThanASecond",
             [](Window &w) {
                 w.download("D");
                 w.turn();
                 w.now += 999ms;
             },
             LaunchStep::Folder, ""},
        Said{"UnderWayForASecond",
             [](Window &w) {
                 w.download("D");
                 w.turn();
                 // With the 999ms row this pins the limit as inclusive: silent at 999ms, speaking
                 // at exactly one second.
                 w.now += 1s;
             },
             LaunchStep::Folder, kFolderOne},
        Said{"WaitingBehindOtherFileWorkForASecond: its turn has not come",
             [](Window &w) {
                 w.download("D");
                 // Without a turn nothing is under way, so the wait runs from the press. The step
                 // passed is PreviousListing, yet the folder text is expected: the step matters
                 // only once a launch has started.
                 w.now += 1500ms;
             },
             LaunchStep::PreviousListing, kFolderOne},
        Said{"SeveralWaiting",
             [](Window &w) {
                 w.download("D1");
                 w.turn();
                 w.now += 600ms;
                 w.download("D2");
                 w.listing("L1");
                 w.listing("L2");
                 // D1 has now waited 1200ms and the others 600ms, so the oldest wait brings up the
                 // text. The count is D1, D2 and L2, which makes 3, as L2 replaced L1.
                 w.now += 600ms;
             },
             LaunchStep::Folder,
             "A pasta de trabalho não responde; 3 comandos começam, na ordem pedida, quando ela responder."},
        Said{"ThePreviousListingStillEnding",
             [](Window &w) {
                 w.listing("L1");
                 w.turn();
                 w.now += 2s;
             },
             LaunchStep::PreviousListing,
             "A listagem anterior ainda está terminando; o comando começa em seguida."},
        Said{"ThePreviousListingStillEndingWithOthersBehind",
             [](Window &w) {
                 w.listing("L1");
                 w.turn();
                 w.download("D");
                 w.now += 2s;
             },
             LaunchStep::PreviousListing,
             "A listagem anterior ainda está terminando; 2 comandos começam, na ordem pedida, em seguida."},
        Said{"TheNextOneIsGivenItsSecondAnew",
             [](Window &w) {
                 w.download("D1");
                 w.turn();
                 w.download("D2");
                 w.now += 5s;
                 w.back();
                 w.turn();
                 // D2 was pressed 5.5s ago, but its second is counted from D1's return, only 500ms
                 // back, so nothing is said yet.
                 w.now += 500ms;
             },
             LaunchStep::Folder, ""},
        Said{"AllBack",
             [](Window &w) {
                 w.download("D1");
                 w.turn();
                 w.now += 5s;
                 w.back();
             },
             LaunchStep::Folder, ""},
        Said{"TheEnd",
             [](Window &w) {
                 w.download("D1");
                 w.turn();
                 w.download("D2");
                 w.now += 5s;
                 // The text goes at once, even though D1 has waited 5s and never came back.
                 w.queue.end();
             },
             LaunchStep::Folder, ""}));

TEST(LaunchQueueClock, TellsWhenTheTextWillChange)
{
    Window window;
    EXPECT_EQ(window.queue.nextChange(window.now), std::nullopt);
    window.download("D1");
    const auto pressed = window.now;
    window.turn();
    window.now += 400ms;
    window.download("D2");
    // D2, pressed at 400ms, does not move the moment: it is still D1's press plus kPatience.
    EXPECT_EQ(window.queue.nextChange(window.now), pressed + LaunchQueue::kPatience);
    window.now += 600ms;
    // At 1000ms the text is already due, so no later moment is left to wake for.
    EXPECT_EQ(window.queue.nextChange(window.now), std::nullopt);
    window.back();
    // D2's patience starts at D1's return, at 1000ms, before D2 has had its turn. Counted from its
    // own press at 400ms, the moment would come 600ms too early.
    EXPECT_EQ(window.queue.nextChange(window.now), window.now + LaunchQueue::kPatience);
    window.queue.end();
    EXPECT_EQ(window.queue.nextChange(window.now), std::nullopt);
}

} // namespace
