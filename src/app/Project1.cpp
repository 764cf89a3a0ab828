// Start-up: the application under its title, the main window, the viewer
// window (hidden), then the event loop until the main window closes.
#include "Unit1.h"
#include "Unit2.h"
#include "application.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    application::prepare();

    TForm1 form1;
    TForm2 form2(form1.fileNameField());
    form1.setViewer(&form2);
    // Closing the main window ends the program, the viewer with it.
    QObject::connect(&form1, &TForm1::closed, &app, &QCoreApplication::quit);

    form1.show();
    return app.exec();
}
