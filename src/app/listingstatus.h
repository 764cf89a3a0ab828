// The hidden listing the main window started last, watched while it runs:
// the window learns when it ends and how, and shows what its state machine says.
#pragma once

#include "launch.h"
#include "listingstatemachine.h"

#include <QObject>
#include <QString>
#include <QTimer>

class ListingStatus : public QObject {
    Q_OBJECT

public:
    explicit ListingStatus(QObject *parent = nullptr);

    // The listing a new one supersedes.
    script::Listing *current() { return &m_listing; }
    // After a hidden command's launch: the listing it started, known to the
    // user by name; or, when it did not start, whether the one it was to
    // supersede was ended all the same.
    void launched(const QString &name, script::LaunchResult &result);
    // The window closes: the listing goes with it, unreported.
    void close();
    // The user has read the failure and put it away.
    void dismiss();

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
};
