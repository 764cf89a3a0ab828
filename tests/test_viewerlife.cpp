// The viewer's life without a window: events in, what the window must do
// out, step by step, on a clock the test moves.
#include "viewerlife.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using viewer::Life;
using Do = Life::Do;
using Q = Life::Question;

namespace {

std::string nameOf(Do what)
{
    static const std::map<Do, std::string> names = {
        {Do::Load, "Load"},           {Do::ShowWindow, "ShowWindow"},
        {Do::RaiseWindow, "RaiseWindow"}, {Do::HideWindow, "HideWindow"},
        {Do::ShowLoadError, "ShowLoadError"}, {Do::Ask, "Ask"},
        {Do::Withdraw, "Withdraw"},   {Do::RaiseQuestion, "RaiseQuestion"},
        {Do::OpenNaming, "OpenNaming"}, {Do::StartSave, "StartSave"},
        {Do::AnswerSave, "AnswerSave"}, {Do::DropSave, "DropSave"},
        {Do::KeepEdits, "KeepEdits"}, {Do::TellSaveFailed, "TellSaveFailed"},
        {Do::TellKept, "TellKept"},   {Do::TellNotKept, "TellNotKept"},
        {Do::Settled, "Settled"},     {Do::EndProgram, "EndProgram"},
        {Do::FindCopies, "FindCopies"}, {Do::OpenCopy, "OpenCopy"},
        {Do::NoteEdits, "NoteEdits"}, {Do::ForgetKept, "ForgetKept"},
        {Do::TellKeepFailed, "TellKeepFailed"},
    };
    return names.at(what);
}

std::string nameOf(Q question)
{
    static const std::map<Q, std::string> names = {{Q::None, ""},
                                                   {Q::UnsavedEdits, "UnsavedEdits"},
                                                   {Q::Naming, "Naming"},
                                                   {Q::KeepWaiting, "KeepWaiting"},
                                                   {Q::OfTheSave, "OfTheSave"},
                                                   {Q::CopyExists, "CopyExists"}};
    return names.at(question);
}

// An action as the tables write it: "Ask KeepWaiting", "Settled yes",
// "KeepEdits elsewhere" (not beside the file), "ForgetKept saved", "Ask
// CopyExists to open" (or "only told", when no copy can be opened).
// FindCopies and OpenCopy name the file (the life's, once the call is over,
// as the window reads it when it carries them out).
std::string render(const Life::Action &action, const std::string &file)
{
    std::string text = nameOf(action.what);
    if (action.question != Q::None && action.what != Do::OpenNaming)
        text += " " + nameOf(action.question);
    if (action.what == Do::Ask && action.question == Q::CopyExists)
        text += action.yes ? " to open" : " only told";
    if (action.what == Do::ForgetKept)
        text += action.yes ? " saved" : " dropped";
    if (action.what == Do::FindCopies || action.what == Do::OpenCopy)
        text += " " + file;
    if (action.what == Do::AnswerSave || action.what == Do::Settled)
        text += action.yes ? " yes" : " no";
    if (action.what == Do::TellKept)
        text += action.yes ? " in a box" : " on the error output";
    if (action.what == Do::KeepEdits && !action.besideTheFile)
        text += " elsewhere";
    return text;
}

std::string render(const Life::Actions &actions, const std::string &file)
{
    std::string text;
    for (const Life::Action &action : actions)
        text += (text.empty() ? "" : ", ") + render(action, file);
    return text;
}

const std::map<Life::Close, std::string> kCloses = {{Life::Close::Closed, "closed"},
                                                    {Life::Close::Asking, "asking"},
                                                    {Life::Close::Waiting, "waiting"},
                                                    {Life::Close::Kept, "kept"}};
const std::map<Life::Session, std::string> kSessions = {{Life::Session::Ends, "ends"},
                                                        {Life::Session::AskEdits, "ask edits"},
                                                        {Life::Session::WaitForSave, "wait for save"},
                                                        {Life::Session::KeepEdits, "keep edits"},
                                                        {Life::Session::Cancel, "cancel"}};
const std::map<Life::Reason, std::string> kReasons = {
    {Life::Reason::None, ""},
    {Life::Reason::UserCancelled, " (user)"},
    {Life::Reason::QuestionOpen, " (question open)"},
    {Life::Reason::SaveAsks, " (save asks)"},
    {Life::Reason::SaveFailed, " (save failed)"},
    {Life::Reason::DiskSlow, " (disk slow)"},
    {Life::Reason::NeedsName, " (needs a name)"}};

Life::Answer answerOf(const std::string &word)
{
    if (word == "yes")
        return Life::Answer::Yes;
    if (word == "no")
        return Life::Answer::No;
    return Life::Answer::Cancel;
}

Life::SaveEnd saveEndOf(const std::string &word)
{
    if (word == "written")
        return Life::SaveEnd::Written;
    if (word == "declined")
        return Life::SaveEnd::Declined;
    if (word == "failed")
        return Life::SaveEnd::Failed;
    return Life::SaveEnd::Dropped;
}

// Drives a life with events written as words; each step gives what came
// out, as words too. The File page names a.txt unless told otherwise
// ("show b.txt" names b.txt, "unnamed" none).
struct Driver {
    Life life;
    Life::Time now{};
    bool named = true;
    std::string fileName = "a.txt";

    std::string file() const { return named ? fileName : std::string(); }

    std::string step(const std::string &event)
    {
        std::istringstream words(event);
        std::string verb, what, more;
        words >> verb >> what >> more;
        Life::Actions actions;
        std::string result;
        if (!what.empty() && (verb == "show" || verb == "appeared"))
            fileName = what;
        if (verb == "show") {
            actions = life.showPressed(now, file());
        } else if (verb == "appeared") {
            actions = life.appeared(file());
        } else if (verb == "disappeared") {
            actions = life.disappeared();
        } else if (verb == "opened") {
            actions = life.opened();
        } else if (verb == "loaded") {
            actions = life.loaded();
        } else if (verb == "load-fails") {
            actions = life.loadFailed();
        } else if (verb == "error-seen") {
            actions = life.errorSeen();
        } else if (verb == "edit") {
            actions = life.edited(true);
        } else if (verb == "undo") {
            actions = life.edited(false);
        } else if (verb == "found") {
            // "found a.txt copy.txt": copies of a.txt, copy.txt the one to
            // open ("-": none can be opened).
            actions = life.copiesFound(what, more == "-" ? std::string() : more);
        } else if (verb == "keep-fails") {
            actions = life.keepFailed();
        } else if (verb == "unnamed") {
            named = false;
        } else if (verb == "salvar") {
            actions = life.savePressed(named);
        } else if (verb == "named") {
            named = what != "none";
            actions = life.namedByDialog(named, now);
        } else if (verb == "save-asks") {
            actions = life.saveAsks();
        } else if (verb == "save-ends") {
            // A written save marks the text unchanged just before it ends.
            if (what == "written")
                life.edited(false);
            actions = life.saveEnded(saveEndOf(what), now);
        } else if (verb == "close") {
            const Life::Close close =
                life.close(what == "program" ? Life::Closer::Program : Life::Closer::Viewer, now, actions);
            result = kCloses.at(close) + ":";
        } else if (verb == "answer") {
            const std::map<std::string, Q> questions = {
                {"edits", Q::UnsavedEdits}, {"wait", Q::KeepWaiting}, {"save", Q::OfTheSave},
                {"copy", Q::CopyExists}};
            actions = life.answer(questions.at(what), answerOf(more), named, now);
        } else if (verb == "kept") {
            actions = life.kept(what != "failed");
        } else if (verb == "after") {
            now += std::chrono::milliseconds(std::stoi(what));
            actions = life.tick(now);
        } else if (verb == "signal") {
            actions = life.signal();
        } else if (verb == "session") {
            Life::Session session = Life::Session::Ends;
            if (what == "ends")
                session = life.sessionEnds(more != "quietly", actions);
            else if (what == "answer")
                session = life.sessionAnswer(answerOf(more), named, actions);
            else if (what == "saved")
                session = life.sessionSaved(more == "in-time" ? std::nullopt
                                                               : std::optional(saveEndOf(more)),
                                            actions);
            else if (what == "late")
                session = life.sessionSaved(std::nullopt, actions);
            result = kSessions.at(session) + kReasons.at(life.reason()) + ":";
        } else {
            ADD_FAILURE() << "no such event: " << event;
        }
        const std::string done = render(actions, life.file());
        if (result.empty())
            return done;
        return done.empty() ? result : result + " " + done;
    }
};

struct Step {
    std::string event;
    std::string out;
};

struct Case {
    std::string name;
    std::vector<Step> steps;
};

// Every case starts with a file shown, read, and edited.
const std::vector<Step> kEdited = {
    {"show", "Load"}, {"opened", "ShowWindow"}, {"loaded", "FindCopies a.txt"}, {"edit", "NoteEdits"}};

std::vector<Step> edited(std::vector<Step> then)
{
    std::vector<Step> steps = kEdited;
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

std::string caseName(const testing::TestParamInfo<Case> &info)
{
    std::string name;
    for (const char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class LifeTable : public testing::TestWithParam<Case> {};

TEST_P(LifeTable, StepByStep)
{
    Driver driver;
    for (const Step &step : GetParam().steps)
        ASSERT_EQ(driver.step(step.event), step.out) << "after \"" << step.event << "\"";
}

// Showing: the window appears once the file opens, or after a moment all the
// same, or after the load's error; pressed again, it comes to the front.
INSTANTIATE_TEST_SUITE_P(
    Showing, LifeTable,
    testing::Values(
        Case{"opens at once", {{"show", "Load"}, {"opened", "ShowWindow"}, {"show", "RaiseWindow"},
                               {"loaded", "FindCopies a.txt"}, {"show", "RaiseWindow"}}},
        Case{"slow to open",
             {{"show", "Load"}, {"show", ""}, {"after 299", ""}, {"after 1", "ShowWindow"},
              {"show", "RaiseWindow"}, {"opened", ""}, {"loaded", "FindCopies a.txt"}}},
        Case{"cannot be read",
             {{"show", "Load"}, {"load-fails", "ShowLoadError, FindCopies a.txt"}, {"after 1000", ""}, {"error-seen", "ShowWindow"},
              {"close viewer", "closed: HideWindow, Settled yes"}}},
        Case{"nothing to read", {{"show", "Load"}, {"loaded", "ShowWindow, FindCopies a.txt"}, {"show", "RaiseWindow"}}},
        Case{"shown by other means", {{"appeared", "Load"}, {"opened", ""}, {"loaded", "FindCopies a.txt"}}},
        Case{"closed while loading", {{"show", "Load"}, {"close viewer", "closed: HideWindow, Settled yes"},
                                      {"opened", ""}, {"after 1000", ""}}},
        Case{"unedited close", {{"show", "Load"}, {"opened", "ShowWindow"}, {"loaded", "FindCopies a.txt"},
                                {"close program", "closed: HideWindow, Settled yes"},
                                {"close program", "closed:"}}}),
    caseName);

// Closes with unsaved edits, whoever asks, answered each way; answered twice,
// closed twice.
INSTANTIATE_TEST_SUITE_P(
    UnsavedEdits, LifeTable,
    testing::Values(
        Case{"viewer, Sim, written",
             edited({{"close viewer", "asking: Ask UnsavedEdits"}, {"answer edits yes", "StartSave"},
                     {"save-ends written", "ForgetKept saved, HideWindow, Settled yes"}})},
        Case{"program, Sim, written",
             edited({{"close program", "asking: Ask UnsavedEdits"}, {"answer edits yes", "StartSave"},
                     {"save-ends written", "ForgetKept saved, HideWindow, Settled yes, EndProgram"}})},
        Case{"program, Não", edited({{"close program", "asking: Ask UnsavedEdits"},
                                     {"answer edits no", "ForgetKept dropped, HideWindow, Settled yes, EndProgram"}})},
        Case{"program, Cancelar", edited({{"close program", "asking: Ask UnsavedEdits"},
                                          {"answer edits cancel", "Settled no"},
                                          {"close program", "asking: Ask UnsavedEdits"}})},
        Case{"answered twice", edited({{"close viewer", "asking: Ask UnsavedEdits"},
                                       {"answer edits cancel", "Settled no"}, {"answer edits no", ""}})},
        Case{"closed twice", edited({{"close viewer", "asking: Ask UnsavedEdits"},
                                     {"close viewer", "asking: RaiseQuestion UnsavedEdits"},
                                     {"answer edits no", "ForgetKept dropped, HideWindow, Settled yes"}})},
        // The main window closed while the viewer asks: the answer ends the program.
        Case{"main window closed while the viewer asks",
             edited({{"close viewer", "asking: Ask UnsavedEdits"},
                     {"close program", "asking: RaiseQuestion UnsavedEdits"},
                     {"answer edits no", "ForgetKept dropped, HideWindow, Settled yes, EndProgram"}})},
        Case{"Sim, the save fails", edited({{"close program", "asking: Ask UnsavedEdits"},
                                            {"answer edits yes", "StartSave"},
                                            {"save-ends failed", "TellSaveFailed, Settled no"}})},
        Case{"Sim, the save asks, Não", edited({{"close program", "asking: Ask UnsavedEdits"},
                                                {"answer edits yes", "StartSave"},
                                                {"save-asks", "Ask OfTheSave"},
                                                {"close program", "asking: RaiseQuestion OfTheSave"},
                                                {"answer save no", "AnswerSave no"},
                                                {"save-ends declined", "Settled no"}})},
        Case{"Sim, the save asks, Sim", edited({{"close program", "asking: Ask UnsavedEdits"},
                                                {"answer edits yes", "StartSave"},
                                                {"save-asks", "Ask OfTheSave"},
                                                {"after 10000", ""},
                                                {"answer save yes", "AnswerSave yes"},
                                                {"save-ends written", "ForgetKept saved, HideWindow, Settled yes, EndProgram"}})},
        // With no file named, "Sim" names one first; none named keeps the window.
        Case{"Sim with no name, named",
             edited({{"unnamed", ""}, {"close viewer", "asking: Ask UnsavedEdits"},
                     {"answer edits yes", "OpenNaming"}, {"named file", "StartSave"},
                     {"save-ends written", "ForgetKept saved, HideWindow, Settled yes"}})},
        Case{"Sim with no name, none named",
             edited({{"unnamed", ""}, {"close program", "asking: Ask UnsavedEdits"},
                     {"answer edits yes", "OpenNaming"}, {"named none", "Settled no"}})}),
    caseName);

// A close that waits on a save whose disk does not answer: the user is asked
// after the patience; "Não" keeps the edits elsewhere and the close goes on;
// the save ending while each question shows takes it away.
INSTANTIATE_TEST_SUITE_P(
    SlowDisk, LifeTable,
    testing::Values(
        Case{"Sim, the disk stops, Não",
             edited({{"close program", "asking: Ask UnsavedEdits"}, {"answer edits yes", "StartSave"},
                     {"after 4999", ""}, {"after 1", "Ask KeepWaiting"},
                     {"answer wait no", "KeepEdits elsewhere, DropSave"}, {"save-ends dropped", ""},
                     {"kept copy", "ForgetKept dropped, TellKept on the error output, HideWindow, Settled yes, EndProgram"}})},
        Case{"viewer's close, Não, kept",
             edited({{"salvar", "StartSave"}, {"close viewer", "waiting:"}, {"after 5000", "Ask KeepWaiting"},
                     {"answer wait no", "KeepEdits elsewhere, DropSave"}, {"save-ends dropped", ""},
                     {"kept copy", "ForgetKept dropped, TellKept in a box, HideWindow, Settled yes"}})},
        Case{"Não, and no folder takes the copy",
             edited({{"salvar", "StartSave"}, {"close program", "waiting:"}, {"after 5000", "Ask KeepWaiting"},
                     {"answer wait no", "KeepEdits elsewhere, DropSave"}, {"save-ends dropped", ""},
                     {"kept failed", "TellNotKept, Settled no"}, {"close viewer", "asking: Ask UnsavedEdits"}})},
        // Waiting on: a later close is answered at once.
        Case{"Sim to waiting, closed again",
             edited({{"salvar", "StartSave"}, {"close program", "waiting:"}, {"after 5000", "Ask KeepWaiting"},
                     {"answer wait yes", ""}, {"after 60000", ""}, {"close program", "asking: Ask KeepWaiting"},
                     {"save-ends written", "Withdraw KeepWaiting, ForgetKept saved, HideWindow, Settled yes, EndProgram"}})},
        Case{"closed twice before the patience",
             edited({{"salvar", "StartSave"}, {"close viewer", "waiting:"}, {"after 100", ""},
                     {"close viewer", "asking: Ask KeepWaiting"}, {"after 10000", ""},
                     {"answer wait no", "KeepEdits elsewhere, DropSave"}})},
        Case{"the save ends while waiting is asked",
             edited({{"close viewer", "asking: Ask UnsavedEdits"}, {"answer edits yes", "StartSave"},
                     {"after 5000", "Ask KeepWaiting"},
                     {"save-ends written", "Withdraw KeepWaiting, ForgetKept saved, HideWindow, Settled yes"},
                     {"answer wait no", ""}})},
        Case{"the save ends while its own question is asked",
             edited({{"salvar", "StartSave"}, {"close program", "waiting:"}, {"save-asks", "Ask OfTheSave"},
                     {"save-ends dropped", "Withdraw OfTheSave, Settled no"}, {"answer save yes", ""}})},
        // The check asks after the disk was slow: the wait question goes.
        Case{"the save asks while waiting is asked",
             edited({{"salvar", "StartSave"}, {"close viewer", "waiting:"}, {"after 5000", "Ask KeepWaiting"},
                     {"save-asks", "Withdraw KeepWaiting, Ask OfTheSave"}, {"after 10000", ""}})},
        // A disk that stops between two answers: the second question's time
        // to the patience starts from the first answer.
        Case{"disk stops between two answers",
             edited({{"close program", "asking: Ask UnsavedEdits"}, {"after 8000", ""},
                     {"answer edits yes", "StartSave"}, {"save-asks", "Ask OfTheSave"}, {"after 8000", ""},
                     {"answer save yes", "AnswerSave yes"}, {"after 4999", ""}, {"after 1", "Ask KeepWaiting"}})},
        Case{"a plain Salvar is never asked about the disk",
             edited({{"salvar", "StartSave"}, {"after 60000", ""}, {"save-ends written", "ForgetKept saved"}})},
        Case{"Salvar pressed while saving", edited({{"salvar", "StartSave"}, {"salvar", ""}})}),
    caseName);

// A signal in each state: nothing asked, the edits kept first, the window gone.
INSTANTIATE_TEST_SUITE_P(
    Signal, LifeTable,
    testing::Values(Case{"hidden", {{"signal", ""}, {"show", ""}}},
                    Case{"loading", {{"show", "Load"}, {"signal", "HideWindow"}, {"load-fails", ""}}},
                    Case{"shown", {{"show", "Load"}, {"opened", "ShowWindow"}, {"loaded", "FindCopies a.txt"},
                                   {"signal", "HideWindow"}}},
                    Case{"edited", edited({{"signal", "KeepEdits, HideWindow"}})},
                    Case{"asking", edited({{"close viewer", "asking: Ask UnsavedEdits"},
                                           {"signal", "KeepEdits, Withdraw UnsavedEdits, HideWindow"},
                                           {"answer edits yes", ""}})},
                    Case{"saving", edited({{"salvar", "StartSave"},
                                           {"signal", "KeepEdits elsewhere, DropSave, HideWindow"},
                                           {"save-ends written", ""}, {"close program", "closed:"}})},
                    Case{"the save asks", edited({{"salvar", "StartSave"}, {"save-asks", "Ask OfTheSave"},
                                                  {"signal", "KeepEdits, Withdraw OfTheSave, DropSave, HideWindow"}})},
                    Case{"waiting is asked",
                         edited({{"salvar", "StartSave"}, {"close program", "waiting:"},
                                 {"after 5000", "Ask KeepWaiting"},
                                 {"signal", "KeepEdits elsewhere, Withdraw KeepWaiting, DropSave, HideWindow"}})},
                    Case{"naming", edited({{"unnamed", ""}, {"salvar", "OpenNaming"},
                                           {"signal", "KeepEdits, HideWindow"}, {"named file", ""}})},
                    Case{"keeping a given-up save's edits",
                         edited({{"salvar", "StartSave"}, {"close program", "waiting:"},
                                 {"after 5000", "Ask KeepWaiting"},
                                 {"answer wait no", "KeepEdits elsewhere, DropSave"},
                                 {"signal", "KeepEdits elsewhere, DropSave, HideWindow"},
                                 {"kept copy", "ForgetKept dropped"}})}),
    caseName);

// Windows' session end in each state: it ends when nothing stands in the
// way or the save asked for ends in time; a question or a slow disk stops it,
// for a reason the user is told.
INSTANTIATE_TEST_SUITE_P(
    SessionEnd, LifeTable,
    testing::Values(
        Case{"hidden", {{"session ends", "ends:"}}},
        Case{"unedited", {{"show", "Load"}, {"opened", "ShowWindow"}, {"loaded", "FindCopies a.txt"}, {"session ends", "ends:"}}},
        Case{"edited, Sim, written",
             edited({{"session ends", "ask edits:"}, {"session answer yes", "wait for save: StartSave"},
                     {"save-ends written", "ForgetKept saved"}, {"session saved written", "ends:"}})},
        Case{"edited, Não", edited({{"session ends", "ask edits:"}, {"session answer no", "ends: ForgetKept dropped"}})},
        Case{"edited, Cancelar",
             edited({{"session ends", "ask edits:"}, {"session answer cancel", "cancel (user):"}})},
        Case{"edited, Sim, the save asks",
             edited({{"session ends", "ask edits:"}, {"session answer yes", "wait for save: StartSave"},
                     {"save-asks", "Ask OfTheSave"}, {"session saved in-time", "cancel (save asks):"}})},
        Case{"edited, Sim, the disk stops",
             edited({{"session ends", "ask edits:"}, {"session answer yes", "wait for save: StartSave"},
                     {"session late", "cancel (disk slow):"}, {"save-ends written", "ForgetKept saved"},
                     {"session ends", "ends:"}})},
        Case{"edited, Sim, the save fails",
             edited({{"session ends", "ask edits:"}, {"session answer yes", "wait for save: StartSave"},
                     {"save-ends failed", "TellSaveFailed"}, {"session saved failed", "cancel (save failed):"}})},
        Case{"edited, Sim, no name",
             edited({{"unnamed", ""}, {"session ends", "ask edits:"},
                     {"session answer yes", "cancel (needs a name): OpenNaming"}, {"named file", "StartSave"}})},
        Case{"edited, without the user", edited({{"session ends quietly", "keep edits: KeepEdits"}})},
        Case{"a question on screen", edited({{"close viewer", "asking: Ask UnsavedEdits"},
                                             {"session ends", "cancel (question open): RaiseQuestion UnsavedEdits"}})},
        Case{"a save writing", edited({{"salvar", "StartSave"}, {"session ends", "wait for save:"},
                                       {"save-ends written", "ForgetKept saved"}, {"session saved written", "ends:"}})},
        Case{"a save asking", edited({{"salvar", "StartSave"}, {"save-asks", "Ask OfTheSave"},
                                      {"session ends", "cancel (question open): RaiseQuestion OfTheSave"}})},
        Case{"after a signal", edited({{"signal", "KeepEdits, HideWindow"}, {"session ends", "ends:"}})}),
    caseName);

// Copies of the shown file's edits left by an earlier run: asked about once
// the file is shown and nothing else is asked, once per file in a run;
// "Sim" shows the copy in the window's place, after the window's own edits
// are settled; nothing is asked for a file no longer shown.
const std::vector<Step> kShown = {{"show", "Load"}, {"opened", "ShowWindow"}, {"loaded", "FindCopies a.txt"}};

std::vector<Step> shown(std::vector<Step> then)
{
    std::vector<Step> steps = kShown;
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

INSTANTIATE_TEST_SUITE_P(
    CopyFound, LifeTable,
    testing::Values(
        Case{"Sim opens the copy",
             shown({{"found a.txt a-copy.txt", "Ask CopyExists to open"},
                    {"answer copy yes", "OpenCopy a-copy.txt, Load"}, {"opened", ""},
                    {"loaded", "FindCopies a-copy.txt"}, {"edit", "NoteEdits"}})},
        Case{"Não leaves the file shown", shown({{"found a.txt a-copy.txt", "Ask CopyExists to open"},
                                                {"answer copy no", ""}, {"edit", "NoteEdits"}})},
        Case{"none can be opened: only told",
             shown({{"found a.txt -", "Ask CopyExists only told"}, {"answer copy no", ""}})},
        Case{"told once per file in a run",
             shown({{"found a.txt a-copy.txt", "Ask CopyExists to open"}, {"answer copy no", ""},
                    {"close viewer", "closed: HideWindow, Settled yes"}, {"show", "Load"},
                    {"loaded", "ShowWindow, FindCopies a.txt"}, {"found a.txt a-copy.txt", ""}})},
        Case{"found twice while asked", shown({{"found a.txt a-copy.txt", "Ask CopyExists to open"},
                                               {"found a.txt a-copy.txt", ""}})},
        Case{"found while the window is still loading",
             {{"show", "Load"}, {"found a.txt a-copy.txt", ""}, {"opened", "ShowWindow"},
              {"loaded", "FindCopies a.txt, Ask CopyExists to open"}}},
        Case{"found after the load's error box",
             {{"show", "Load"}, {"load-fails", "ShowLoadError, FindCopies a.txt"}, {"found a.txt a-copy.txt", ""},
              {"error-seen", "ShowWindow, Ask CopyExists to open"}}},
        // Another question on screen: the copy is asked about once it is answered.
        Case{"found while the edits are asked about",
             edited({{"close viewer", "asking: Ask UnsavedEdits"}, {"found a.txt a-copy.txt", ""},
                     {"answer edits cancel", "Settled no, Ask CopyExists to open"}})},
        Case{"found while the edits are asked about, the window goes",
             edited({{"close viewer", "asking: Ask UnsavedEdits"}, {"found a.txt a-copy.txt", ""},
                     {"answer edits no", "ForgetKept dropped, HideWindow, Settled yes"}, {"show", "Load"},
                     {"loaded", "ShowWindow, FindCopies a.txt"},
                     {"found a.txt a-copy.txt", "Ask CopyExists to open"}})},
        Case{"found while the Save dialog names the file",
             edited({{"unnamed", ""}, {"salvar", "OpenNaming"}, {"found a.txt a-copy.txt", ""},
                     {"named none", "Ask CopyExists to open"}})},
        Case{"found while saving", edited({{"salvar", "StartSave"}, {"found a.txt a-copy.txt", ""},
                                           {"save-ends written", "ForgetKept saved, Ask CopyExists to open"}})},
        Case{"found while the save asks",
             edited({{"salvar", "StartSave"}, {"save-asks", "Ask OfTheSave"}, {"found a.txt a-copy.txt", ""},
                     {"answer save no", "AnswerSave no"},
                     {"save-ends declined", "Ask CopyExists to open"}})},
        // Found for a file no longer shown.
        Case{"found once the window has gone",
             shown({{"close viewer", "closed: HideWindow, Settled yes"}, {"found a.txt a-copy.txt", ""}})},
        Case{"found for the file shown before",
             shown({{"close viewer", "closed: HideWindow, Settled yes"}, {"show b.txt", "Load"},
                    {"loaded", "ShowWindow, FindCopies b.txt"}, {"found a.txt a-copy.txt", ""},
                    {"found b.txt b-copy.txt", "Ask CopyExists to open"}})},
        // The window's own edits are settled before the copy takes its place.
        Case{"edited, Sim, Não to the edits",
             edited({{"found a.txt a-copy.txt", "Ask CopyExists to open"}, {"answer copy yes", "Ask UnsavedEdits"},
                     {"answer edits no", "ForgetKept dropped, OpenCopy a-copy.txt, Load"}})},
        Case{"edited, Sim, the edits saved",
             edited({{"found a.txt a-copy.txt", "Ask CopyExists to open"}, {"answer copy yes", "Ask UnsavedEdits"},
                     {"answer edits yes", "StartSave"},
                     {"save-ends written", "ForgetKept saved, OpenCopy a-copy.txt, Load"}})},
        Case{"edited, Sim, Cancelar keeps the text",
             edited({{"found a.txt a-copy.txt", "Ask CopyExists to open"}, {"answer copy yes", "Ask UnsavedEdits"},
                     {"answer edits cancel", ""}, {"edit", "NoteEdits"},
                     {"close viewer", "asking: Ask UnsavedEdits"}})},
        Case{"edited, Sim, the save fails",
             edited({{"found a.txt a-copy.txt", "Ask CopyExists to open"}, {"answer copy yes", "Ask UnsavedEdits"},
                     {"answer edits yes", "StartSave"}, {"save-ends failed", "TellSaveFailed"}})},
        // A close asked for meanwhile is the one that happens.
        Case{"edited, Sim, the viewer closed meanwhile",
             edited({{"found a.txt a-copy.txt", "Ask CopyExists to open"}, {"answer copy yes", "Ask UnsavedEdits"},
                     {"close viewer", "asking: RaiseQuestion UnsavedEdits"},
                     {"answer edits no", "ForgetKept dropped, HideWindow, Settled yes"}})},
        Case{"edited, Sim, the main window closed meanwhile",
             edited({{"found a.txt a-copy.txt", "Ask CopyExists to open"}, {"answer copy yes", "Ask UnsavedEdits"},
                     {"close program", "asking: RaiseQuestion UnsavedEdits"},
                     {"answer edits no", "ForgetKept dropped, HideWindow, Settled yes, EndProgram"}})},
        // The copy's question stands in no close's way: asked again at the next showing.
        Case{"closed while asked",
             shown({{"found a.txt a-copy.txt", "Ask CopyExists to open"},
                    {"close viewer", "closed: Withdraw CopyExists, HideWindow, Settled yes"}, {"answer copy yes", ""},
                    {"show", "Load"}, {"loaded", "ShowWindow, FindCopies a.txt"},
                    {"found a.txt a-copy.txt", "Ask CopyExists to open"}})},
        Case{"edited, closed while asked",
             edited({{"found a.txt a-copy.txt", "Ask CopyExists to open"},
                     {"close program", "asking: Withdraw CopyExists, Ask UnsavedEdits"}})},
        Case{"the session ends while asked",
             shown({{"found a.txt a-copy.txt", "Ask CopyExists to open"},
                    {"session ends", "ends: Withdraw CopyExists"}})},
        Case{"a signal while asked",
             edited({{"found a.txt a-copy.txt", "Ask CopyExists to open"},
                     {"signal", "KeepEdits, Withdraw CopyExists, HideWindow"}, {"found a.txt a-copy.txt", ""}})}),
    caseName);

// The edits kept in the background: each change tells the keeper; the copy
// goes once the edits are saved, let go by the user, undone, or kept in a
// copy of their own as the program ends, and stays when that copy could
// not be written. A failing keeper is told once in a run.
INSTANTIATE_TEST_SUITE_P(
    KeptInTheBackground, LifeTable,
    testing::Values(
        Case{"saved", edited({{"edit", "NoteEdits"}, {"salvar", "StartSave"},
                              {"save-ends written", "ForgetKept saved"}, {"edit", "NoteEdits"}})},
        Case{"a save that fails keeps the copy",
             edited({{"salvar", "StartSave"}, {"save-ends failed", "TellSaveFailed"}})},
        Case{"undone back to the file's text", edited({{"undo", "ForgetKept dropped"}, {"undo", ""}})},
        Case{"Não to the edits", edited({{"close viewer", "asking: Ask UnsavedEdits"},
                                         {"answer edits no", "ForgetKept dropped, HideWindow, Settled yes"}})},
        Case{"hidden by other means keeps the copy", edited({{"disappeared", ""}})},
        Case{"not edited while loading", {{"show", "Load"}, {"edit", ""}, {"undo", ""}}},
        Case{"a signal, the copy kept", edited({{"signal", "KeepEdits, HideWindow"},
                                                {"kept copy", "ForgetKept dropped"}, {"edit", ""}})},
        Case{"a signal, no folder took the copy",
             edited({{"signal", "KeepEdits, HideWindow"}, {"kept failed", ""}})},
        Case{"a signal while saving, the copy kept",
             edited({{"salvar", "StartSave"}, {"signal", "KeepEdits elsewhere, DropSave, HideWindow"},
                     {"kept copy", "ForgetKept dropped"}, {"save-ends dropped", ""}})},
        Case{"the session ends without the user",
             edited({{"session ends quietly", "keep edits: KeepEdits"}, {"kept copy", "ForgetKept dropped"}})},
        Case{"the session ends, Não", edited({{"session ends", "ask edits:"},
                                              {"session answer no", "ends: ForgetKept dropped"}})},
        Case{"the keeper fails, told once",
             edited({{"keep-fails", "TellKeepFailed"}, {"keep-fails", ""}, {"edit", "NoteEdits"},
                     {"keep-fails", ""}})},
        Case{"the keeper fails as the program ends", edited({{"signal", "KeepEdits, HideWindow"},
                                                             {"keep-fails", ""}})}),
    caseName);

// Random events, many times: whatever their order, a close ends in one of
// its three ways as the model says, and edits leave the window (or their
// background copy goes) only when the user said "Não" to them, or once
// they are written or kept in a copy; a copy found is asked about only with
// nothing else under way.
TEST(LifeWalk, ClosesSettleAndEditsAreNeverDropped)
{
    const std::vector<std::string> events = {
        "show",          "opened",           "loaded",           "load-fails",        "error-seen",
        "edit",          "salvar",           "named file",       "named none",        "save-asks",
        "save-ends written", "save-ends declined", "save-ends failed", "close viewer", "close program",
        "answer edits yes", "answer edits no", "answer edits cancel", "answer wait yes", "answer wait no",
        "answer save yes", "answer save no",  "kept copy",        "kept failed",       "after 3000",
        "unnamed",       "disappeared",      "undo",             "found a.txt a-copy.txt", "found a.txt -",
        "answer copy yes", "answer copy no", "keep-fails",       "signal"};
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        Driver driver;
        bool savePending = false; // a StartSave not yet ended, as a real save would
        for (int index = 0; index < 60; ++index) {
            std::string event = events[random() % events.size()];
            // Only a save under way can ask or end.
            if ((event.rfind("save-", 0) == 0) && !savePending)
                continue;
            const bool editedBefore = driver.life.isEdited();
            const Life::Question before = driver.life.question();
            const std::string out = driver.step(event);
            SCOPED_TRACE("seed " + std::to_string(seed) + ", \"" + event + "\" gave \"" + out + "\"");
            if (out.find("StartSave") != std::string::npos)
                savePending = true;
            if (event.rfind("save-ends", 0) == 0 || out.find("DropSave") != std::string::npos)
                savePending = driver.life.isSaving();
            if (event == "close viewer" || event == "close program") {
                const std::string result = out.substr(0, out.find(':'));
                if (result == "closed") {
                    EXPECT_EQ(driver.life.phase(), Life::Phase::Hidden);
                } else if (result == "asking") {
                    EXPECT_NE(driver.life.question(), Q::None);
                } else {
                    EXPECT_EQ(result, "waiting");
                    EXPECT_TRUE(driver.life.isSaving() || driver.life.closeWaits());
                }
            }
            // The text goes from the window, hidden or with a copy shown
            // in its place, only once its edits are settled.
            const bool toldNo = event == "answer edits no" && before == Q::UnsavedEdits;
            const bool kept = event == "kept copy" || event == "save-ends written";
            const bool gone = out.find("HideWindow") != std::string::npos || out.find("OpenCopy") != std::string::npos;
            if (gone && editedBefore && event != "signal")
                EXPECT_TRUE(toldNo || kept) << "edits dropped";
            // Their background copy goes only when they are saved, let go by
            // the user, undone or kept in a copy of their own.
            if (out.find("ForgetKept dropped") != std::string::npos)
                EXPECT_TRUE(toldNo || event == "kept copy" || event == "undo") << "background copy dropped";
            if (out.find("ForgetKept saved") != std::string::npos)
                EXPECT_EQ(event, "save-ends written");
            // A copy found is asked about only with nothing else under way.
            if (out.find("Ask CopyExists") != std::string::npos) {
                EXPECT_EQ(driver.life.question(), Q::CopyExists);
                EXPECT_FALSE(driver.life.isSaving() || driver.life.closeWaits() || driver.life.isEnding());
            }
        }
    }
}

} // namespace
