#include "listingmonitor.h"

#include "utf8.h"

namespace {

// How soon the window tells that a listing has ended: well before the
// relay's next tick could show its output.
constexpr int kPollInterval = 100;

// How many polls what the script started must outlive it to be said.
constexpr int kPollsBeforeLeftRunning = 3;

} // namespace

ListingMonitor::ListingMonitor(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("ListingMonitor"));
    m_poll.setInterval(kPollInterval);
    connect(&m_poll, &QTimer::timeout, this, &ListingMonitor::look);
}

script::Listing ListingMonitor::lend()
{
    m_poll.stop();
    return std::move(m_listing);
}

void ListingMonitor::giveBack(script::Listing listing)
{
    m_listing = std::move(listing);
    if (m_machine.running())
        m_poll.start();
}

void ListingMonitor::launched(const QString &name, script::LaunchResult &result)
{
    if (result.started()) {
        m_listing = std::move(result.listing);
        m_machine.started(utf8::from(name));
        m_pollsLeftRunning = 0;
        m_poll.start();
    } else if (m_machine.state() == script::ListingStateMachine::State::Running && !m_listing.running()) {
        // Ended to make way for this one; unless it had ended on its own first.
        if (const std::optional<script::Ending> ending = m_listing.ending())
            m_machine.ended(ending);
        else
            m_machine.superseded();
        m_poll.stop();
    } else if (m_machine.running() && m_listing.finished()) {
        // What its script had left running was ended to make way for this one.
        m_machine.allGone();
        m_poll.stop();
    }
    Q_EMIT changed();
}

void ListingMonitor::look()
{
    if (m_machine.state() == script::ListingStateMachine::State::Running) {
        if (m_listing.running())
            return;
        m_machine.ended(m_listing.ending());
        Q_EMIT changed();
    }
    // Watched on until whatever the script left running is gone too, so
    // that nothing of it is left unreaped and the window can say that the
    // output may still grow. What a script leaves usually ends with it:
    // that is said only once it has outlived the script for a moment.
    if (m_listing.finished()) {
        m_poll.stop();
        if (m_machine.running()) {
            m_machine.allGone();
            Q_EMIT changed();
        }
    } else if (++m_pollsLeftRunning == kPollsBeforeLeftRunning) {
        m_machine.leftRunning();
        Q_EMIT changed();
    }
}

void ListingMonitor::endWithWindow()
{
    m_poll.stop();
    m_listing.end();
    m_machine.closing();
}

void ListingMonitor::dismiss()
{
    m_machine.dismissed();
    Q_EMIT changed();
}

QString ListingMonitor::runningText() const { return utf8::toQString(m_machine.runningText()); }

QString ListingMonitor::failureText() const { return utf8::toQString(m_machine.failureText()); }
