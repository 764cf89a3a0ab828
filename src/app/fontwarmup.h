// The font system is set up on its first use, which takes a while: the
// system's fonts are listed, and the windows' face is found and loaded.
// Start-up has it done on a worker meanwhile, while the main thread makes
// the application object and the first system window, which need no font,
// instead of when the main window first lays out its text.
//
// Only the program's start-up does this, once: it ends before the windows
// are shown, so nothing works on the fonts beside a window that is shown,
// closed or destroyed.
#pragma once

#include <QThread>

#include <memory>
#include <thread>

class FontWarmUp {
public:
    // Begins what needs no application object yet: the platform's own
    // font configuration, where it has one apart from Qt.
    FontWarmUp();
    // Waits for the worker, as finish() does.
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp &) = delete;
    FontWarmUp &operator=(const FontWarmUp &) = delete;

    // With the application object made: Qt's font database and the
    // windows' face, on a worker. Returns at once.
    void continueWithApplication();

    // Returns once the worker is done. The windows' first text waits for
    // the font database anyway; this only waits for the rest.
    void finish();

private:
    // The part without an application object, once per platform; none
    // where the platform has nothing to set up before Qt does.
    static std::thread beginWithoutApplication();

    std::thread m_platform;
    std::unique_ptr<QThread> m_qt;
};
