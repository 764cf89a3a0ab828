// What start-up makes before the event loop runs.
#pragma once

#include "Unit1.h"
#include "Unit2.h"
#include "applicationwindow.h"
#include "designmetrics.h"
#include "fontwarmup.h"

#include <memory>

namespace application {

// The application title (the caption of every message box), Qt's own
// texts in Portuguese (translateQt()) and how the process hands memory
// back.
void prepare();

// Qt's own texts (the right-click menu of every text field, Qt's file
// dialog, the buttons of its boxes) in Brazilian Portuguese, as all of the
// program speaks, whatever the system's language: Qt's translation
// qtbase_pt_BR.qm, taken from the folder "translations" beside the program
// (where the Windows packages put it), else from Qt's own translations
// folder (on Debian, the package qt6-translations-l10n). It is read from
// the disk rather than built in, so that it is the one made for the Qt the
// program runs with, and stays a part of Qt a user may replace. Tells
// whether it was found; without it Qt speaks English.
bool translateQt();

// The windows' icon. Decoding it takes a while at start-up, where the
// program gives it only once the main window has first been painted: a
// title bar's icon that comes a moment later is not seen to come late.
void giveIcon();

// The two windows, made in start-up order: the main window, then the
// viewer, hidden, which "Ver Arquivo" shows. They are peers: neither owns
// the other, so either comes in front of the other; both belong to the
// application's window where the platform has one (which goes last, as
// members do, after the windows it owns). The viewer is scaled as the main
// window is.
struct Windows {
    ApplicationWindow application;
    TForm1 main;
    TForm2 viewer{main.fileNameField(), designmetrics::scaleOf(&main)};

    Windows()
    {
        main.setViewer(&viewer);
        application.own(&main);
        application.own(&viewer);
    }
};

// Start-up in the program's order, shared by the program and by what
// measures and tests its start-up. Made before the application object, so
// that the font system is begun on a worker while Qt connects to the
// display.
class StartUp {
public:
    StartUp();

    // Once the application object exists: prepare(), then the windows,
    // made while the worker sets up the fonts; the worker has ended by the
    // time this returns. The icon follows the main window's first paint.
    std::unique_ptr<Windows> makeWindows();

private:
    FontWarmUp m_fonts;
};

} // namespace application
