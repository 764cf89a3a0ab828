#include "launches.h"

#include "listingmonitor.h"
#include "textfile.h"
#include "utf8.h"

#include <QPointer>

namespace {

// How often what the launches wait for is looked at while they wait.
constexpr int kLookInterval = 100;

script::LaunchQueue::Clock::time_point now() { return script::LaunchQueue::Clock::now(); }

} // namespace

Launches::Launches(RelayMirror &relay, ListingMonitor &listings, QObject *parent)
    : QObject(parent),
      m_relay(relay),
      m_listings(listings),
      m_launcher([](const script::Command &command, const script::LaunchPlace &place) {
          return script::launch(command, place);
      }),
      m_step(std::make_shared<std::atomic<script::LaunchStep>>(script::LaunchStep::Folder)),
      m_calledOff(std::make_shared<std::atomic<bool>>(false))
{
    setObjectName(QStringLiteral("Launches"));
    m_look.setInterval(kLookInterval);
    connect(&m_look, &QTimer::timeout, this, &Launches::look);
}

void Launches::press(Press press)
{
    const auto kind = press.command.redirectsToRelay() ? script::LaunchQueue::Kind::Listing
                                                       : script::LaunchQueue::Kind::Download;
    const script::LaunchQueue::Id id = m_queue.press(kind, now());
    if (m_queue.ended())
        return;
    m_presses.emplace(id, std::move(press));
    if (m_queue.underWayCalledOff())
        m_calledOff->store(true);
    m_look.start();
    // After what was asked of the relay file before, as a listing truncates
    // it and a category download writes its status line into it.
    m_relay.afterPendingBeside([this, id] { return turn(id); });
}

// The press's turn, on the GUI thread: the work that launches it beside
// the window, or nothing when it is no longer to start.
RelayMirror::Beside Launches::turn(script::LaunchQueue::Id id)
{
    const auto found = m_presses.find(id);
    if (found == m_presses.end())
        return {};
    Press press = std::move(found->second);
    m_presses.erase(found);
    if (!m_queue.turn(id, now())) {
        look();
        return {};
    }
    // The listing it supersedes goes with it, and comes back with its result.
    auto superseded = std::make_shared<script::Listing>();
    const bool hidden = press.command.redirectsToRelay();
    if (hidden)
        *superseded = m_listings.lend();
    m_step = std::make_shared<std::atomic<script::LaunchStep>>(script::LaunchStep::Folder);
    m_calledOff = std::make_shared<std::atomic<bool>>(false);
    return [self = QPointer<Launches>(this), launcher = m_launcher, press = std::move(press), superseded,
            step = m_step, calledOff = m_calledOff, hidden, id]() -> std::function<void()> {
        auto result = std::make_shared<script::LaunchResult>();
        try {
            *result = launcher(press.command,
                               {press.folder, hidden ? superseded.get() : nullptr, step.get(), calledOff.get()});
        } catch (const std::exception &error) {
            result->failure = error.what();
        }
        // Written as part of the launch, so that nothing asked of the relay
        // file after the press comes before it. A line that cannot be
        // written is no reason to bother the user: the download runs.
        if (result->started() && !press.statusLine.empty()) {
            try {
                files::saveText(script::pathIn(press.folder, script::kRelayFile), press.statusLine,
                                files::Links::Refuse);
            } catch (const std::exception &) {
            }
        }
        return [self, id, press, result, superseded] {
            if (self)
                self->back(id, press, *result, std::move(*superseded));
        };
    };
}

// The GUI thread's part once the launch has run beside the window.
void Launches::back(script::LaunchQueue::Id id, const Press &press, script::LaunchResult &result,
                    script::Listing superseded)
{
    // A listing started as the program ends goes with what it supersedes.
    if (!m_queue.back(id, now()))
        return;
    if (press.command.redirectsToRelay()) {
        m_listings.giveBack(std::move(superseded));
        m_listings.launched(press.listing, result);
    }
    look();
    Q_EMIT changed();
    if (!result.started() && !result.calledOff)
        Q_EMIT notStarted(utf8::toQString(script::describe(result)));
}

void Launches::end()
{
    m_queue.end();
    m_presses.clear();
    m_look.stop();
    m_said.clear();
}

void Launches::look()
{
    if (m_queue.pending() == 0)
        m_look.stop();
    const QString said = utf8::toQString(m_queue.waitingText(now(), m_step->load()));
    if (said == m_said)
        return;
    m_said = said;
    Q_EMIT changed();
}
