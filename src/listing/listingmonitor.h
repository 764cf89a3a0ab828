// Watches the hidden listing the main window started last for the window:
// polls it while it runs, feeds what it learns (started, ended and how) to
// the listing's state machine, and tells the window when what it shows
// changes.
#pragma once

#include "launch.h"
#include "listingstatemachine.h"

#include <QObject>
#include <QString>
#include <QTimer>

class ListingMonitor : public QObject {
    Q_OBJECT

public:
    explicit ListingMonitor(QObject *parent = nullptr);

    // The listing a new one supersedes, lent to a launch under way beside
    // the window, and not watched until the launch gives it back (ended, or
    // as it was when the launch did not get that far).
    script::Listing lend();
    void giveBack(script::Listing listing);
    // After a hidden command's launch: the listing it started, known to the
    // user by name; or, when it did not start, whether the one it was to
    // supersede was ended all the same.
    void launched(const QString &name, script::LaunchResult &result);
    // The window closes: the listing goes with it, unreported.
    void endWithWindow();
    // The user has read the failure and put it away.
    void dismiss();

    // While the listing runs (its script, or what that started), what the
    // window says of it; else empty.
    QString runningText() const;
    QString failureText() const;
    script::ListingStateMachine::State state() const { return m_machine.state(); }

Q_SIGNALS:
    void changed();

private:
    void look();

    script::Listing m_listing;
    script::ListingStateMachine m_machine;
    QTimer m_poll;
    // Polls since the script ended while something it started still ran.
    int m_pollsLeftRunning = 0;
};
