// The relay file as an unlucky user, or another user who may write the
// folder, leaves it: a link, a FIFO, a folder, a file or folder the user may
// not write; met at start-up, at a page exit, on a timer tick and on
// "Recente". Runs as an ordinary user, since root may write anything.
#include "Unit1.h"
#include "filework.h"
#include "launch.h"
#include "ordinaryuser.h"
#include "qtsupport.h"
#include "testmain.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace qtsupport;

namespace {

// Read while the program may still read the fixtures' folder.
QByteArray fixtureScript;

enum class State { SymlinkToAFile, DanglingSymlink, HardLink, Fifo, Folder, NoPermission, ReadOnlyFolder };

} // namespace

Q_DECLARE_METATYPE(State)

class RelayTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkingFolder> folder;

    QString relay() const { return folder->file(QStringLiteral("output.txt")); }
    QString notes() const { return folder->file(QStringLiteral("elsewhere/notes")); }

    void make(State state)
    {
        const QByteArray path = QFile::encodeName(relay());
        switch (state) {
        case State::SymlinkToAFile:
            QVERIFY(QFile::link(notes(), relay()));
            break;
        case State::DanglingSymlink:
            QVERIFY(QFile::link(folder->file(QStringLiteral("elsewhere/missing")), relay()));
            break;
        case State::HardLink:
            QCOMPARE(::link(QFile::encodeName(notes()).constData(), path.constData()), 0);
            break;
        case State::Fifo:
            QCOMPARE(::mkfifo(path.constData(), 0644), 0);
            break;
        case State::Folder:
            QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("output.txt")));
            break;
        case State::NoPermission:
            writeBytes(relay(), "someone else's\n");
            QCOMPARE(::chmod(path.constData(), 0), 0);
            break;
        case State::ReadOnlyFolder:
            QCOMPARE(::chmod(QFile::encodeName(folder->path()).constData(), 0555), 0);
            break;
        }
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<WorkingFolder>();
        QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("elsewhere")));
        writeBytes(notes(), "my notes\n");
        writeBytes(folder->file(QStringLiteral("script.pl")), fixtureScript);
        qputenv("TORVANE_FIXTURE_ARGS", QFile::encodeName(folder->file(QStringLiteral("args"))));
    }

    void cleanup()
    {
        ::chmod(QFile::encodeName(folder->path()).constData(), 0755);
        folder.reset();
    }

    void oddStates_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("reason");
        const std::pair<const char *, std::pair<State, const char *>> states[] = {
            {"symlink to a file", {State::SymlinkToAFile, "É um link simbólico"}},
            {"dangling symlink", {State::DanglingSymlink, "É um link simbólico"}},
            {"hard link to a file", {State::HardLink, "Tem outros links físicos"}},
            {"FIFO", {State::Fifo, "Não é um arquivo comum"}},
            {"folder", {State::Folder, "Is a directory"}},
            {"no permission", {State::NoPermission, "Permission denied"}},
            {"read-only folder", {State::ReadOnlyFolder, "Permission denied"}},
        };
        for (const auto &[name, state] : states)
            for (const char *moment : {"start-up", "page exit", "timer tick", "Recente"})
                QTest::addRow("%s at %s", name, moment)
                    << state.first << QString::fromLatin1(moment) << QString::fromUtf8(state.second);
    }

    // Each case answers at once (the test's watchdog would otherwise end
    // it), says what is wrong where a save or a listing fails, never reads
    // the odd thing on a tick, starts nothing it cannot serve, and leaves
    // whatever a link points at as it was.
    void oddStates()
    {
        QFETCH(State, state);
        QFETCH(QString, moment);
        QFETCH(QString, reason);
        make(state);
        const QFileInfo made(relay());
        const QString cannotCreate = QStringLiteral("Cannot create file \"%1\". %2").arg(relay(), reason);

        MessageBoxCatcher catcher;
        TForm1 form;
        QTRY_COMPARE(catcher.texts(), QStringList{cannotCreate + u'.'});
        catcher.boxes.clear();
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto *pages = form.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
        QTabBar *tabs = pages->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(3).center());
        auto *memo = control<QPlainTextEdit>(&form, "Memo2");

        if (moment == "page exit") {
            control<QLineEdit>(&form, "Edit5")->setFocus(Qt::MouseFocusReason);
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
            QTRY_COMPARE(catcher.texts(), QStringList{cannotCreate + u'.'});
        } else if (moment == "timer tick") {
            memo->setPlainText(QStringLiteral("kept"));
            QMetaObject::invokeMethod(&form, "Timer1Timer");
            const auto *mirror = form.findChild<RelayMirror *>(QStringLiteral("RelayMirror"));
            QTRY_VERIFY(!mirror->isLoading());
            QCOMPARE(memo->toPlainText(), QStringLiteral("kept"));
            QCOMPARE(catcher.boxes.size(), 0u);
        } else if (moment == "Recente") {
            QTest::mouseClick(control<QPushButton>(&form, "Button7"), Qt::LeftButton);
            QTRY_VERIFY(relayIdle(&form));
            QCOMPARE(catcher.boxes.size(), 1u);
            QVERIFY2(catcher.boxes.front().text.startsWith(
                         QStringLiteral("A saída da listagem não pode ser gravada")),
                     qPrintable(catcher.boxes.front().text));
            QVERIFY(catcher.boxes.front().text.endsWith(cannotCreate + u'.'));
            // The launch refuses before anything is started.
            QVERIFY(!QFile::exists(folder->file(QStringLiteral("args"))));
        }
        form.close();
        // The removal at close is done beside the window, and waited for
        // only as long as the program's end waits.
        QVERIFY(filework::waitForDone(QDeadlineTimer(20000)));
        QCOMPARE(readBytes(notes()), QByteArray("my notes\n"));
        QVERIFY(!QFile::exists(folder->file(QStringLiteral("elsewhere/missing"))));
        // Closing deletes only a relay file the program could have used.
        const QFileInfo left(relay());
        QCOMPARE(left.exists() || left.isSymLink(), made.exists() || made.isSymLink());
        QCOMPARE(left.isSymLink(), made.isSymLink());
        QCOMPARE(left.isDir(), made.isDir());
    }

    // A working directory deleted while the program runs is named in full
    // in what the user is told, not as ".".
    void deletedWorkingDirectoryIsNamedInFull()
    {
        const QString gone = folder->file(QStringLiteral("gone"));
        QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("gone")));
        const InFolder inside(gone);
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTRY_VERIFY(relayIdle(&form));
        QVERIFY(QFile::remove(gone + QStringLiteral("/output.txt")));
        QVERIFY(QDir(folder->path()).rmdir(QStringLiteral("gone")));

        MessageBoxCatcher catcher;
        QTabBar *tabs = form.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(3).center());
        control<QLineEdit>(&form, "Edit5")->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QTRY_COMPARE(catcher.boxes.size(), 1u);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(3).center());
        QTest::mouseClick(control<QPushButton>(&form, "Button7"), Qt::LeftButton);
        QTRY_COMPARE(catcher.boxes.size(), 2u);
        QCOMPARE(catcher.boxes[0].text,
                 QStringLiteral("Cannot create file \"%1/output.txt\". No such file or directory.")
                     .arg(gone));
        QVERIFY2(catcher.boxes[1].text.contains(u'\n' + gone + u'\n'), qPrintable(catcher.boxes[1].text));
    }
};

int main(int argc, char *argv[])
{
    QFile script(QStringLiteral(TORVANE_FIXTURES "/script.pl"));
    if (!script.open(QIODevice::ReadOnly))
        qFatal("cannot read the fixture script");
    fixtureScript = script.readAll();
    return ordinaryuser::runProgram([&] {
        // Root's home is closed to the ordinary user.
        qputenv("HOME", "/nonexistent");
        QApplication app(argc, argv);
        int status = 0;
        {
            RelayTest test;
            status = QTest::qExec(&test, argc, argv);
        }
        return testmain::afterTests(status);
    });
}

#include "tst_relay.moc"
