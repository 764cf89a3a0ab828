/*
 * Builds file, process and dialog conditions for the tests from Win32 calls, and reads window
 * state from native handles rather than Qt objects. A file dialog is answered by finding it among
 * the current thread's windows and sending it messages, so the call has to come on the thread that
 * shows it. topWindows, windowInFront and restoreFromTheTaskBar all work from one front-to-back
 * list of that thread's windows. Failing writes at a size limit is not offered here, and
 * canFailWrites tells the tests so.
 */
#include "testplatform.h"

#include "textfile.h"

#include <QFile>
#include <QWidget>

#include <windows.h>
#include <commdlg.h>
#include <dlgs.h>

#include <iterator>
#include <string>

namespace testplatform {

// Sharing only reads lets others read the listing while it is held, but their opening it for
// writing fails with a sharing violation, the error reasonFor gives for InUse. OPEN_ALWAYS creates
// a missing file and keeps the content of an existing one.
RunningListing::RunningListing(const QString &path)
    : m_file(reinterpret_cast<std::intptr_t>(
          CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_WRITE, FILE_SHARE_READ,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)))
{
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with a null handle.
    if (reinterpret_cast<HANDLE>(m_file) == INVALID_HANDLE_VALUE)
        qFatal("cannot hold %s", qPrintable(path));
}

RunningListing::~RunningListing() { CloseHandle(reinterpret_cast<HANDLE>(m_file)); }

QString reasonFor(Failure failure)
{
    DWORD code = 0;
    switch (failure) {
    case Failure::FileNotFound:
        code = ERROR_FILE_NOT_FOUND;
        break;
    case Failure::PathNotFound:
        code = ERROR_PATH_NOT_FOUND;
        break;
    case Failure::IsDirectory:
        // A folder opened as a file.
        code = ERROR_ACCESS_DENIED;
        break;
    case Failure::InUse:
        code = ERROR_SHARING_VIOLATION;
        break;
    }
    char *text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through this
    // argument, hence the cast of a pointer to a pointer. IGNORE_INSERTS leaves marks such as %1
    // in the message, as no arguments are passed for them.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    // The text is copied into a string of its own before LocalFree releases the system's buffer.
    const std::string reason = files::trimReason(std::string(text, length));
    LocalFree(text);
    return QString::fromLocal8Bit(reason.c_str());
}

// Expects bare line feeds: "a\nb" becomes "a\r\nb", but a "\r\n" already there would become
// "\r\r\n".
QByteArray saved(QByteArray text) { return text.replace("\n", "\r\n"); }

void installStandIns(const QString &folder, const QString &bin)
{
    // Opening for writing is enough to create the script, which stays empty; what runs is the stub
    // copied as perl.exe. QFile::copy does not overwrite, so bin must not hold a perl.exe yet.
    QFile script(folder + QStringLiteral("/script.pl"));
    if (!script.open(QIODevice::WriteOnly) ||
        !QFile::copy(QStringLiteral(TORVANE_PERL_STUB), bin + QStringLiteral("/perl.exe")))
        qFatal("cannot put the stand-ins in place");
}

WritesFailBeyond::WritesFailBeyond(qint64) {}

WritesFailBeyond::~WritesFailBeyond() = default;

bool WritesFailBeyond::canFailWrites() { return false; }

void changeAttributesOnly(const QString &path)
{
    const auto *name = reinterpret_cast<const wchar_t *>(path.utf16());
    // The present attributes are read and kept, with only the hidden one added; content and
    // last-write time do not change.
    if (!SetFileAttributesW(name, GetFileAttributesW(name) | FILE_ATTRIBUTE_HIDDEN))
        qFatal("cannot change the attributes of %s", qPrintable(path));
}

void rewriteKeepingTime(const QString &path, const QByteArray &bytes)
{
    // Share mode 0 makes this fail while anyone else has the file open. OPEN_EXISTING does not
    // truncate, so bytes shorter than the file leave its old end in place.
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    FILETIME written{};
    DWORD done = 0;
    // The order matters: the time is read before the write changes it and put back after, all
    // through one handle. The first call that fails skips the rest.
    if (file == INVALID_HANDLE_VALUE || !GetFileTime(file, nullptr, nullptr, &written) ||
        !WriteFile(file, bytes.constData(), DWORD(bytes.size()), &done, nullptr) || !SetFileTime(file, nullptr, nullptr, &written))
        qFatal("cannot rewrite %s", qPrintable(path));
    CloseHandle(file);
}

QString argumentEncoding() { return QStringLiteral("Windows-%1").arg(GetACP()); }

std::optional<QByteArray> inNewTextEncoding(const QString &text)
{
    const std::wstring wide = text.toStdWString();
    // WideCharToMultiByte treats a length of zero as an error, which would make an empty text look
    // like one that cannot be encoded.
    if (wide.empty())
        return QByteArray();
    BOOL lost = FALSE;
    // This first call only measures and tells whether a character is lost. Without best-fit
    // matches, a character the code page lacks is not quietly swapped for a similar one. Under
    // code page 1252, "ação" gives 4 bytes, while "Ω" sets lost and the result is nullopt.
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()),
                                           nullptr, 0, nullptr, &lost);
    if (length <= 0 || lost)
        return std::nullopt;
    QByteArray bytes(length, '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), bytes.data(), length,
                        nullptr, &lost);
    return bytes;
}

bool ranInAConsole(const QString &) { return true; }

bool isRunning(qint64 pid)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    // An exited process can still be opened while someone holds a handle to it, so opening it
    // proves nothing. Its handle is signalled at exit; a wait of zero that times out means it
    // still runs.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

namespace {

// Returning TRUE goes on to the next window; FALSE ends the enumeration with the match stored
// through found. "#32770" is the window class Windows gives its dialogs.
BOOL CALLBACK findDialog(HWND window, LPARAM found)
{
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (wcscmp(name, L"#32770") != 0 || !IsWindowVisible(window))
        return TRUE;
    *reinterpret_cast<HWND *>(found) = window;
    return FALSE;
}

const wchar_t *kQtSettingsKey = L"Software\\QtProject";

bool qtSettingsKeyExists()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kQtSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

} // namespace


void answerFileDialog(QStringList *openedIn, const QString &name)
{
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog)
        return;
    // Not answered before it has opened its folder: an answer given while
    // it is still being set up is lost.
    wchar_t folder[MAX_PATH] = {};
    // The answer counts the terminating null, so 1 is an empty path, and a negative value is a
    // failure.
    if (SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder)) <= 1)
        return;
    *openedIn << QDir(QString::fromWCharArray(folder)).canonicalPath();
    if (name.isEmpty()) {
        // Posted rather than sent, so this function returns before the dialog acts on it and
        // closes.
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    const std::wstring text = QDir::toNativeSeparators(name).toStdWString();
    // The file name box of the explorer-style dialogs.
    SendMessageW(dialog, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(text.c_str()));
    // The name was sent, and so is in the box before this posted OK is handled.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

// Other Qt programs of the user's may keep settings there: only a key that
// appears counts.
QtSettingsWatch::QtSettingsWatch() { m_previous = qtSettingsKeyExists() ? "there" : ""; }

QtSettingsWatch::~QtSettingsWatch() = default;

// An empty m_previous means the key was missing when the watch began.
bool QtSettingsWatch::leftBehind() const { return m_previous.isEmpty() && qtSettingsKeyExists(); }

} // namespace testplatform

namespace testplatform {

namespace {

QString titleOf(HWND window)
{
    wchar_t title[256] = {};
    // Titles longer than 255 characters are cut to fit the buffer with its terminating null.
    const int length = GetWindowTextW(window, title, int(std::size(title)));
    return QString::fromWCharArray(title, length);
}

TopWindow described(HWND window)
{
    TopWindow top;
    top.title = titleOf(window);
    const HWND owner = GetWindow(window, GW_OWNER);
    if (owner)
        top.owner = titleOf(owner);
    // A minimized window keeps its visible style, so IsIconic is asked too.
    top.shown = IsWindowVisible(window) && !IsIconic(window);
    const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
    // An owned window gets a button only with WS_EX_APPWINDOW, and a tool window gets none even
    // with it. A plain owned dialog therefore has no button, while its visible, unowned main
    // window has one.
    top.taskBarButton = IsWindowVisible(window) && !(extended & WS_EX_TOOLWINDOW) &&
                        (!owner || (extended & WS_EX_APPWINDOW));
    return top;
}

BOOL CALLBACK collect(HWND window, LPARAM windows)
{
    reinterpret_cast<QList<HWND> *>(windows)->append(window);
    return TRUE;
}

// This thread's top-level windows, the one in front first.
QList<HWND> ownWindows()
{
    // The enumeration picks out this thread's windows but promises no order, so the whole desktop
    // is then walked from the top down and only those are kept.
    QList<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), collect, reinterpret_cast<LPARAM>(&windows));
    QList<HWND> inOrder;
    for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
        if (windows.contains(window))
            inOrder << window;
    }
    return inOrder;
}

// winId() creates the native window if the widget has none yet, so a widget that was never shown
// works as well.
HWND handleOf(const QWidget *window) { return reinterpret_cast<HWND>(window->winId()); }

} // namespace

QList<TopWindow> topWindows()
{
    QList<TopWindow> windows;
    for (HWND window : ownWindows())
        windows << described(window);
    return windows;
}

TopWindow topWindowOf(const QWidget *window) { return described(handleOf(window)); }

bool applicationOwnsWindows() { return true; }

QString windowInFront()
{
    for (HWND window : ownWindows()) {
        RECT area{};
        GetWindowRect(window, &area);
        // Hidden, zero-sized and untitled windows are passed over, so a helper window on top does
        // not hide the real one.
        if (IsWindowVisible(window) && !IsRectEmpty(&area) && !titleOf(window).isEmpty())
            return titleOf(window);
    }
    return {};
}

void minimizeWithItsBox(QWidget *window)
{
    // This is the command the title bar's minimize box gives, so the window handles it as it would
    // a click. Being sent, it has been handled when the call returns.
    SendMessageW(handleOf(window), WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void restoreFromTheTaskBar()
{
    for (HWND window : ownWindows()) {
        // A minimized window without a button could not be restored from the task bar, so it is
        // left alone. The list was taken before the loop, so windows changing places while it runs
        // do not disturb it.
        if (IsIconic(window) && described(window).taskBarButton) {
            SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
            SetForegroundWindow(window);
        }
    }
}

} // namespace testplatform
