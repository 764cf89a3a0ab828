// The program's own start-up, reporting when its main window is shown.
#include "Unit1.h"
#include "Unit2.h"
#include "application.h"
#include "probe.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    application::prepare();
    TForm1 form1;
    TForm2 form2(form1.fileNameField());
    form1.setViewer(&form2);
    const ShownProbe probe(&form1);
    form1.show();
    return app.exec();
}
