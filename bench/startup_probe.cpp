// The program's own start-up, reporting when its main window is shown.
#include "application.h"
#include "probe.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    application::StartUp startUp;
    QApplication app(argc, argv);
    const std::unique_ptr<application::Windows> windows = startUp.makeWindows();
    const ShownProbe probe(&windows->main);
    windows->main.show();
    return app.exec();
}
