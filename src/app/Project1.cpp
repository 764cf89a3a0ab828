// Start-up: the application under its title, the main window, the viewer
// window (hidden), then the event loop until the main window closes.
#include "application.h"
#include "filework.h"
#include "keptcopies.h"
#include "processend.h"

#include <QApplication>

int main(int, char *argv[])
{
    application::StartUp startUp;
    // The program reads no command line: Qt is given the program's name
    // alone, so options such as -reverse or -qwindowtitle change nothing.
    int argc = 1;
    char *arguments[] = {argv[0], nullptr};
    int status = 0;
    {
        QApplication app(argc, arguments);
        {
            const std::unique_ptr<application::Windows> windows = startUp.makeWindows();
            // Closing the main window ends the program, the viewer with it,
            // and every event loop, also one a save of the viewer's waits
            // in. (Qt's quit() would first ask the windows to close again.)
            QObject::connect(&windows->main, &TForm1::closed, &app,
                             [] { QCoreApplication::exit(0); });
            // The viewer's unsaved edits are kept in the background in the
            // user's own folders, and copies left by an earlier run are
            // told when their file is shown. (Only here: tests and
            // benchmarks that make the windows leave the user's folders
            // alone.)
            windows->viewer.keepInBackground(files::kept::userPlaces());
            windows->main.show();
            status = app.exec();
        }
        // What is still being read or written beside the windows once they
        // are gone is given a moment: the relay file's removal, a save under
        // way. What is no longer wanted (a listing or file being read, a save
        // the user chose not to wait for on a disk that does not answer) is
        // not waited for any longer: the program ends without it (the
        // application object would wait for Qt's own pool without end).
        if (!filework::end(QDeadlineTimer(500)))
            processend::now(status);
    }
    return processend::atReturn(status);
}
