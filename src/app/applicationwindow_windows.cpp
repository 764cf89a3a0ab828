// Windows: the application's window as the platform's class library makes
// it. It is a window of Qt's own, since Qt sets a window's owner from its
// transient parent each time the window is shown and drops an owner that is
// not one of its windows; what Qt does not do (a window of no size that
// still has its task bar button, one minimize for all, handing the
// activation on) is done here with the system's calls.
#include "applicationwindow.h"

#include "messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <windows.h>
#include <commctrl.h>

namespace {

const QString kObjectName = QStringLiteral("TorvaneApplicationWindow");

// The minimize box of any of the application's windows minimizes the
// application: the windows go to its one task bar button together, where
// an owned window minimized alone would lie as a bare title on the desktop.
// (Qt hands the minimize command to no filter but the window's own.)
LRESULT CALLBACK minimizingTheApplication(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR id, DWORD_PTR)
{
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE) {
        if (const HWND owner = GetWindow(window, GW_OWNER)) {
            ShowWindow(owner, SW_MINIMIZE);
            return 0;
        }
    }
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(window, minimizingTheApplication, id);
    return DefSubclassProc(window, message, wParam, lParam);
}

} // namespace

class ApplicationWindow::Native final : public QWindow {
public:
    Native()
    {
        setObjectName(kObjectName);
        // A system menu and a minimize command for the task bar button's
        // menu; no frame, as the window has no area to frame.
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint);
        setTitle(messages::kApplicationTitle);
        create();
        // Only on the system's own windows; the offscreen platform of the
        // tests has none.
        m_native = QGuiApplication::platformName() == QLatin1String("windows");
        if (m_native) {
            // Shown, so that the task bar gives it its button, but of no
            // size, in the middle of the desktop's work area. Qt is not told:
            // for Qt it stays a hidden window that others belong to.
            RECT work{};
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            SetWindowPos(handle(), nullptr, (work.left + work.right) / 2, (work.top + work.bottom) / 2,
                         0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
            ShowWindow(handle(), SW_SHOWNOACTIVATE);
        }
        // The window of the program the user worked in last, not a message
        // box, which is gone when the activation comes back.
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
            for (const QPointer<QWidget> &window : m_windows) {
                if (focus && window && window->windowHandle() == focus)
                    m_lastActive = focus;
            }
        });
    }

    void own(QWidget *window)
    {
        if (!m_main)
            m_main = window;
        m_windows.append(window);
        window->installEventFilter(this);
        adopt(window);
    }

protected:
    // Before a window is shown, Qt makes its system window and then, as it
    // shows it, gives it the owner its transient parent names.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            adopt(static_cast<QWidget *>(watched));
        return QWindow::eventFilter(watched, event);
    }

    // The application's window itself.
    bool nativeEvent(const QByteArray &, void *message, qintptr *result) override
    {
        const auto *msg = static_cast<const MSG *>(message);
        switch (msg->message) {
        case WM_ACTIVATE:
            // Brought in front from the task bar: the window the user last
            // worked in takes the activation on, as it has nothing to show.
            if (LOWORD(msg->wParam) != WA_INACTIVE)
                QTimer::singleShot(0, this, [this] { activateLast(); });
            return false;
        case WM_SIZE:
            // Minimized, from the task bar or by a window's minimize box, it
            // takes its windows along, and brings them back as it is
            // restored; those hidden before stay hidden.
            if (msg->wParam == SIZE_MINIMIZED)
                ShowOwnedPopups(handle(), FALSE);
            else if (msg->wParam == SIZE_RESTORED)
                ShowOwnedPopups(handle(), TRUE);
            return false;
        case WM_CLOSE:
            // "Close" on the task bar button closes the program as its main
            // window's close box does, questions included.
            if (m_main)
                m_main->close();
            *result = 0;
            return true;
        default:
            return false;
        }
    }

private:
    HWND handle() const { return reinterpret_cast<HWND>(winId()); }

    void adopt(QWidget *window)
    {
        QWindow *own = window->windowHandle();
        if (!own)
            return;
        if (own->transientParent() != this)
            own->setTransientParent(this);
        // Once for each system window: a window made anew is subclassed anew.
        if (m_native)
            SetWindowSubclass(reinterpret_cast<HWND>(own->winId()), minimizingTheApplication, 1, 0);
    }

    void activateLast()
    {
        QWindow *last = m_lastActive;
        if (!last || !last->isVisible())
            last = m_main && m_main->isVisible() ? m_main->windowHandle() : nullptr;
        if (last && !IsIconic(handle()))
            last->requestActivate();
    }

    bool m_native = false;
    QPointer<QWidget> m_main;
    QList<QPointer<QWidget>> m_windows;
    QPointer<QWindow> m_lastActive;
};

ApplicationWindow::ApplicationWindow() : m_native(std::make_unique<Native>()) {}

ApplicationWindow::~ApplicationWindow() = default;

void ApplicationWindow::own(QWidget *window) { m_native->own(window); }

QWindow *ApplicationWindow::find()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == kObjectName)
            return window;
    }
    return nullptr;
}
