// The system asking the program to end: on Linux SIGTERM (a shutdown, a
// "kill") and SIGHUP (the terminal or the session it ran in has gone).
// The main window then ends its listing at once, keeps unsaved edits in a
// copy of their own, asks nothing, deletes the relay file and closes,
// instead of dying with the listing's output left behind. Windows ends a
// program without a request it hears (its session's end is asked about
// through Qt's session manager), and its listing goes with the job object.
#pragma once

#include <QObject>

class EndRequest : public QObject {
    Q_OBJECT

public:
    explicit EndRequest(QObject *parent = nullptr);

Q_SIGNALS:
    void requested();
};
