// What start-up makes before the event loop runs.
#pragma once

#include "Unit1.h"
#include "Unit2.h"
#include "applicationwindow.h"
#include "designmetrics.h"

namespace application {

// The application title (the caption of every message box), the icon, and
// how the process hands memory back.
void prepare();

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

} // namespace application
