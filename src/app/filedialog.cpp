#include "filedialog.h"

#include <QFileDialog>

namespace {

// No title, filter, default extension or initial folder of its own; any
// name is accepted, existing or not, and saving does not ask before
// replacing a file, since nothing is written until the user saves again.
bool runQtDialog(FileDialog &dialog, QWidget *parent)
{
    QFileDialog qt(parent);
    const bool save = dialog.kind() == FileDialog::Kind::Save;
    qt.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    qt.setFileMode(QFileDialog::AnyFile);
    qt.setOption(QFileDialog::DontConfirmOverwrite, save);
    if (!dialog.fileName.isEmpty())
        qt.selectFile(dialog.fileName);
    if (qt.exec() != QDialog::Accepted || qt.selectedFiles().isEmpty())
        return false;
    dialog.fileName = qt.selectedFiles().constFirst();
    return true;
}

} // namespace

FileDialog::FileDialog(Kind kind) : m_kind(kind), m_runner(runQtDialog) {}

bool FileDialog::execute(QWidget *parent) { return m_runner(*this, parent); }
