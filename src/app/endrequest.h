// The system asking the program to end: on Linux SIGTERM (a shutdown, a
// "kill") and SIGHUP (the terminal or the session it ran in has gone).
// The main window then closes as when the user closes it, ending its
// listing and deleting the relay file, instead of dying with the listing's
// output left behind. Windows ends a program without a request it hears,
// and its listing goes with the job object.
#pragma once

#include <QObject>

class EndRequest : public QObject {
    Q_OBJECT

public:
    explicit EndRequest(QObject *parent = nullptr);

Q_SIGNALS:
    void requested();
};
