#include "filedialog.h"

#include <QDir>

FileDialog::FileDialog(Kind kind) : m_kind(kind), m_runner(filedialog::runSystemDialog) {}

bool FileDialog::execute(QWidget *parent)
{
    // "script.pl" and "output.txt" are looked for in the working directory:
    // whatever the system's dialog does to it (Windows' Open dialog moves it
    // to the folder a file was picked in) is undone.
    const QString folder = QDir::currentPath();
    const bool chosen = m_runner(*this, parent);
    if (!folder.isEmpty() && QDir::currentPath() != folder)
        QDir::setCurrent(folder);
    // As the system writes paths, whoever answered.
    if (chosen)
        fileName = QDir::toNativeSeparators(fileName);
    return chosen;
}
