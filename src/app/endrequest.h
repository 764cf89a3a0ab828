// The system asking the program to end: on Linux SIGTERM (a shutdown, a
// "kill"), SIGHUP (the terminal or the session it ran in has gone) and
// SIGINT (Ctrl+C in the terminal that started it). The main window then
// ends its listing at once, keeps unsaved edits in a copy of their own,
// asks nothing, deletes the relay file and closes, instead of dying with
// the listing's output left behind. requested() is emitted once, at the
// first of them. A SIGTERM or SIGINT that comes while that end is under
// way ends the process at once, in the signal's handler, as that signal
// does by default; a signal the program was started with ignored (nohup)
// stays ignored. Windows ends a program without a request it hears (its
// session's end is asked about through Qt's session manager), and its
// listing goes with the job object.
#pragma once

#include <QObject>

class EndRequest : public QObject {
    Q_OBJECT

public:
    explicit EndRequest(QObject *parent = nullptr);

Q_SIGNALS:
    void requested();
};
