// Desktops other than Windows: their window managers give every window of
// its own a place in the task bar, and nothing owns the program's windows.
#include "applicationwindow.h"

class ApplicationWindow::Native {};

ApplicationWindow::ApplicationWindow() = default;
ApplicationWindow::~ApplicationWindow() = default;

void ApplicationWindow::own(QWidget *) {}

QWindow *ApplicationWindow::find() { return nullptr; }
