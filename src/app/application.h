// What start-up makes before the event loop runs.
#pragma once

#include "Unit1.h"
#include "Unit2.h"

namespace application {

// The application title (the caption of every message box) and the icon.
void prepare();

// The two windows, made in start-up order: the main window, then the
// viewer, hidden, which "Ver Arquivo" shows.
struct Windows {
    TForm1 main;
    TForm2 viewer{main.fileNameField()};

    Windows() { main.setViewer(&viewer); }
};

} // namespace application
