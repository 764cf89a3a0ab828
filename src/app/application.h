// What start-up makes before the event loop runs.
#pragma once

#include "Unit1.h"
#include "Unit2.h"

namespace application {

// The application title (the caption of every message box) and the icon.
void prepare();

// The two windows, made in start-up order: the main window, then the
// viewer, hidden, which "Ver Arquivo" shows. The viewer belongs to the main
// window: the program has one task bar button, and the viewer is scaled as
// the main window is. (It goes first, as members do, before its owner.)
struct Windows {
    TForm1 main;
    TForm2 viewer{main.fileNameField(), &main};

    Windows() { main.setViewer(&viewer); }
};

} // namespace application
