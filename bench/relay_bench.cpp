// Prints what the relay file costs the window: one timer tick with an
// unchanged file of several sizes, and for large listings (many lines, or
// one single line) the time until shown, the longest the window stops
// answering meanwhile, and the process's peak memory.
// Also how long the process lives on when the window is closed while a
// large listing is being brought in.
//   relay_bench            every figure, each large listing in a process of its own
//   relay_bench ticks      only the timer ticks with an unchanged file
//   relay_bench CASE       one large listing: lines-20 (20 MB of 80-column lines),
//                          line-N (N MB as one line of words), solid-N (N MB as
//                          one line without a blank), close-N (N MB of lines,
//                          the window closed while the next one comes in)
#include "Unit1.h"
#include "application.h"
#include "stall.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

QByteArray listingOf(qsizetype bytes)
{
    QByteArray listing;
    listing.reserve(bytes + 100);
    for (int i = 0; listing.size() < bytes; ++i)
        listing += "  " + QByteArray::number(i) + ". Kaze no Tabi - Episódio " + QByteArray::number(i) +
                   "  http://video.example/kaze-no-tabi-episodio-" + QByteArray::number(i) + "\n";
    listing.truncate(bytes);
    return listing;
}

// One line of words and links, with no line break at all.
QByteArray singleLineOf(qsizetype bytes) { return listingOf(bytes).replace('\n', ' ') + '\n'; }

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// One tick, and the load it may have started brought to its end.
void tick(TForm1 &form)
{
    QMetaObject::invokeMethod(&form, "Timer1Timer");
    const auto *mirror = form.findChild<RelayMirror *>(QStringLiteral("RelayMirror"));
    while (mirror->isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double medianMicroseconds(std::vector<qint64> nanoseconds)
{
    std::sort(nanoseconds.begin(), nanoseconds.end());
    return nanoseconds[nanoseconds.size() / 2] / 1000.0;
}

struct Window {
    TForm1 form;
    QPlainTextEdit *memo = nullptr;
    Window()
    {
        form.findChild<QTimer *>(QStringLiteral("Timer1"))->stop();
        form.show();
        form.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentIndex(3);
        memo = form.findChild<QPlainTextEdit *>(QStringLiteral("Memo2"));
    }
};

void unchangedTicks(QApplication &app, const QString &relay)
{
    Window window;
    std::printf("relay tick with an unchanged file (median of 1000 ticks; target < 100 us)\n");
    for (const qsizetype size : {qsizetype(0), qsizetype(1) << 20, qsizetype(20) << 20}) {
        write(relay, listingOf(size));
        tick(window.form); // the first tick shows it
        app.processEvents();
        std::vector<qint64> times;
        for (int i = 0; i < 1000; ++i) {
            QElapsedTimer timer;
            timer.start();
            tick(window.form);
            times.push_back(timer.nsecsElapsed());
        }
        std::printf("  %5lld MB: %8.2f us\n", static_cast<long long>(size >> 20), medianMicroseconds(times));
    }
}

// A finished listing of this case is written, one tick brings it in, and
// the memo paints it: the time until then, and the longest gap between two
// runs of the event loop meanwhile.
int largeListing(QApplication &app, const QString &relay, const QString &name)
{
    const qsizetype megabytes = name.section(u'-', 1).toLongLong();
    const bool oneLine = !name.startsWith(QStringLiteral("lines-"));
    const QByteArray listing = name.startsWith(QStringLiteral("solid-"))
                                   ? QByteArray(megabytes << 20, 'x') + '\n'
                                   : oneLine ? singleLineOf(megabytes << 20) : listingOf(megabytes << 20);
    Window window;
    app.processEvents();
    const double before = peakMegabytes();

    std::vector<qint64> shown;
    std::vector<qint64> stalls;
    for (int run = 0; run < 3; ++run) {
        write(relay, QByteArray("x\n"));
        tick(window.form);
        app.processEvents();
        QByteArray next = listing;
        next[0] = char('a' + run);
        write(relay, next);
        next = QByteArray(); // the benchmark's copy is no memory of the program's

        StallWatch watch;
        QElapsedTimer timer;
        timer.start();
        tick(window.form);
        window.memo->repaint();
        app.processEvents();
        shown.push_back(timer.nsecsElapsed());
        stalls.push_back(watch.stop());
        if (window.memo->document()->characterCount() < listing.size() / 2) {
            std::printf("  %s: not shown\n", qPrintable(name));
            return 1;
        }
    }
    std::printf("  %-30s shown after %8.1f ms; longest stall %7.1f ms; peak memory %6.0f MB "
                "(%3.0f MB before)\n",
                qPrintable(!oneLine ? QStringLiteral("%1 MB of 80-column lines").arg(megabytes)
                           : name.startsWith(QStringLiteral("solid-"))
                               ? QStringLiteral("%1 MB as one line, no blank").arg(megabytes)
                               : QStringLiteral("%1 MB as one line of words").arg(megabytes)),
                medianMicroseconds(shown) / 1000.0, medianMicroseconds(stalls) / 1000.0,
                peakMegabytes(), before);
    return 0;
}

qint64 monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A listing of this case is shown; the next one is being brought in when
// the window closes. Prints when the window closed; the process's end is
// seen by the benchmark that started it.
int closeWhileLoading(QApplication &app, const QString &relay, const QString &name)
{
    const qsizetype megabytes = name.section(u'-', 1).toLongLong();
    QByteArray listing = listingOf(megabytes << 20);
    {
        Window window;
        write(relay, listing);
        tick(window.form);
        window.memo->repaint();
        listing[0] = 'z';
        write(relay, listing);
        listing = QByteArray();
        QMetaObject::invokeMethod(&window.form, "Timer1Timer");
        QElapsedTimer underWay;
        underWay.start();
        while (underWay.elapsed() < 300)
            app.processEvents(QEventLoop::WaitForMoreEvents, 10);
        std::printf("closing %lld\n", static_cast<long long>(monotonicNanoseconds()));
        std::fflush(stdout);
        window.form.close();
    }
    return 0;
}

// Runs the close case in a process of its own and prints how long after the
// close that process ended.
void closeTime(const QString &name)
{
    QProcess one;
    one.start(QCoreApplication::applicationFilePath(), {name});
    one.waitForFinished(-1);
    const qint64 ended = monotonicNanoseconds();
    const QByteArray output = one.readAllStandardOutput();
    const qsizetype at = output.indexOf("closing ");
    if (at < 0) {
        std::printf("  %s: did not close\n", qPrintable(name));
        return;
    }
    const qint64 closed = output.mid(at + 8).split('\n').value(0).toLongLong();
    std::printf("  closed while %s MB of lines came in: the process ended %8.1f ms after the close\n",
                qPrintable(name.section(u'-', 1)), (ended - closed) / 1e6);
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    application::prepare();
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString relay = dir.filePath(QStringLiteral("output.txt"));

    if (argc > 1 && QByteArray(argv[1]) == "ticks") {
        unchangedTicks(app, relay);
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]).startsWith("close-"))
        return closeWhileLoading(app, relay, QString::fromLatin1(argv[1]));
    if (argc > 1)
        return largeListing(app, relay, QString::fromLatin1(argv[1]));

    std::printf("large listings until shown, the longest the window stops answering meanwhile "
                "(medians of 3; targets < 1500 ms and < 100 ms), and peak memory\n");
    std::fflush(stdout);
    runEachCase({"lines-20", "line-1", "line-5", "line-20", "solid-1", "solid-20"});
    std::printf("closing the window while a large listing comes in (target: the process ends "
                "within 1000 ms)\n");
    std::fflush(stdout);
    closeTime(QStringLiteral("close-100"));
    unchangedTicks(app, relay);
    return 0;
}
