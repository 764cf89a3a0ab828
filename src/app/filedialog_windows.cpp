// The common dialogs of Windows, as the class library's dialog components
// run them: explorer style, sizable, no read-only box. They are asked to
// keep the working directory (OFN_NOCHANGEDIR), which the Open dialog does
// not heed; FileDialog puts it back.
#include "filedialog.h"

#include <QDir>
#include <QWidget>

#include <windows.h>
#include <commdlg.h>

#include <vector>

namespace filedialog {

bool runSystemDialog(FileDialog &dialog, QWidget *parent)
{
    // Room for the longest path Windows names.
    std::vector<wchar_t> name(32768, L'\0');
    const std::wstring remembered = QDir::toNativeSeparators(dialog.fileName).toStdWString();
    if (remembered.size() < name.size())
        std::copy(remembered.begin(), remembered.end(), name.begin());
    const std::wstring folder = QDir::toNativeSeparators(dialog.folder()).toStdWString();

    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    // Owned by the window when it is a window of the system's (it is not
    // on the offscreen platform the tests use).
    const HWND owner = parent ? reinterpret_cast<HWND>(parent->window()->winId()) : nullptr;
    request.hwndOwner = IsWindow(owner) ? owner : nullptr;
    request.lpstrFile = name.data();
    request.nMaxFile = DWORD(name.size());
    request.lpstrInitialDir = folder.c_str();
    request.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    const bool save = dialog.kind() == FileDialog::Kind::Save;
    if (!(save ? GetSaveFileNameW(&request) : GetOpenFileNameW(&request)))
        return false;
    dialog.fileName = QString::fromWCharArray(name.data());
    return true;
}

} // namespace filedialog
