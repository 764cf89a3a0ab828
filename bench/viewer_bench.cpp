// Prints what opening and saving a large file costs the viewer: the time
// until its text is in the memo and painted, the time until an edited text
// is saved, the longest the window stops answering in each, and the
// process's peak memory; for the save, the memory in use before it and the
// peak while it runs (Linux: /proc/self/status, its peak reset before).
//   viewer_bench            every case, each in a process of its own
//   viewer_bench CASE       one case: line-1 (1 MB as one line), lines-100
//                           (100 MB of 80-column lines), mixed-100 (the
//                           same, CR LF and LF in turn), lines-100-close
//                           (closed while those are being read),
//                           paste-line-1, paste-lines-10 (1 MB as one line,
//                           10 MB of lines, copied and pasted back),
//                           keys-words-1, keys-x-1 (keys pressed where two
//                           pieces of a 1 MB line meet, a line of words and
//                           one without blanks)
#include "Unit1.h"
#include "Unit2.h"
#include "application.h"
#include "designmetrics.h"
#include "filework.h"
#include "stall.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

namespace {

// A field of /proc/self/status in megabytes ("VmRSS", "VmHWM"); -1 where
// there is none.
double statusMegabytes(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return -1;
}

// Makes the peak (VmHWM) the memory in use now, so that what follows shows
// its own peak.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

QByteArray linesOf(qsizetype bytes)
{
    QByteArray text;
    text.reserve(bytes + 100);
    for (int i = 0; text.size() < bytes; ++i)
        text += "http://video.example/kaze-no-tabi/episodio-" + QByteArray::number(i) +
                "  Kaze no Tabi - Episódio " + QByteArray::number(i) + "\n";
    text.truncate(bytes);
    return text;
}

// Every other LF made CR LF: a file of mixed line breaks.
void mixBreaks(QByteArray &text)
{
    QByteArray mixed;
    mixed.reserve(text.size() + text.size() / 100);
    bool crlf = true;
    for (const char c : std::as_const(text)) {
        if (c == '\n') {
            if (crlf)
                mixed += '\r';
            crlf = !crlf;
        }
        mixed += c;
    }
    text = std::move(mixed);
}

// Writes the file the viewer is to show.
void writeList(const QByteArray &text)
{
    QFile file(QStringLiteral("list.txt"));
    file.open(QIODevice::WriteOnly);
    file.write(text);
}

// The main window and the viewer as the program makes them, the File page
// naming list.txt.
struct Windows {
    TForm1 form;
    TForm2 viewer{form.fileNameField(), designmetrics::scaleOf(&form)};

    Windows()
    {
        form.setViewer(&viewer);
        form.fileNameField()->setText(QStringLiteral("list.txt"));
    }

    // The edits kept in the background as the program keeps them, in
    // folders of the benchmark's own, written as soon as they are edited.
    void keepAtOnce(const QTemporaryDir &places)
    {
        const std::string path = QDir(places.path()).absolutePath().toStdString();
        files::KeepTiming atOnce;
        atOnce.quiet = atOnce.longest = std::chrono::milliseconds(0);
        viewer.keepInBackground({path, path, path}, atOnce);
    }
};

int open(QApplication &app, const QString &name)
{
    const qsizetype megabytes = name.section(u'-', 1).toLongLong();
    const bool oneLine = name.startsWith(QStringLiteral("line-"));
    const bool mixed = name.startsWith(QStringLiteral("mixed-"));
    QByteArray text = linesOf(megabytes << 20);
    if (oneLine)
        text.replace('\n', ' ');
    if (mixed)
        mixBreaks(text);
    writeList(text);
    const qsizetype size = text.size();
    text.clear();
    text.squeeze();

    Windows windows;
    TForm1 &form = windows.form;
    TForm2 &viewer = windows.viewer;
    form.show();
    app.processEvents();
    const double before = peakMegabytes();

    StallWatch watch;
    QElapsedTimer timer;
    timer.start();
    form.findChild<QPushButton *>(QStringLiteral("Button4"))->click();
    while (viewer.isLoading())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    auto *memo = viewer.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    memo->repaint();
    app.processEvents();
    const qint64 shown = timer.nsecsElapsed();
    const qint64 longest = watch.stop();
    if (memo->document()->characterCount() < size / 2) {
        std::printf("  %s: not shown\n", qPrintable(name));
        return 1;
    }
    std::printf("  %-30s shown after %8.1f ms; longest stall %7.1f ms; peak memory %6.0f MB "
                "(%3.0f MB before)\n",
                qPrintable(oneLine ? QStringLiteral("%1 MB as one single line").arg(megabytes)
                           : mixed ? QStringLiteral("%1 MB, mixed breaks").arg(megabytes)
                                   : QStringLiteral("%1 MB of 80-column lines").arg(megabytes)),
                shown / 1e6, longest / 1e6, peakMegabytes(), before);

    // An edit, then "Salvar".
    QTextCursor cursor(memo->document());
    cursor.insertText(QStringLiteral("editado: "));
    // Settled first: what a showing frees after it is none of the save's.
    for (int i = 0; i < 20; ++i)
        app.processEvents();
    const double inUse = statusMegabytes("VmRSS");
    resetPeak();
    StallWatch saveWatch;
    timer.restart();
    viewer.findChild<QPushButton *>(QStringLiteral("Button1"))->click();
    while (memo->document()->isModified())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 saved = timer.nsecsElapsed();
    const qint64 longestSaving = saveWatch.stop();
    // The line edited in a file of mixed breaks may take another break.
    if (std::abs(QFileInfo(QStringLiteral("list.txt")).size() - (size + 9)) > (mixed ? 1 : 0)) {
        std::printf("  %s: not saved\n", qPrintable(name));
        return 1;
    }
    const double savePeak = statusMegabytes("VmHWM");
    std::printf("  %-30s saved after %8.1f ms; longest stall %7.1f ms; peak memory %6.0f MB\n", "",
                saved / 1e6, longestSaving / 1e6, peakMegabytes());
    std::printf("  %-30s the save: %6.0f MB in use before it, peak while saving %6.0f MB (%+5.0f MB, "
                "%.2f times the file)\n",
                "", inUse, savePeak, savePeak - inUse, (savePeak - inUse) / (size / 1048576.0));

    // Edited again, the edits' copy written in the background: how long the
    // window is held up while the text is taken out of the memo. Kept as the
    // program keeps them, in folders of the benchmark's own, written as soon
    // as they are edited; undone after, so that the close asks nothing.
    const QTemporaryDir places;
    {
        const std::string placesPath = QDir(places.path()).absolutePath().toStdString();
        files::KeepTiming keepAtOnce;
        keepAtOnce.quiet = keepAtOnce.longest = std::chrono::milliseconds(0);
        viewer.keepInBackground({placesPath, placesPath, placesPath}, keepAtOnce);
        cursor.insertText(QStringLiteral("de novo: "));
        StallWatch keepWatch;
        QElapsedTimer keeping;
        keeping.start();
        const QDir folder(places.path());
        const auto kept = [&folder] {
            for (const QString &name : folder.entryList(QDir::Files)) {
                QFile copy(folder.filePath(name));
                if (copy.open(QIODevice::ReadOnly) && copy.read(18) == "editado: de novo: ")
                    return true;
            }
            return false;
        };
        while (!kept() && !keeping.hasExpired(120000))
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        std::printf("  %-30s kept in the background after %8.1f ms; longest stall %7.1f ms\n", "",
                    keeping.nsecsElapsed() / 1e6, keepWatch.stop() / 1e6);
        memo->document()->undo();
    }

    // Closing the viewer with the text in it.
    StallWatch closeWatch;
    viewer.close();
    for (QElapsedTimer settling; !settling.isValid() || settling.elapsed() < 500;) {
        if (!settling.isValid())
            settling.start();
        app.processEvents();
    }
    std::printf("  %-30s closed: longest stall %7.1f ms\n", "", closeWatch.stop() / 1e6);
    return 0;
}

// Everything copied, then pasted back over itself, as Ctrl+A, Ctrl+C,
// Ctrl+V: how long each holds the window up; then saved.
int copyAndPaste(QApplication &app, const QString &name)
{
    const qsizetype megabytes = name.section(u'-', -1).toLongLong();
    const bool oneLine = name.startsWith(QStringLiteral("paste-line-"));
    QByteArray text = linesOf(megabytes << 20);
    if (oneLine)
        text.replace('\n', ' ');
    writeList(text);
    Windows windows;
    TForm1 &form = windows.form;
    TForm2 &viewer = windows.viewer;
    const QTemporaryDir places;
    windows.keepAtOnce(places);
    form.show();
    form.findChild<QPushButton *>(QStringLiteral("Button4"))->click();
    while (viewer.isLoading())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    auto *memo = viewer.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    const auto press = [&](QKeySequence::StandardKey key) {
        const QKeyCombination combination = QKeySequence::keyBindings(key).constFirst()[0];
        QKeyEvent event(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        QElapsedTimer timer;
        timer.start();
        QApplication::sendEvent(memo, &event);
        app.processEvents();
        return timer.nsecsElapsed() / 1e6;
    };
    press(QKeySequence::SelectAll);
    const double copied = press(QKeySequence::Copy);
    const double pasted = press(QKeySequence::Paste);
    viewer.findChild<QPushButton *>(QStringLiteral("Button1"))->click();
    while (memo->document()->isModified())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    QFile file(QStringLiteral("list.txt"));
    file.open(QIODevice::ReadOnly);
    const bool same = file.readAll() == text;
    std::printf("  %-30s copied in %8.1f ms; pasted in %8.1f ms; saved %s; peak memory %6.0f MB\n",
                qPrintable(oneLine ? QStringLiteral("%1 MB as one single line").arg(megabytes)
                                   : QStringLiteral("%1 MB of 80-column lines").arg(megabytes)),
                copied, pasted, same ? "unchanged" : "CHANGED", peakMegabytes());
    return 0;
}

// Keys pressed in a long line where two of its pieces meet, each as a user
// presses it: how long from the key to the memo painted again.
int pressKeys(QApplication &app, const QString &name)
{
    const qsizetype megabytes = name.section(u'-', -1).toLongLong();
    const bool words = name.startsWith(QStringLiteral("keys-words-"));
    QByteArray text = words ? linesOf(megabytes << 20) : QByteArray(megabytes << 20, 'x');
    text.replace('\n', ' ');
    writeList(text);
    Windows windows;
    TForm1 &form = windows.form;
    TForm2 &viewer = windows.viewer;
    form.show();
    form.findChild<QPushButton *>(QStringLiteral("Button4"))->click();
    while (viewer.isLoading())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    auto *memo = viewer.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    const auto press = [&](Qt::Key key, const QString &typed) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QElapsedTimer timer;
        timer.start();
        QApplication::sendEvent(memo, &event);
        memo->viewport()->repaint();
        app.processEvents();
        return timer.nsecsElapsed() / 1e6;
    };
    // Where the middle piece of the line begins.
    QTextCursor cursor(memo->document()->findBlockByNumber(memo->document()->blockCount() / 2));
    memo->setTextCursor(cursor);
    memo->viewport()->repaint();
    app.processEvents();
    std::vector<double> times;
    for (int i = 0; i < 40; ++i)
        times.push_back(press(Qt::Key_A, QStringLiteral("a")));
    for (int i = 0; i < 20; ++i)
        times.push_back(press(Qt::Key_Backspace, QString()));
    std::sort(times.begin(), times.end());
    std::printf("  %-30s a key where pieces meet: median %6.2f ms, slowest %6.2f ms (%zu keys)\n",
                qPrintable(words ? QStringLiteral("%1 MB line of words").arg(megabytes)
                                 : QStringLiteral("%1 MB line without blanks").arg(megabytes)),
                times[times.size() / 2], times.back(), times.size());
    return 0;
}

// Closing the viewer while the file is still being read: how long the
// reading goes on beside the closed window, which is how long the program
// would take to end.
int closeWhileLoading(QApplication &app, const QString &name)
{
    const qsizetype megabytes = name.section(u'-', 1, 1).toLongLong();
    writeList(linesOf(megabytes << 20));
    Windows windows;
    TForm1 &form = windows.form;
    TForm2 &viewer = windows.viewer;
    const QTemporaryDir places;
    windows.keepAtOnce(places);
    form.show();
    form.findChild<QPushButton *>(QStringLiteral("Button4"))->click();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300)
        app.processEvents();
    if (!viewer.isLoading()) {
        std::printf("  %s: the file was read before the close\n", qPrintable(name));
        return 1;
    }
    StallWatch watch;
    timer.restart();
    viewer.close();
    const qint64 stall = watch.stop();
    filework::waitForDone(QDeadlineTimer::Forever);
    std::printf("  %-30s closed while reading: longest stall %7.1f ms; reading went on %8.1f ms\n",
                qPrintable(QStringLiteral("%1 MB of 80-column lines").arg(megabytes)), stall / 1e6,
                timer.nsecsElapsed() / 1e6);
    return 0;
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
    if (argc > 1) {
        const QString name = QString::fromLatin1(argv[1]);
        if (name.startsWith(QStringLiteral("paste-")))
            return copyAndPaste(app, name);
        if (name.startsWith(QStringLiteral("keys-")))
            return pressKeys(app, name);
        return name.endsWith(QStringLiteral("-close")) ? closeWhileLoading(app, name) : open(app, name);
    }

    std::printf("opening and saving a large file in the viewer: until shown or saved, the "
                "longest the window stops answering meanwhile, and peak memory\n");
    std::fflush(stdout);
    runEachCase({"line-1", "lines-100", "mixed-100", "lines-100-close"});
    std::printf("copying and pasting everything in the viewer (Ctrl+A, Ctrl+C, Ctrl+V): how long each "
                "holds the window up, and whether the saved file is unchanged\n");
    std::fflush(stdout);
    runEachCase({"paste-line-1", "paste-lines-10"});
    std::printf("keys pressed where two pieces of a long line meet, each until the memo is painted again\n");
    std::fflush(stdout);
    runEachCase({"keys-words-1", "keys-x-1"});
    return 0;
}
