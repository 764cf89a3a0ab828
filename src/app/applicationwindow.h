// The window of the application's own that its windows belong to, where the
// platform's class library has one.
//
// On Windows a hidden window titled with the application's title owns both
// windows and the message boxes: the program has one task bar button, which
// reads that title; an owned window gets none. Owned windows are peers,
// either comes in front of the other, and they are minimized and restored
// together from that button. Elsewhere there is no such window and nothing
// owns the windows: each is a window of its own.
#pragma once

#include <memory>

class QWidget;
class QWindow;

class ApplicationWindow {
public:
    ApplicationWindow();
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow &) = delete;
    ApplicationWindow &operator=(const ApplicationWindow &) = delete;

    // Makes window one of the application's windows, owned from its first
    // showing. The first one given is the main window: closing the
    // application from its task bar button closes it.
    void own(QWidget *window);

    // The window that message boxes belong to; none where the platform has
    // none, or while no ApplicationWindow exists.
    static QWindow *find();

private:
    class Native;
    std::unique_ptr<Native> m_native;
};
