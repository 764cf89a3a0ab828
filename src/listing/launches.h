// The launches the main window asks for, run beside it one at a time in
// the relay file's order: a thin adapter that feeds a LaunchQueue the
// presses, their turns and their returns with the time, and does what it
// decides. A launch looks for the script and takes the relay file, either
// of which may wait on a working folder that does not answer; presses made
// meanwhile wait their turn, and the status bar says what they wait for.
#pragma once

#include "launch.h"
#include "launchqueue.h"
#include "relaymirror.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class ListingMonitor;

class Launches : public QObject {
    Q_OBJECT

public:
    // Starts a command; runs on a file thread. Tests capture commands here.
    using Launcher = std::function<script::LaunchResult(const script::Command &, const script::LaunchPlace &)>;

    struct Press {
        script::Command command;
        // The working folder as the press found it (absolute, UTF-8).
        std::string folder;
        // A listing's name for the user (its button's caption).
        QString listing;
        // Written into the relay file once the command has started, before
        // anything asked of the file after the press; nothing when empty.
        std::string statusLine;
    };

    Launches(RelayMirror &relay, ListingMonitor &listings, QObject *parent = nullptr);

    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }
    void press(Press press);
    // The program ends: what waits is dropped, and what a launch under way
    // starts is ended as it comes back.
    void end();

    // What the status bar says while launches wait; else empty.
    QString waitingText() const { return m_said; }
    // Nothing waits and nothing is under way.
    bool isIdle() const { return m_queue.pending() == 0; }

Q_SIGNALS:
    // What waitingText() says has changed, or a listing has started.
    void changed();
    // A press came to nothing: why, for the user.
    void notStarted(const QString &message);

private:
    RelayMirror::Beside turn(script::LaunchQueue::Id id);
    void back(script::LaunchQueue::Id id, const Press &press, script::LaunchResult &result,
              script::Listing superseded);
    void look();

    RelayMirror &m_relay;
    ListingMonitor &m_listings;
    Launcher m_launcher;
    script::LaunchQueue m_queue;
    std::unordered_map<script::LaunchQueue::Id, Press> m_presses;
    // What the launch under way told last of what it waits on, and
    // whether it is still wanted.
    std::shared_ptr<std::atomic<script::LaunchStep>> m_step;
    std::shared_ptr<std::atomic<bool>> m_calledOff;
    // While launches wait: the time that tells when to speak, and the step.
    QTimer m_look;
    QString m_said;
};
