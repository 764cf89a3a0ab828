// Every text box of both windows shows the four lines of its frame on the
// screen, at the screen scale the test run gives it: on Windows on the
// system's own windows at 120 and 144 pixels per inch, where the theme
// draws the frames; elsewhere offscreen. Also the rule behind it, for the
// scales a user can choose.
#include "application.h"
#include "designmetrics.h"
#include "qtsupport.h"
#include "testmain.h"

#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <cmath>

using namespace qtsupport;

namespace {

// The device rows (or columns) that a window's logical pixel `at` covers.
std::pair<int, int> deviceSpan(int at, qreal ratio)
{
    return {int(std::floor(at * ratio)), int(std::ceil((at + 1) * ratio)) - 1};
}

// Whether some device pixel of the logical row or column `line`, taken
// across the middle of the box, is not the colour of the box's inside.
bool lineShows(const QImage &shot, const QRect &box, Qt::Orientation across, int line, qreal ratio)
{
    const QRgb inside = shot.pixel((QPointF(box.center()) * ratio).toPoint());
    const auto [first, last] = deviceSpan(line, ratio);
    for (int device = first; device <= last; ++device) {
        const QPoint point = across == Qt::Horizontal ? QPoint(qRound(box.center().x() * ratio), device)
                                                      : QPoint(device, qRound(box.center().y() * ratio));
        if (shot.valid(point) && shot.pixel(point) != inside)
            return true;
    }
    return false;
}

} // namespace

class FramesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkingFolder> folder;
    std::unique_ptr<application::Windows> windows;

    // Shows the box on top of its window and checks its frame in a shot of
    // the window as the screen has it.
    static void checkFrame(QWidget *window, QPlainTextEdit *box)
    {
        box->clear();
        QTRY_VERIFY(box->isVisible());
        const QRect place(box->mapTo(window, QPoint()), box->size());
        QImage shot;
        // The box's inside is the base colour, its frame another. The window
        // is painted now, not when it gets round to it. The shot has the
        // screen's pixels, so many (in quarters) to each of the window's.
        qreal ratio = 1;
        QTRY_VERIFY((window->repaint(), shot = window->screen()->grabWindow(window->winId()).toImage(),
                     ratio = std::round(4.0 * shot.width() / window->width()) / 4.0,
                     shot.pixel((QPointF(place.center()) * ratio).toPoint()) == box->palette().color(QPalette::Base).rgb()));
        const struct {
            const char *edge;
            Qt::Orientation across;
            int line;
        } edges[] = {{"top", Qt::Horizontal, place.top()},
                     {"bottom", Qt::Horizontal, place.bottom()},
                     {"left", Qt::Vertical, place.left()},
                     {"right", Qt::Vertical, place.right()}};
        for (const auto &edge : edges) {
            QVERIFY2(lineShows(shot, place, edge.across, edge.line, ratio),
                     qPrintable(QStringLiteral("%1 (%2 x %3) has no %4 line at scale %5")
                                    .arg(box->objectName())
                                    .arg(box->width())
                                    .arg(box->height())
                                    .arg(QLatin1String(edge.edge))
                                    .arg(ratio)));
        }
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

    // A length is kept where its device pixels are whole or round down, and
    // otherwise moved by as little as it takes.
    void lengthsTheFrameFits_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("fitting");
        QTest::newRow("whole scale") << 137 << 1.0 << 137;
        QTest::newRow("125 %, whole") << 136 << 1.25 << 136;
        QTest::newRow("125 %, a quarter over") << 137 << 1.25 << 137;
        QTest::newRow("125 %, a half over") << 142 << 1.25 << 141;
        QTest::newRow("125 %, three quarters over") << 143 << 1.25 << 144;
        QTest::newRow("150 %, a half over") << 137 << 1.5 << 136;
        QTest::newRow("175 %, a half over") << 138 << 1.75 << 139;
        QTest::newRow("200 %") << 137 << 2.0 << 137;
    }

    void lengthsTheFrameFits()
    {
        QFETCH(int, length);
        QFETCH(qreal, ratio);
        QFETCH(int, fitting);
        QCOMPARE(designmetrics::frameSafeLength(length, ratio), fitting);
    }

    // Each page's box with its frame whole, on the screen.
    void pageBoxesShowTheirFrames_data()
    {
        QTest::addColumn<QString>("box");
        for (const char *box : {"Memo1", "Memo2", "Memo3", "Memo5", "Memo6", "Memo7"})
            QTest::newRow(box) << QString::fromLatin1(box);
    }

    void pageBoxesShowTheirFrames()
    {
        QFETCH(QString, box);
        TForm1 &main = windows->main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        auto *memo = main.findChild<QPlainTextEdit *>(box);
        QVERIFY(memo);
        auto *pages = control<QTabWidget>(&main, "PageControl1");
        pages->setCurrentWidget(memo->parentWidget());
        checkFrame(&main, memo);
    }

    void viewerBoxShowsItsFrame()
    {
        windows->viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&windows->viewer));
        checkFrame(&windows->viewer, control<QPlainTextEdit>(&windows->viewer, "Memo1"));
    }
};

TORVANE_TEST_MAIN(FramesTest)
#include "tst_frames.moc"
