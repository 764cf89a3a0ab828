// The two windows as the desktop has them: peers that either comes in front
// of the other, owned by nothing but the application's own window where the
// platform has one, with the task bar buttons that follow from that, while
// a message box shows too; minimized and restored as the platform does it.
// On Windows this runs on the system's own windows, not offscreen.
#include "application.h"
#include "messages.h"
#include "qtsupport.h"
#include "testmain.h"
#include "testplatform.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace qtsupport;

namespace {

const QString kMain = QStringLiteral("Torvane GUI v1.1 (script >= v1.6)");
const QString kViewer = QStringLiteral("View");
const QString kApplication = QStringLiteral("Torvane GUI");

QStringList buttonsOf(const QList<testplatform::TopWindow> &windows)
{
    QStringList buttons;
    for (const testplatform::TopWindow &window : windows) {
        if (window.taskBarButton)
            buttons << window.title;
    }
    return buttons;
}

} // namespace

class PeersTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkingFolder> folder;
    std::unique_ptr<application::Windows> windows;

    void showBoth()
    {
        windows->main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&windows->main));
        control<QPushButton>(&windows->main, "Button4")->click(); // "Ver Arquivo"
        QVERIFY(QTest::qWaitForWindowExposed(&windows->viewer));
    }

    // What a window's owner is expected to be: the application's window, or nothing.
    static QString expectedOwner()
    {
        return testplatform::applicationOwnsWindows() ? kApplication : QString();
    }

private Q_SLOTS:
    void initTestCase() { application::prepare(); }

    void init()
    {
        folder = std::make_unique<WorkingFolder>();
        windows = std::make_unique<application::Windows>();
    }

    void cleanup()
    {
        windows.reset();
        folder.reset();
    }

    void neitherOwnsTheOther()
    {
        showBoth();
        for (const QWidget *window : {static_cast<QWidget *>(&windows->main),
                                      static_cast<QWidget *>(&windows->viewer)}) {
            const testplatform::TopWindow top = testplatform::topWindowOf(window);
            QCOMPARE(top.owner, expectedOwner());
            QVERIFY(top.shown);
        }
        QVERIFY(!windows->main.parentWidget());
        QVERIFY(!windows->viewer.parentWidget());
    }

    // The task bar's buttons with the main window alone, with both, and
    // while a message box shows: on Windows the one of the application's
    // window; elsewhere one for each window, none for the box.
    void taskBarButtons_data()
    {
        QTest::addColumn<bool>("viewer");
        QTest::addColumn<bool>("box");
        QTest::newRow("main window") << false << false;
        QTest::newRow("both windows") << true << false;
        QTest::newRow("message box over both") << true << true;
    }

    void taskBarButtons()
    {
        QFETCH(bool, viewer);
        QFETCH(bool, box);
        windows->main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&windows->main));
        if (viewer)
            showBoth();
        QStringList expected{kApplication};
        if (!testplatform::applicationOwnsWindows())
            expected = viewer ? QStringList{kMain, kViewer} : QStringList{kMain};
        if (!box) {
            QCOMPARE(buttonsOf(testplatform::topWindows()), expected);
            return;
        }
        MessageBoxCatcher catcher;
        QStringList whileShown;
        testplatform::TopWindow boxWindow;
        QRect boxFrame;
        catcher.whileOpen = [&](QMessageBox *shown) {
            whileShown = buttonsOf(testplatform::topWindows());
            boxWindow = testplatform::topWindowOf(shown);
            boxFrame = shown->frameGeometry();
        };
        windows->main.activateWindow();
        control<QPushButton>(&windows->main, "Button1")->click(); // "Baixar" with no address
        QCOMPARE(catcher.texts(), QStringList{QStringLiteral("url vazia")});
        QCOMPARE(whileShown, expected);
        QCOMPARE(boxWindow.title, kApplication);
        QVERIFY(boxWindow.shown);
        QVERIFY(!boxWindow.taskBarButton);
        QCOMPARE(boxWindow.owner, expectedOwner());
        // Centred on the desktop, not over either window.
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY2((boxFrame.center() - centre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("box at %1,%2 %3x%4")
                                .arg(boxFrame.x()).arg(boxFrame.y())
                                .arg(boxFrame.width()).arg(boxFrame.height())));
    }

    void eitherComesInFront()
    {
        showBoth();
        for (QWidget *window : {static_cast<QWidget *>(&windows->main),
                                static_cast<QWidget *>(&windows->viewer),
                                static_cast<QWidget *>(&windows->main)}) {
            window->activateWindow();
            window->raise();
            QVERIFY(QTest::qWaitForWindowActive(window));
            QTRY_COMPARE(testplatform::windowInFront(), window->windowTitle());
        }
    }

    // Where the application's window owns both, the minimize box of either
    // takes both to its task bar button, and restoring it brings both back;
    // elsewhere each window minimizes alone.
    void minimizedAndRestored_data()
    {
        QTest::addColumn<bool>("fromViewer");
        QTest::newRow("main window's box") << false;
        QTest::newRow("viewer's box") << true;
    }

    void minimizedAndRestored()
    {
        QFETCH(bool, fromViewer);
        showBoth();
        QWidget *minimized = fromViewer ? static_cast<QWidget *>(&windows->viewer) : &windows->main;
        QWidget *other = fromViewer ? static_cast<QWidget *>(&windows->main) : &windows->viewer;
        testplatform::minimizeWithItsBox(minimized);
        QTRY_VERIFY(!testplatform::topWindowOf(minimized).shown);
        QTRY_COMPARE(testplatform::topWindowOf(other).shown, !testplatform::applicationOwnsWindows());
        testplatform::restoreFromTheTaskBar();
        QTRY_VERIFY(testplatform::topWindowOf(minimized).shown);
        QTRY_VERIFY(testplatform::topWindowOf(other).shown);
        // Still peers, and still the buttons they had.
        QCOMPARE(testplatform::topWindowOf(minimized).owner, expectedOwner());
        const QStringList expected = testplatform::applicationOwnsWindows()
                                         ? QStringList{kApplication}
                                         : QStringList{kMain, kViewer};
        QStringList buttons = buttonsOf(testplatform::topWindows());
        buttons.sort();
        QStringList sorted = expected;
        sorted.sort();
        QCOMPARE(buttons, sorted);
    }
};

TORVANE_TEST_MAIN(PeersTest)
#include "tst_peers.moc"
