// Prints what the relay file costs the window: one timer tick with an
// unchanged file of several sizes, and the time until a large listing is
// shown in the memo of the page on top.
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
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

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString relay = dir.filePath(QStringLiteral("output.txt"));

    TForm1 form;
    form.findChild<QTimer *>(QStringLiteral("Timer1"))->stop();
    form.show();
    form.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentIndex(3);
    auto *memo = form.findChild<QPlainTextEdit *>(QStringLiteral("Memo2"));

    std::printf("relay tick with an unchanged file (median of 1000 ticks; target < 100 us)\n");
    for (const qsizetype size : {qsizetype(0), qsizetype(1) << 20, qsizetype(20) << 20}) {
        write(relay, listingOf(size));
        tick(form); // the first tick shows it
        app.processEvents();
        std::vector<qint64> times;
        for (int i = 0; i < 1000; ++i) {
            QElapsedTimer timer;
            timer.start();
            tick(form);
            times.push_back(timer.nsecsElapsed());
        }
        std::printf("  %5lld MB: %8.2f us\n", static_cast<long long>(size >> 20), medianMicroseconds(times));
    }

    std::printf("20 MB listing until shown, and the longest the window stops answering "
                "meanwhile (median of 5; target < 1000 ms)\n");
    std::vector<qint64> shown;
    std::vector<qint64> stalls;
    for (int run = 0; run < 5; ++run) {
        write(relay, QByteArray("x\n"));
        tick(form);
        app.processEvents();
        write(relay, listingOf(qsizetype(20) << 20).replace("Kaze", run % 2 ? "Hoshi" : "Kaze"));

        // A timer firing as often as it can shows how long the event loop
        // is kept from running.
        QElapsedTimer sinceLast;
        qint64 longest = 0;
        QTimer heartbeat;
        heartbeat.setInterval(0);
        QObject::connect(&heartbeat, &QTimer::timeout, &app, [&] {
            longest = std::max(longest, sinceLast.nsecsElapsed());
            sinceLast.restart();
        });
        QElapsedTimer timer;
        timer.start();
        sinceLast.start();
        heartbeat.start();
        tick(form);
        memo->repaint();
        app.processEvents();
        shown.push_back(timer.nsecsElapsed());
        heartbeat.stop();
        stalls.push_back(std::max(longest, sinceLast.nsecsElapsed()));
    }
    std::printf("  20 MB: shown after %8.1f ms; longest stall %6.1f ms\n",
                medianMicroseconds(shown) / 1000.0, medianMicroseconds(stalls) / 1000.0);
    return 0;
}
