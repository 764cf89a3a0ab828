// The program's own start-up, reporting when its main window is shown,
// and its end.
#include "application.h"
#include "probe.h"
#include "processend.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    int status = 0;
    {
        application::StartUp startUp;
        QApplication app(argc, argv);
        const std::unique_ptr<application::Windows> windows = startUp.makeWindows();
        const ShownProbe probe(&windows->main);
        windows->main.show();
        status = app.exec();
    }
    return processend::atReturn(status);
}
