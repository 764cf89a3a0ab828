// The windows with the real launch. On Linux perl runs the fixture script
// and downloads go through a terminal emulator (a recording stand-in placed
// first on the search path); on Windows the shell starts cmd.exe, which
// runs a stand-in perl.exe. Listings come back through the relay file.
#include "Unit1.h"
#include "qtsupport.h"
#include "testmain.h"
#include "testplatform.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using namespace qtsupport;
using namespace testplatform;

namespace {

const QString kListing = QStringLiteral(
    "listing line 1 of 3\nlisting line 2 of 3\nlisting line 3 of 3\nend of listing\n");

// How long a real interpreter may take to start and write: seconds under
// Wine on a busy machine, where cmd.exe and perl start for each command.
constexpr int kProcessDeadline = 30000;



QStringList recordedArgs(const QString &record)
{
    QStringList args;
    for (const QByteArray &line : readBytes(record).split('\n'))
        if (!line.isEmpty() || !args.isEmpty())
            args << QString::fromUtf8(QByteArray::fromHex(line));
    if (!args.isEmpty() && args.back().isEmpty())
        args.removeLast();
    return args;
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkingFolder> folder;
    std::unique_ptr<QTemporaryDir> bin;
    std::unique_ptr<ScopedEnv> record;
    std::unique_ptr<ScopedEnv> path;
    std::unique_ptr<TForm1> form;

    QString file(const char *name) const { return folder->file(QString::fromLatin1(name)); }
    template <typename T>
    T *get(const char *name) { return control<T>(form.get(), name); }
    void click(const char *button) { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    void clickTab(int index)
    {
        QTabBar *tabs = get<QTabWidget>("PageControl1")->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<WorkingFolder>();
        bin = std::make_unique<QTemporaryDir>();
        installStandIns(folder->path(), bin->path());
        record = std::make_unique<ScopedEnv>("TORVANE_FIXTURE_ARGS",
                                             QFile::encodeName(native(file("args"))));
        path = std::make_unique<ScopedEnv>(
            "PATH", QFile::encodeName(native(bin->path()) + QDir::listSeparator()) + qgetenv("PATH"));

        form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // The relay file emptied, as start-up asks.
        QTRY_VERIFY(relayIdle(form.get()));
    }

    void cleanup()
    {
        form.reset();
        path.reset();
        bin.reset();
        record.reset();
        folder.reset();
    }

    void listingAppearsInTheMemoOfThePageOnTop()
    {
        clickTab(3);
        get<QLineEdit>("Edit5")->setText(QStringLiteral("2"));
        click("Button7");
        QTRY_COMPARE_WITH_TIMEOUT(get<QPlainTextEdit>("Memo2")->toPlainText(), kListing, kProcessDeadline);
        QCOMPARE(recordedArgs(file("args")), QStringList({"script.pl", "--new", "--page", "2"}));
    }

    void infoWithHostileAddressReachesTheScriptLiterally()
    {
        clickTab(7);
        const QString address = QStringLiteral("http://v/1\" & touch pwned; $(id) `id` > x");
        get<QLineEdit>("Edit11")->setText(address);
        click("Button11");
        QTRY_COMPARE_WITH_TIMEOUT(get<QPlainTextEdit>("Memo7")->toPlainText(), kListing, kProcessDeadline);
        QCOMPARE(recordedArgs(file("args")), QStringList({"script.pl", "--url", address, "--info"}));
        QVERIFY(!QFile::exists(file("pwned")));
        QVERIFY(!QFile::exists(file("x")));
    }

    void slowListingStillWritingWhenThePageIsLeft()
    {
        const ScopedEnv hold("TORVANE_FIXTURE_HOLD", QFile::encodeName(file("release")));
        clickTab(3);
        click("Button7"); // the button takes the focus: it is inside the page
        QTRY_COMPARE_WITH_TIMEOUT(readBytes(file("output.txt")), saved("listing line 1 of 3\n"),
                                  kProcessDeadline);

        MessageBoxCatcher catcher;
        clickTab(4);
        QTRY_COMPARE(catcher.boxes.size(), 1u);
        QCOMPARE(catcher.boxes.front().text,
                 QStringLiteral("Cannot create file \"%1\". %2.")
                     .arg(native(file("output.txt")), reasonFor(Failure::InUse)));
        QCOMPARE(readBytes(file("output.txt")), saved("listing line 1 of 3\n"));

        writeBytes(file("release"), "");
        QTRY_COMPARE_WITH_TIMEOUT(get<QPlainTextEdit>("Memo3")->toPlainText(), kListing, kProcessDeadline);
        QVERIFY(!readBytes(file("output.txt")).contains('\0'));
    }

    // The pids a held listing's script wrote: its own, its child's, and on
    // Windows cmd.exe's. The file is written whole, but on Windows the
    // rename that puts it in place may keep it from being opened for a
    // moment, so it is read until it reads.
    QList<qint64> listingPids(const QString &pidsFile)
    {
        QList<qint64> pids;
        const bool read = QTest::qWaitFor(
            [&] {
                pids.clear();
                for (const QByteArray &line : readBytes(pidsFile).split('\n'))
                    if (!line.trimmed().isEmpty())
                        pids << line.trimmed().toLongLong();
                return pids.size() >= 2;
            },
            kProcessDeadline);
        return read ? pids : QList<qint64>();
    }

    // Closing the window ends the listing it started, with what the script
    // started, and deletes its output.
    void closingEndsTheListingAndDeletesItsOutput()
    {
        const ScopedEnv hold("TORVANE_FIXTURE_HOLD", QFile::encodeName(native(file("release"))));
        const ScopedEnv pids("TORVANE_FIXTURE_PIDS", QFile::encodeName(native(file("pids"))));
        clickTab(3);
        click("Button7");
        QTRY_COMPARE_WITH_TIMEOUT(readBytes(file("output.txt")), saved("listing line 1 of 3\n"),
                                  kProcessDeadline);
        const QList<qint64> listing = listingPids(file("pids"));
        QVERIFY(listing.size() >= 2);
        MessageBoxCatcher catcher;
        form->close();
        QTRY_VERIFY(!QFile::exists(file("output.txt")));
        for (const qint64 pid : listing)
            QVERIFY2(!isRunning(pid), qPrintable(QString::number(pid)));
        QCOMPARE(catcher.boxes.size(), 0u);
    }

    // Pressed again while the first still runs: the new listing is what
    // the user asked for, so the first is ended and the new one shows.
    void newListingSupersedesOneStillRunning()
    {
        QList<qint64> first;
        {
            const ScopedEnv hold("TORVANE_FIXTURE_HOLD", QFile::encodeName(native(file("release"))));
            const ScopedEnv pids("TORVANE_FIXTURE_PIDS", QFile::encodeName(native(file("pids"))));
            clickTab(3);
            click("Button7");
            first = listingPids(file("pids"));
        }
        QVERIFY(first.size() >= 2);
        get<QLineEdit>("Edit5")->setText(QStringLiteral("2"));
        MessageBoxCatcher catcher;
        click("Button7");
        QTRY_VERIFY_WITH_TIMEOUT(relayIdle(form.get()), kProcessDeadline);
        for (const qint64 pid : first)
            QVERIFY2(!isRunning(pid), qPrintable(QString::number(pid)));
        QTRY_COMPARE_WITH_TIMEOUT(get<QPlainTextEdit>("Memo2")->toPlainText(), kListing, kProcessDeadline);
        QCOMPARE(recordedArgs(file("args")), QStringList({"script.pl", "--new", "--page", "2"}));
        QCOMPARE(catcher.boxes.size(), 0u);
    }

    // A relay file that someone else writes is not the window's to end:
    // the listing is refused with the reason, and nothing starts.
    void listingWhileSomeoneElseWritesTheRelayIsRefused()
    {
        writeBytes(file("output.txt"), "someone else's\n");
        const RunningListing someoneElse(file("output.txt"));
        clickTab(3);
        MessageBoxCatcher catcher;
        click("Button7");
        QTRY_VERIFY_WITH_TIMEOUT(relayIdle(form.get()), kProcessDeadline);
        QCOMPARE(catcher.boxes.size(), 1u);
        QCOMPARE(catcher.boxes.front().text,
                 QStringLiteral("A saída da listagem não pode ser gravada; o comando não foi iniciado.\n"
                                "Cannot create file \"%1\". %2.")
                     .arg(native(file("output.txt")), reasonFor(Failure::InUse)));
        QVERIFY(!QFile::exists(file("args")));
        QCOMPARE(readBytes(file("output.txt")), QByteArray("someone else's\n"));
    }

    // In a working folder named as many users' are, a listing and a download
    // with accented values: the script receives every value letter for
    // letter, in what the system passes arguments in (UTF-8 on Linux, the
    // ANSI code page perl reads on Windows), and the listing comes back.
    void accentedFolderAndValuesReachTheScript()
    {
        const QString accented = folder->file(QStringLiteral("Vídeos do João"));
        QVERIFY(QDir().mkpath(accented));
        QVERIFY(QFile::rename(file("script.pl"), accented + QStringLiteral("/script.pl")));
        const InFolder in(accented);
        const auto recorded = [&] {
            QStringList args;
            for (const QByteArray &line : readBytes(file("args")).split('\n'))
                if (!line.isEmpty())
                    args << QString::fromLocal8Bit(QByteArray::fromHex(line));
            return args;
        };

        clickTab(6);
        get<QLineEdit>("Edit9")->setText(QStringLiteral("Ação e Aventura"));
        click("Button10");
        QTRY_COMPARE_WITH_TIMEOUT(get<QPlainTextEdit>("Memo6")->toPlainText(), kListing, kProcessDeadline);
        QCOMPARE(recorded(), QStringList({"script.pl", "--list", "Ação e Aventura", "--page", "1"}));
        QCOMPARE(readBytes(accented + QStringLiteral("/output.txt")), saved(kListing.toUtf8()));

        QVERIFY(QFile::remove(file("args")));
        clickTab(1);
        get<QLineEdit>("Edit1")->setText(QStringLiteral("http://v/episódio"));
        get<QCheckBox>("CheckBox1")->setChecked(true);
        click("Button2");
        click("Button1");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file("args")), kProcessDeadline);
        QCOMPARE(recorded(), QStringList({"script.pl", "--url", "http://v/episódio", "--down", "--directory",
                                          native(accented)}));
    }

    void downloadRunsInATerminal()
    {
        clickTab(1);
        get<QLineEdit>("Edit1")->setText(QStringLiteral("http://v/a b"));
        click("Button1");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file("args")), kProcessDeadline);
        QCOMPARE(recordedArgs(file("args")),
                 QStringList({"script.pl", "--url", "http://v/a b", "--down"}));
        QVERIFY(ranInAConsole(folder->path()));
        QCOMPARE(readBytes(file("output.txt")), QByteArray());
    }

    void categoryDownloadRunsInATerminalAndWritesItsStatus()
    {
        clickTab(6);
        get<QLineEdit>("Edit9")->setText(QStringLiteral("Slice of Life"));
        click("Button12");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file("args")), kProcessDeadline);
        QCOMPARE(recordedArgs(file("args")),
                 QStringList({"script.pl", "--list", "Slice of Life", "--page", "1", "--down"}));
        QTRY_VERIFY_WITH_TIMEOUT(relayIdle(form.get()), kProcessDeadline);
        QCOMPARE(readBytes(file("output.txt")), saved("Baixando categoria\n"));
        QTRY_COMPARE_WITH_TIMEOUT(get<QPlainTextEdit>("Memo6")->toPlainText(),
                                  QStringLiteral("Baixando categoria\n"), 5000);
    }

    void missingScriptIsReportedAndNothingStarts()
    {
        QVERIFY(QFile::remove(file("script.pl")));
        clickTab(3);
        MessageBoxCatcher catcher;
        click("Button7");
        QTRY_VERIFY_WITH_TIMEOUT(relayIdle(form.get()), kProcessDeadline);
        QCOMPARE(catcher.boxes.size(), 1u);
        QVERIFY(catcher.boxes.front().text.contains(native(folder->path())));
        QVERIFY(catcher.boxes.front().text.contains(QStringLiteral("script.pl")));
        QVERIFY(!QFile::exists(file("args")));
    }
};

TORVANE_TEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
