// The floor for any Qt Widgets program: one empty window of the main
// window's size (given as two arguments), reporting when it is shown. With
// a third argument "text", the window also shows one line of text: the
// floor for any window that draws text, which needs the font system.
#include "probe.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    const QStringList size = QCoreApplication::arguments();
    window.setFixedSize(size.value(1, QStringLiteral("562")).toInt(),
                        size.value(2, QStringLiteral("269")).toInt());
    if (size.value(3) == QStringLiteral("text"))
        new QLabel(QStringLiteral("Torvane GUI"), &window);
    const ShownProbe probe(&window);
    window.show();
    return app.exec();
}
