#include "viewerlife.h"

namespace viewer {

using Actions = Life::Actions;

namespace {

Life::Action act(Life::Do what, Life::Question question = Life::Question::None)
{
    return Life::Action{what, question};
}

Life::Action told(Life::Do what, bool yes)
{
    Life::Action action{what};
    action.yes = yes;
    return action;
}

} // namespace

// --- The window's own life ---------------------------------------------------

Actions Life::showPressed(Time now, const std::string &file)
{
    if (m_ending)
        return {};
    switch (m_phase) {
    case Phase::Hidden:
        m_file = file;
        m_phase = Phase::Loading;
        m_onScreen = false;
        m_edited = false;
        m_showBy = now + kOpenPatience;
        return {act(Do::Load)};
    case Phase::Loading:
        // On its way; once on screen, it comes to the front.
        return m_onScreen ? Actions{act(Do::RaiseWindow)} : Actions{};
    case Phase::Shown:
        // It keeps the text it shows, whatever file the File page names now.
        return {act(Do::RaiseWindow)};
    }
    return {};
}

Actions Life::appeared(const std::string &file)
{
    if (m_phase != Phase::Hidden) {
        m_onScreen = true;
        m_showBy.reset();
        return {};
    }
    m_file = file;
    m_phase = Phase::Loading;
    m_onScreen = true;
    m_edited = false;
    return {act(Do::Load)};
}

Actions Life::disappeared()
{
    if (m_phase == Phase::Hidden)
        return {};
    // Gone by other means, the window takes a close waiting for it along.
    Actions actions;
    const std::optional<Closer> closer = std::exchange(m_closer, std::nullopt);
    forget(actions);
    if (closer) {
        actions.push_back(told(Do::Settled, true));
        if (closer == Closer::Program)
            actions.push_back(act(Do::EndProgram));
    }
    return actions;
}

Actions Life::opened()
{
    if (m_phase != Phase::Loading || m_onScreen)
        return {};
    m_onScreen = true;
    m_showBy.reset();
    return {act(Do::ShowWindow)};
}

// The error first; the window, empty, once the box is closed. The file
// cannot be read, but copies of its edits may have been kept.
Actions Life::loadFailed()
{
    if (m_phase != Phase::Loading)
        return {};
    m_phase = Phase::Shown;
    m_showBy.reset();
    if (m_ending)
        return {};
    return {act(Do::ShowLoadError), act(Do::FindCopies)};
}

Actions Life::errorSeen()
{
    if (m_phase == Phase::Hidden || m_onScreen)
        return {};
    m_onScreen = true;
    Actions actions{act(Do::ShowWindow)};
    offer(actions);
    return actions;
}

Actions Life::loaded()
{
    if (m_phase != Phase::Loading)
        return {};
    // Nothing to read comes in at once: the window appears with it.
    Actions actions = opened();
    m_phase = Phase::Shown;
    m_edited = false;
    if (m_ending)
        return actions;
    actions.push_back(act(Do::FindCopies));
    offer(actions);
    return actions;
}

// Only a text that is in can be edited: the memo is read-only meanwhile.
Actions Life::edited(bool edited)
{
    const bool before = m_edited;
    m_edited = edited && m_phase == Phase::Shown;
    if (m_ending)
        return {};
    if (m_edited)
        return {act(Do::NoteEdits)};
    // Undone back to the text as read or written: nothing left to keep. A
    // save that marks the text so tells of its end itself.
    if (before && !m_saving)
        return {told(Do::ForgetKept, false)};
    return {};
}

Actions Life::copiesFound(const std::string &file, const std::string &copyToOpen)
{
    // Found for a file no longer shown, or told already.
    if (m_ending || m_phase == Phase::Hidden || file != m_file || m_told.count(file) ||
        m_question == Question::CopyExists)
        return {};
    m_found = copyToOpen;
    Actions actions;
    offer(actions);
    return actions;
}

// A background copy that cannot be written is tried again later, and fails
// again as long as the disk is full: the user hears of it once.
Actions Life::keepFailed()
{
    if (m_ending || std::exchange(m_keepFailureTold, true))
        return {};
    return {act(Do::TellKeepFailed)};
}

// --- Saving ------------------------------------------------------------------

Actions Life::savePressed(bool named)
{
    if (m_ending || m_saving || m_question != Question::None || m_phase == Phase::Hidden)
        return {};
    Actions actions;
    if (!named) {
        // Only names the file; the next "Salvar" writes it.
        m_namingForClose = false;
        ask(Question::Naming, actions);
        return actions;
    }
    startSave(actions);
    return actions;
}

Actions Life::namedByDialog(bool named, Time now)
{
    if (m_question != Question::Naming)
        return {};
    m_question = Question::None;
    Actions actions;
    if (std::exchange(m_namingForClose, false) && named) {
        startSave(actions);
        // A close waits for it: the patience runs from now.
        if (m_closer)
            startPatience(now);
        return actions;
    }
    if (m_closer)
        keptOpen(actions);
    offer(actions);
    return actions;
}

Actions Life::saveAsks()
{
    if (!m_saving)
        return {};
    m_saveAsks = true;
    // Waiting for the user is not the disk's slowness.
    m_patienceEnds.reset();
    Actions actions;
    if (m_ending) {
        actions.push_back(told(Do::AnswerSave, false));
        return actions;
    }
    withdraw(actions);
    ask(Question::OfTheSave, actions);
    return actions;
}

Actions Life::saveEnded(SaveEnd end, Time)
{
    if (!m_saving)
        return {};
    m_saving = false;
    m_saveAsks = false;
    m_patienceEnds.reset();
    Actions actions;
    // Whatever was asked about the save has settled by itself.
    if (m_question == Question::KeepWaiting || m_question == Question::OfTheSave)
        withdraw(actions);
    if (m_ending)
        return actions;
    if (end == SaveEnd::Written)
        actions.push_back(told(Do::ForgetKept, true));
    if (end == SaveEnd::Failed)
        actions.push_back(act(Do::TellSaveFailed));
    // A save given up goes on in the copy of its edits.
    if (m_keeping)
        return actions;
    if (!m_closer) {
        offer(actions);
        return actions;
    }
    if (end == SaveEnd::Written && !m_edited)
        closed(actions);
    else
        keptOpen(actions);
    return actions;
}

// --- Closes ------------------------------------------------------------------

Life::Close Life::close(Closer closer, Time now, Actions &actions)
{
    if (m_ending)
        return Close::Closed;
    // The copies found are not what a close waits for: told next time.
    if (m_question == Question::CopyExists)
        putOffOffer(actions);
    if (m_closer) {
        // The main window's close while the viewer's waits: its end ends
        // the program too. A close asked for while the window's edits are
        // asked about before a copy is opened is the close that happens:
        // the copy is not opened.
        if (closer == Closer::Program)
            m_closer = Closer::Program;
        m_reopen = false;
        if (m_question != Question::None) {
            actions.push_back(act(Do::RaiseQuestion, m_question));
            return Close::Asking;
        }
        if (m_keeping)
            return Close::Waiting;
        // Closed again while the save is being written: the user is asked
        // at once whether to keep waiting, whatever the patience left.
        if (isWriting()) {
            m_patienceEnds.reset();
            ask(Question::KeepWaiting, actions);
            return Close::Asking;
        }
        return Close::Waiting;
    }
    if (m_question != Question::None) {
        // A question of "Salvar" on screen: answered, it settles the close.
        m_closer = closer;
        actions.push_back(act(Do::RaiseQuestion, m_question));
        return Close::Asking;
    }
    if (m_saving) {
        m_closer = closer;
        startPatience(now);
        return Close::Waiting;
    }
    if (m_phase == Phase::Hidden)
        return Close::Closed;
    if (m_phase == Phase::Shown && m_edited) {
        m_closer = closer;
        ask(Question::UnsavedEdits, actions);
        return Close::Asking;
    }
    hide(actions);
    actions.push_back(told(Do::Settled, true));
    return Close::Closed;
}

Actions Life::answer(Question question, Answer answer, bool named, Time now)
{
    if (m_question != question || question == Question::None || question == Question::Naming)
        return {};
    m_question = Question::None;
    Actions actions;
    switch (question) {
    case Question::UnsavedEdits:
        if (answer == Answer::Cancel) {
            keptOpen(actions);
        } else if (answer == Answer::No) {
            actions.push_back(told(Do::ForgetKept, false));
            closed(actions);
        } else if (named) {
            startSave(actions);
            startPatience(now);
        } else {
            m_namingForClose = true;
            ask(Question::Naming, actions);
        }
        break;
    case Question::OfTheSave:
        actions.push_back(told(Do::AnswerSave, answer == Answer::Yes));
        if (answer == Answer::Yes) {
            m_saveAsks = false;
            if (m_closer)
                startPatience(now);
        }
        break;
    case Question::KeepWaiting:
        // Waiting on: a later close asks again at once.
        if (answer == Answer::Yes || !m_saving)
            break;
        if (!m_edited) {
            closed(actions);
            break;
        }
        // The edits go into a copy where a disk answers, not beside the
        // file on the disk that does not; the save is dropped, and writes
        // nothing should the disk come back.
        m_keeping = true;
        {
            Action keep{Do::KeepEdits};
            keep.besideTheFile = false;
            actions.push_back(keep);
        }
        actions.push_back(act(Do::DropSave));
        break;
    case Question::CopyExists:
        if (answer == Answer::Yes && !m_copyToOpen.empty()) {
            if (m_edited) {
                // The window's own edits are asked about first, as a close
                // of the viewer asks; once that close has settled, the copy
                // is shown in the window's place.
                m_closer = Closer::Viewer;
                m_reopen = true;
                ask(Question::UnsavedEdits, actions);
            } else {
                openCopy(actions);
            }
        }
        break;
    case Question::None:
    case Question::Naming:
        break;
    }
    offer(actions);
    return actions;
}

Actions Life::kept(bool written)
{
    if (!m_keeping)
        return {};
    m_keeping = false;
    Actions actions;
    // Kept in a copy of their own, the edits need no other.
    if (written)
        actions.push_back(told(Do::ForgetKept, false));
    if (std::exchange(m_keepingAtEnd, false) || m_ending)
        return actions;
    if (!written) {
        // Still in the window, edited: nothing is lost, and the user is told.
        actions.push_back(act(Do::TellNotKept));
        if (m_closer)
            keptOpen(actions);
        return actions;
    }
    actions.push_back(told(Do::TellKept, m_closer != Closer::Program));
    m_edited = false;
    if (m_closer)
        closed(actions);
    else
        hide(actions);
    offer(actions);
    return actions;
}

Actions Life::tick(Time now)
{
    Actions actions;
    if (m_showBy && now >= *m_showBy) {
        m_showBy.reset();
        if (m_phase == Phase::Loading && !m_onScreen) {
            m_onScreen = true;
            actions.push_back(act(Do::ShowWindow));
        }
    }
    if (m_patienceEnds && now >= *m_patienceEnds) {
        m_patienceEnds.reset();
        if (m_closer && isWriting() && m_question == Question::None && !m_ending)
            ask(Question::KeepWaiting, actions);
    }
    return actions;
}

std::optional<Life::Time> Life::wakeAt() const
{
    if (m_showBy && m_patienceEnds)
        return std::min(*m_showBy, *m_patienceEnds);
    return m_showBy ? m_showBy : m_patienceEnds;
}

// --- The program's end without the user --------------------------------------

Actions Life::signal()
{
    if (m_ending)
        return {};
    Actions actions;
    const bool keep = m_edited && m_phase != Phase::Hidden;
    if (keep) {
        Action keeping{Do::KeepEdits};
        // A save on the disk may be what waits: that disk is tried last.
        keeping.besideTheFile = !isWriting();
        actions.push_back(keeping);
    }
    m_ending = true;
    m_closer.reset();
    m_reopen = false;
    m_keeping = keep;
    m_keepingAtEnd = keep;
    m_patienceEnds.reset();
    m_showBy.reset();
    if (m_phase == Phase::Hidden)
        forget(actions);
    else
        hide(actions);
    return actions;
}

Life::Session Life::sessionEnds(bool interactive, Actions &actions)
{
    m_reason = Reason::None;
    if (m_ending)
        return Session::Ends;
    // The copies found stand in nobody's way: told at the next showing.
    if (m_question == Question::CopyExists)
        putOffOffer(actions);
    if (m_question != Question::None || m_keeping) {
        if (m_question != Question::None)
            actions.push_back(act(Do::RaiseQuestion, m_question));
        m_reason = Reason::QuestionOpen;
        return Session::Cancel;
    }
    if (m_saving)
        return Session::WaitForSave;
    if (!m_edited || m_phase == Phase::Hidden)
        return Session::Ends;
    if (!interactive) {
        actions.push_back(Action{Do::KeepEdits});
        m_keeping = true;
        m_keepingAtEnd = true;
        return Session::KeepEdits;
    }
    return Session::AskEdits;
}

Life::Session Life::sessionAnswer(Answer answer, bool named, Actions &actions)
{
    switch (answer) {
    case Answer::No:
        actions.push_back(told(Do::ForgetKept, false));
        return Session::Ends;
    case Answer::Cancel:
        m_reason = Reason::UserCancelled;
        return Session::Cancel;
    case Answer::Yes:
        break;
    }
    if (m_saving || m_question != Question::None) {
        m_reason = Reason::QuestionOpen;
        return Session::Cancel;
    }
    if (!named) {
        // The Save dialog is a question of its own: the session's end is
        // stopped, and the text is written once a name is given.
        m_namingForClose = true;
        ask(Question::Naming, actions);
        m_reason = Reason::NeedsName;
        return Session::Cancel;
    }
    startSave(actions);
    return Session::WaitForSave;
}

Life::Session Life::sessionSaved(std::optional<SaveEnd> end, Actions &)
{
    if (!end) {
        m_reason = m_saveAsks ? Reason::SaveAsks : Reason::DiskSlow;
        return Session::Cancel;
    }
    switch (*end) {
    case SaveEnd::Written:
        if (!m_edited)
            return Session::Ends;
        m_reason = Reason::QuestionOpen;
        return Session::Cancel;
    case SaveEnd::Declined:
        m_reason = Reason::UserCancelled;
        return Session::Cancel;
    case SaveEnd::Failed:
    case SaveEnd::Dropped:
        m_reason = Reason::SaveFailed;
        return Session::Cancel;
    }
    return Session::Cancel;
}

// --- Helpers -----------------------------------------------------------------

void Life::ask(Question question, Actions &actions)
{
    m_question = question;
    actions.push_back(act(question == Question::Naming ? Do::OpenNaming : Do::Ask, question));
}

void Life::withdraw(Actions &actions)
{
    if (m_question == Question::None)
        return;
    // The Save dialog is answered by the user only.
    if (m_question != Question::Naming)
        actions.push_back(act(Do::Withdraw, m_question));
    m_question = Question::None;
}

void Life::forget(Actions &actions)
{
    withdraw(actions);
    m_namingForClose = false;
    m_found.reset();
    if (m_saving) {
        actions.push_back(act(Do::DropSave));
        m_saving = false;
        m_saveAsks = false;
    }
    m_phase = Phase::Hidden;
    m_onScreen = false;
    m_edited = false;
    m_showBy.reset();
    m_patienceEnds.reset();
}

void Life::hide(Actions &actions)
{
    forget(actions);
    actions.push_back(act(Do::HideWindow));
}

void Life::closed(Actions &actions)
{
    const std::optional<Closer> closer = std::exchange(m_closer, std::nullopt);
    if (std::exchange(m_reopen, false)) {
        m_patienceEnds.reset();
        openCopy(actions);
        return;
    }
    hide(actions);
    actions.push_back(told(Do::Settled, true));
    if (closer == Closer::Program)
        actions.push_back(act(Do::EndProgram));
}

void Life::keptOpen(Actions &actions)
{
    m_closer.reset();
    m_patienceEnds.reset();
    // The copy stays unopened; nobody else asked for this close.
    if (std::exchange(m_reopen, false))
        return;
    actions.push_back(told(Do::Settled, false));
}

void Life::startSave(Actions &actions)
{
    m_saving = true;
    m_saveAsks = false;
    actions.push_back(act(Do::StartSave));
}

void Life::offer(Actions &actions)
{
    if (!m_found || m_ending || m_phase != Phase::Shown || !m_onScreen || m_question != Question::None ||
        m_saving || m_closer || m_keeping)
        return;
    m_copyToOpen = *std::exchange(m_found, std::nullopt);
    m_told.insert(m_file);
    Action asking = act(Do::Ask, Question::CopyExists);
    asking.yes = !m_copyToOpen.empty();
    m_question = Question::CopyExists;
    actions.push_back(asking);
}

void Life::openCopy(Actions &actions)
{
    withdraw(actions);
    m_found.reset();
    m_file = m_copyToOpen;
    m_phase = Phase::Loading;
    m_edited = false;
    m_showBy.reset();
    actions.push_back(act(Do::OpenCopy));
    actions.push_back(act(Do::Load));
}

void Life::putOffOffer(Actions &actions)
{
    withdraw(actions);
    m_told.erase(m_file);
}

} // namespace viewer
