// Start-up: the application under its title, the main window, the viewer
// window (hidden), then the event loop until the main window closes.
#include "application.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    application::prepare();
    application::Windows windows;
    // Closing the main window ends the program, the viewer with it.
    QObject::connect(&windows.main, &TForm1::closed, &app, &QCoreApplication::quit);
    windows.main.show();
    return app.exec();
}
