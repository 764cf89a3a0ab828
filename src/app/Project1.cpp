// Start-up: the application under its title, the main window, the viewer
// window (hidden), then the event loop until the main window closes.
#include "application.h"

#include <QApplication>

int main(int, char *argv[])
{
    // The program reads no command line: Qt is given the program's name
    // alone, so options such as -reverse or -qwindowtitle change nothing.
    int argc = 1;
    char *arguments[] = {argv[0], nullptr};
    QApplication app(argc, arguments);
    application::prepare();
    application::Windows windows;
    // Closing the main window ends the program, the viewer with it.
    QObject::connect(&windows.main, &TForm1::closed, &app, &QCoreApplication::quit);
    windows.main.show();
    return app.exec();
}
