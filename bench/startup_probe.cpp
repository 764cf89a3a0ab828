// The program's own start-up, reporting when its main window is shown.
#include "application.h"
#include "probe.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    application::prepare();
    application::Windows windows;
    const ShownProbe probe(&windows.main);
    windows.main.show();
    return app.exec();
}
