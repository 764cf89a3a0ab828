// Qt's file dialog, for desktops other than Windows.
#include "filedialog.h"

#include <QDir>
#include <QFileDialog>
#include <QSettings>

namespace filedialog {

bool runSystemDialog(FileDialog &dialog, QWidget *parent)
{
    // Qt's dialog keeps its history and last folder in a settings file of
    // the user's; the program keeps no state between runs, so that file is
    // pointed where it can never be created.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));

    QFileDialog qt(parent);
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
