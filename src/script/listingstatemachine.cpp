/*
 * Turns the events of one listing's life into a state and the Portuguese texts shown for it.
 * started() opens a run from whatever state came before, and ended(), superseded() or closing()
 * leave Running, so whichever comes first decides the outcome. A separate flag, m_leftRunning,
 * outlives the script's own end and keeps the running text up.
 */
#include "listingstatemachine.h"

namespace script {
namespace {

std::string quoted(const std::string &name) { return "\"" + name + "\""; }

template <typename Parts> std::string joined(const Parts &parts, const char *between)
{
    std::string text;
    // The separator depends on text so far, so empty parts at the front leave none: "", "a", "b"
    // joined by "\n" give "a\nb".
    for (const std::string &part : parts)
        text += (text.empty() ? "" : between) + part;
    return text;
}

} // namespace

ListingStateMachine::ListingStateMachine(TextReading reading) : m_reading(std::move(reading)) {}

void ListingStateMachine::started(std::string name)
{
    m_state = State::Running;
    m_leftRunning = false;
    m_name = std::move(name);
    m_failure.clear();
}

void ListingStateMachine::ended(const std::optional<Ending> &ending)
{
    // An ending told after superseded() or closing() is ignored, so a listing ended on purpose
    // never shows as failed.
    if (m_state != State::Running)
        return;
    if (!ending) {
        m_state = State::Idle;
        return;
    }
    m_state = ending->failed() ? State::Failed : State::Succeeded;
    m_failure = m_state == State::Failed ? failureOf(*ending) : std::string();
}

void ListingStateMachine::leftRunning()
{
    // Counts only after ended() has given a result; called earlier, it does nothing.
    if (m_state == State::Succeeded || m_state == State::Failed)
        m_leftRunning = true;
}

void ListingStateMachine::allGone() { m_leftRunning = false; }

void ListingStateMachine::superseded()
{
    // Cleared in every state, while a Failed state stays and its text can still be read.
    m_leftRunning = false;
    if (m_state == State::Running)
        m_state = State::Superseded;
}

void ListingStateMachine::closing()
{
    m_leftRunning = false;
    if (m_state == State::Running)
        m_state = State::EndedAtClose;
}

void ListingStateMachine::dismissed()
{
    // m_leftRunning is untouched, so runningText() may still speak after the failure is put away.
    if (m_state == State::Failed)
        m_state = State::Idle;
}

std::string ListingStateMachine::runningText() const
{
    if (m_state == State::Running)
        return "Listagem " + quoted(m_name) + " em andamento…";
    if (m_leftRunning)
        return "Listagem " + quoted(m_name) + ": o script terminou; um processo dele ainda escreve…";
    return {};
}

std::string ListingStateMachine::failureText() const { return m_state == State::Failed ? m_failure : std::string(); }

std::string ListingStateMachine::failureOf(const Ending &ending) const
{
    const std::string how =
        ending.signalled
            ? "A listagem " + quoted(m_name) + " foi interrompida pelo sinal " + std::to_string(ending.code)
            : "A listagem " + quoted(m_name) + " terminou com erro (código " + statusText(ending.code) + ")";
    const std::vector<std::string> lines = shownLines(ending.errorOutput, ending.omissions, m_reading);
    if (lines.empty())
        return how + ", sem mensagem do script.";
    const std::vector<std::string> advice = perlAdvice(lines, m_reading.platform);
    return how + ":\n" + (advice.empty() ? "" : joined(advice, "\n") + "\n\n") + joined(lines, "\n");
}

} // namespace script
