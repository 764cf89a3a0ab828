// Qt's file dialog, for desktops other than Windows.
#include "filedialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSettings>

#include <unistd.h>

namespace {

// Qt's dialog looks at the process's working folder on the GUI thread,
// and one that does not answer (a stopped disk) would freeze the program:
// the dialog is opened from the folder it opens in, which has answered.
// FileDialog puts the working folder back beside the window, as it does
// after Windows' dialog, and the program's file work keeps to the folder
// it holds meanwhile.
void openFrom(const QString &folder)
{
    if (folder != QDir::currentPath())
        [[maybe_unused]] const int moved = ::chdir(QFile::encodeName(folder).constData());
}

} // namespace

namespace filedialog {

bool runSystemDialog(FileDialog &dialog, QWidget *parent)
{
    // Qt's dialog keeps its history and last folder in a settings file of
    // the user's; the program keeps no state between runs, so that file is
    // pointed where it can never be created.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));

    openFrom(dialog.folder());
    QFileDialog qt(parent, QString(), dialog.folder());
    const bool save = dialog.kind() == FileDialog::Kind::Save;
    qt.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    qt.setFileMode(QFileDialog::AnyFile);
    qt.setOption(QFileDialog::DontConfirmOverwrite, save);
    qt.setDirectory(dialog.folder());
    if (!dialog.fileName.isEmpty())
        qt.selectFile(dialog.fileName);
    if (qt.exec() != QDialog::Accepted || qt.selectedFiles().isEmpty())
        return false;
    dialog.fileName = qt.selectedFiles().constFirst();
    return true;
}

} // namespace filedialog
