// The viewer's life, free of any window: whether it is hidden, loading or
// shown, whether its text is edited, the save under way, the one question
// on screen, and each way a close comes (the viewer's own, the main
// window's, Windows' session end, a signal). Events go in (a press, an
// answer, a close, the save's end, the disk answering, time passing on the
// clock the caller gives); what the window must do comes out as actions,
// in order. The window carries them out and hands back what follows.
//
// A close always ends in one of three ways: the window goes (and with a
// close of the main window, the program may end); it stays with a question
// on screen; or it stays because the user said so (a "Cancelar", a "Não"
// to a question of the save, a save that failed and said why). A save the
// close waits for is given a patience: should its writing outlast it, the
// user is asked whether to keep waiting; "Não" keeps the edits in a copy
// of their own and the close goes on; they are never dropped unasked.
//
// The edits are also kept in the background, in a copy the window's
// keeper writes a few seconds after typing stops: the life tells it of each
// change (NoteEdits) and when that copy has nothing left to keep
// (ForgetKept): the edits saved, let go by the user's "Não", or kept in a
// copy of their own as the program ends. Edits that leave the window in any
// other way keep their copy, so that the next showing tells of it.
//
// Each showing looks for copies of the file's unsaved edits left by an
// earlier run (FindCopies); what is found is said once per file in a run,
// once the file is shown and no other question is on screen, and "Sim"
// opens the copy in the viewer: the File page is given its name, after the
// question about the window's own edits, should there be any. Nothing is
// merged or deleted.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace viewer {

class Life {
public:
    using Time = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::milliseconds;

    // How long "Ver Arquivo" waits for the file to open before the window
    // appears all the same, its text to follow.
    static constexpr Duration kOpenPatience{300};
    // How long a close waits on a save's writing before the user is asked
    // whether to keep waiting: a large text on a slow disk takes seconds.
    static constexpr Duration kSavePatience{5000};

    enum class Phase { Hidden, Loading, Shown };

    // The one question on screen at a time.
    enum class Question {
        None,
        UnsavedEdits, // "save the edits?", asked by a close (Sim, Não, Cancelar)
        Naming,       // the Save dialog names the file
        KeepWaiting,  // the save's writing outlasts the patience (Sim, Não)
        OfTheSave,    // the save's own: replace another file, changed elsewhere, code page (Sim, Não)
        CopyExists,   // copies of the file's unsaved edits were found: open one? (Sim, Não), or only told (OK)
    };

    // Who asks for the close: the viewer's own close, or the main window's,
    // which ends the program once the viewer has settled.
    enum class Closer { Viewer, Program };
    enum class Answer { Yes, No, Cancel };
    enum class SaveEnd { Written, Declined, Failed, Dropped };

    // What a close came to, as it stands when the call returns.
    enum class Close {
        Closed,   // gone; for the main window, the program may end
        Asking,   // a question is on screen
        Waiting,  // waits for a save (or for the edits' copy) to end; a question follows should it take long
        Kept,     // the user kept the window, or nothing could be closed
    };

    enum class Do {
        Load,          // read the file the File page names (nothing to read: opened() at once)
        ShowWindow,    // put the window on screen, where it was left
        RaiseWindow,   // bring the shown window to the front
        HideWindow,    // the window goes and its text with it
        ShowLoadError, // the load's error, in a box; errorSeen() once it is closed
        Ask,           // put question on screen
        Withdraw,      // take question off the screen unanswered
        RaiseQuestion, // bring question, still on screen, to the front
        OpenNaming,    // open the Save dialog; named() with its outcome
        StartSave,     // write the text to the file the File page names
        AnswerSave,    // hand yes to the save's question
        DropSave,      // stop the save under way; its end follows, dropped
        KeepEdits,     // write the edits into a copy of their own; kept() with the outcome
        TellSaveFailed,
        TellKept,      // where the edits of a save given up went
        TellNotKept,   // why they could not be kept: they are still in the window
        Settled,       // the close asked for has happened (yes) or was given up
        EndProgram,    // the main window may close now
        FindCopies,    // look for copies of the shown file's edits (file()); copiesFound() with what was found
        OpenCopy,      // put the copy offered (file()) in the File page's field; its Load follows
        NoteEdits,     // the text changed: its background copy is due again
        ForgetKept,    // the background copy has nothing left to keep (yes: the edits were saved)
        TellKeepFailed, // the background copy could not be written or removed: said once a run
    };

    struct Action {
        Do what;
        Question question = Question::None;
        bool yes = false;
        // KeepEdits: whether the folder of the file is worth trying, or its
        // disk is the one that does not answer. TellKept: in a box, or, as
        // the program ends, on the error output. Ask CopyExists: whether a
        // copy is offered to open (yes) or only told of.
        bool besideTheFile = true;

        bool operator==(const Action &other) const
        {
            return what == other.what && question == other.question && yes == other.yes &&
                   besideTheFile == other.besideTheFile;
        }
    };
    using Actions = std::vector<Action>;

    // --- The window's own life ------------------------------------------

    // "Ver Arquivo"; file: the file the File page names, in full (empty
    // when none), which the showing reads.
    Actions showPressed(Time now, const std::string &file = {});
    // Shown by other means than "Ver Arquivo": it loads as it appears.
    Actions appeared(const std::string &file = {});
    // Hidden by other means than a close of the model's.
    Actions disappeared();
    // The file is open and being read, or there was nothing to read.
    Actions opened();
    Actions loadFailed();
    // The load's error box has been closed.
    Actions errorSeen();
    Actions loaded();
    // The text changed; edited: whether it now differs from what was read
    // or written (undone back to it, it no longer does).
    Actions edited(bool edited);

    // Copies of file's unsaved edits were found (FindCopies): copyToOpen,
    // in full, the one to offer, or empty when none can be opened.
    Actions copiesFound(const std::string &file, const std::string &copyToOpen);
    // The background copy could not be written or removed.
    Actions keepFailed();

    // --- Saving ----------------------------------------------------------

    // "Salvar"; named: whether the File page names a file.
    Actions savePressed(bool named);
    // The Save dialog's outcome: whether it named a file (the window has
    // put the name on the File page).
    Actions namedByDialog(bool named, Time now);
    Actions saveAsks();
    Actions saveEnded(SaveEnd end, Time now);

    // --- Closes ----------------------------------------------------------

    // A close asked for; the actions to carry out are added to actions.
    Close close(Closer closer, Time now, Actions &actions);
    Actions answer(Question question, Answer answer, bool named, Time now);
    // The copy of the edits KeepEdits asked for: whether it was written.
    // As the program or the session ends, it is told at once.
    Actions kept(bool written);
    // Time has passed: call at wakeAt(), when there is one.
    Actions tick(Time now);
    std::optional<Time> wakeAt() const;

    // --- The program's end without the user --------------------------------

    // A signal (SIGTERM, SIGHUP): nothing is asked; edits not saved are
    // kept at once (KeepEdits, waited for by the caller), every question
    // goes, the window goes.
    Actions signal();

    // Windows' session end, asked whether it may go on. interactive: the
    // session lets the program ask the user.
    enum class Session {
        Ends,       // nothing stands in the way
        AskEdits,   // ask about the edits now, then sessionAnswer()
        WaitForSave, // wait, bounded, for the save under way, then sessionSaved()
        KeepEdits,  // keep the edits in a copy (waited for), then the session ends
        Cancel,     // stop the session's end, for reason()
    };
    enum class Reason { None, UserCancelled, QuestionOpen, SaveAsks, SaveFailed, DiskSlow, NeedsName };
    Session sessionEnds(bool interactive, Actions &actions);
    Session sessionAnswer(Answer answer, bool named, Actions &actions);
    // The save the session waited for ended (when given) or did not within
    // the time the session gives.
    Session sessionSaved(std::optional<SaveEnd> end, Actions &actions);
    Reason reason() const { return m_reason; }

    // --- What the window reads ---------------------------------------------

    Phase phase() const { return m_phase; }
    bool onScreen() const { return m_onScreen; }
    bool isEdited() const { return m_edited; }
    bool isSaving() const { return m_saving; }
    // The save is copying or on the disk rather than waiting for an answer.
    bool isWriting() const { return m_saving && !m_saveAsks; }
    Question question() const { return m_question; }
    bool closeWaits() const { return m_closer.has_value(); }
    // Asked to end without the user: nothing more is asked or said.
    bool isEnding() const { return m_ending; }
    // The file shown, or being shown, in full; empty for a text of no file.
    // Once a copy is opened, the copy.
    const std::string &file() const { return m_file; }

private:
    void ask(Question question, Actions &actions);
    void withdraw(Actions &actions);
    // The text, its questions and its save go; hide() takes the window too.
    void forget(Actions &actions);
    void hide(Actions &actions);
    // A close waits on the save's writing from now on.
    void startPatience(Time now) { m_patienceEnds = now + kSavePatience; }
    // The close asked for has happened.
    void closed(Actions &actions);
    // The close asked for was given up.
    void keptOpen(Actions &actions);
    void startSave(Actions &actions);
    // Asks about the copies found, once nothing else stands in the way.
    void offer(Actions &actions);
    // Shows the copy offered in place of the text.
    void openCopy(Actions &actions);
    // The copy question goes unanswered, to be asked at the next showing.
    void putOffOffer(Actions &actions);

    Phase m_phase = Phase::Hidden;
    bool m_onScreen = false;
    bool m_edited = false;
    bool m_saving = false;
    bool m_saveAsks = false;
    // The Save dialog names the file for a close rather than for "Salvar".
    bool m_namingForClose = false;
    Question m_question = Question::None;
    std::optional<Closer> m_closer;
    std::optional<Time> m_showBy;
    std::optional<Time> m_patienceEnds;
    bool m_keeping = false;
    // The copy asked for is the end's (a signal's, a session's): told at
    // once, and nothing is said of it.
    bool m_keepingAtEnd = false;
    bool m_ending = false;
    std::string m_file;
    // Files whose copies were told in this run.
    std::set<std::string> m_told;
    // Copies found for the file shown, not yet asked about: the one to offer.
    std::optional<std::string> m_found;
    // The copy offered by the question on screen, or opened.
    std::string m_copyToOpen;
    // The close under way is the one "Sim" to opening a copy asked for: once
    // settled, the copy is shown instead of the window going.
    bool m_reopen = false;
    bool m_keepFailureTold = false;
    Reason m_reason = Reason::None;
};

} // namespace viewer
