// Start-up in the program's own order: the font system begun on a worker
// before the application object exists, the windows made while the worker
// sets up the fonts, the icon given once the main window has been painted.
// The windows come out as they do when the fonts were long ready.
#include "application.h"
#include "designmetrics.h"
#include "processend.h"
#include "qtsupport.h"
#include "testmain.h"

#include <QFontInfo>
#include <QTest>

#include <memory>

using namespace qtsupport;

namespace {

// Where every named control of a window is, by name.
QMap<QString, QRect> placesOf(QWidget *window)
{
    QMap<QString, QRect> places;
    for (const QWidget *control : window->findChildren<QWidget *>()) {
        if (!control->objectName().isEmpty() && !control->objectName().startsWith(QLatin1String("qt_")))
            places.insert(control->objectName(), QRect(control->mapTo(window, QPoint()), control->size()));
    }
    return places;
}

} // namespace

class StartUpTest : public QObject {
    Q_OBJECT

public:
    StartUpTest(std::unique_ptr<WorkingFolder> folder, std::unique_ptr<application::Windows> windows)
        : m_folder(std::move(folder)), m_windows(std::move(windows))
    {
    }

private:
    std::unique_ptr<WorkingFolder> m_folder;
    std::unique_ptr<application::Windows> m_windows;

    TForm1 &main() { return m_windows->main; }

private Q_SLOTS:
    // A main window made with the fonts long set up matches the one made
    // while the worker ran: same face, same size, every control in place.
    void windowsMadeWhileTheFontsAreSetUpAreAsAfter()
    {
        const WorkingFolder otherFolder;
        TForm1 later;
        QCOMPARE(QFontInfo(main().font()).family(), QFontInfo(later.font()).family());
        QCOMPARE(QFontInfo(main().font()).pixelSize(), QFontInfo(later.font()).pixelSize());
        QCOMPARE(designmetrics::scaleOf(&main()), designmetrics::scaleOf(&later));
        QCOMPARE(placesOf(&main()), placesOf(&later));
        QCOMPARE(designmetrics::scaleOf(&m_windows->viewer), designmetrics::scaleOf(&main()));
    }

    // The title is there from the start; the icon once the window is shown.
    void iconFollowsTheFirstPaint()
    {
        QCOMPARE(QApplication::applicationName(), QStringLiteral("Torvane GUI"));
        QVERIFY(QApplication::windowIcon().isNull());
        main().show();
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
        QTRY_VERIFY(!QApplication::windowIcon().isNull());
        QVERIFY(!main().windowIcon().isNull());
        QVERIFY(!m_windows->viewer.windowIcon().isNull());
    }
};

// The program's start-up, as main() does it, then the cases.
int main(int argc, char *argv[])
{
    int status = 0;
    {
        application::StartUp startUp;
        QApplication app(argc, argv);
        {
            auto folder = std::make_unique<WorkingFolder>();
            StartUpTest test(std::move(folder), startUp.makeWindows());
            status = QTest::qExec(&test, argc, argv);
        }
        status = testmain::afterTests(status);
    }
    return processend::atReturn(status);
}

#include "tst_startup.moc"
