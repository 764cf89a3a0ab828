// Start-up: the application under its title, the main window, the viewer
// window (hidden), then the event loop until the main window closes.
#include "Unit1.h"
#include "Unit2.h"
#include "messages.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(messages::kApplicationTitle);
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/torvane-gui-%1.png").arg(size));
    QApplication::setWindowIcon(icon);

    TForm1 form1;
    TForm2 form2(form1.fileNameField());
    form1.setViewer(&form2);
    // Closing the main window ends the program, the viewer with it.
    QObject::connect(&form1, &TForm1::closed, &app, &QCoreApplication::quit);

    form1.show();
    return app.exec();
}
