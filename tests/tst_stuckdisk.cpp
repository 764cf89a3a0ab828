// A disk that stops answering, as a network or FUSE mount may: the
// viewer's loads and saves never hold the windows up, and a close that
// would wait on such a save says so and lets the user choose.
#include "Unit1.h"
#include "Unit2.h"
#include "designmetrics.h"
#include "filework.h"
#include "launch.h"
#include "memotext.h"
#include "qtsupport.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>

#include <atomic>
#include <csignal>
#include <sys/stat.h>

using namespace qtsupport;

namespace {

// A FUSE file system over a folder, run in the foreground so that its
// process can be stopped, which stops every call on the mount until it is
// resumed. Resumed and unmounted when it goes.
class FuseMount {
public:
    FuseMount(const QString &folder, const QString &at) : m_at(at)
    {
        QDir().mkpath(at);
        m_daemon.start(QStringLiteral("bindfs"), {QStringLiteral("-f"), QStringLiteral("--no-allow-other"),
                                                  folder, at});
        if (!m_daemon.waitForStarted(5000))
            return;
        m_mounted = QTest::qWaitFor([this] { return deviceOf(m_at) != deviceOf(m_at + QStringLiteral("/..")); },
                                    10000);
    }
    ~FuseMount()
    {
        resume();
        QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_at});
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
    }
    FuseMount(const FuseMount &) = delete;
    FuseMount &operator=(const FuseMount &) = delete;

    bool mounted() const { return m_mounted; }
    void stop() { ::kill(pid_t(m_daemon.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_daemon.processId()), SIGCONT); }

private:
    static dev_t deviceOf(const QString &path)
    {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : 0;
    }

    QString m_at;
    QProcess m_daemon;
    bool m_mounted = false;
};

} // namespace

class StuckDiskTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkingFolder> folder;
    std::unique_ptr<FuseMount> disk;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm2> viewer;
    // The user's home, where the edits of a save given up go.
    std::unique_ptr<ScopedEnv> home;

    QPlainTextEdit *memo() { return control<QPlainTextEdit>(viewer.get(), "Memo1"); }
    QPushButton *salvar() { return control<QPushButton>(viewer.get(), "Button1"); }
    QString onDisk() const { return folder->file(QStringLiteral("disk/list.txt")); }
    QString backing() const { return folder->file(QStringLiteral("backing/list.txt")); }
    QString copyAtHome() const { return folder->file(QStringLiteral("home/list (recuperado).txt")); }

    // Whether the windows answer: a timer set now fires.
    static bool answering()
    {
        bool fired = false;
        QTimer::singleShot(0, qApp, [&fired] { fired = true; });
        return QTest::qWaitFor([&fired] { return fired; }, 5000);
    }

    // Starts a save of edited text to the file on the disk, which then
    // stops answering: the save waits on it.
    void startAStuckSave()
    {
        QTest::mouseClick(control<QPushButton>(form.get(), "Button4"), Qt::LeftButton);
        QTRY_VERIFY(viewer->isVisible() && !viewer->isLoading());
        QTextCursor cursor(memo()->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("mine"));
        disk->stop();
        QTest::mouseClick(salvar(), Qt::LeftButton);
        QVERIFY(viewer->isSaving());
    }

    QString waitQuestion() const
    {
        return QStringLiteral("O texto ainda está sendo salvo em \"%1\": o disco está demorando a responder. "
                              "Deseja continuar esperando?\n\nSe não, as alterações que não foram salvas são "
                              "guardadas numa cópia na sua pasta pessoal (ou na pasta temporária), e o texto "
                              "anterior do arquivo fica nele ou numa cópia de segurança.")
            .arg(onDisk());
    }
    QString keptBox() const
    {
        return QStringLiteral("O texto não foi salvo em \"%1\", que não responde. As alterações foram "
                              "guardadas em \"%2\".")
            .arg(onDisk(), copyAtHome());
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<WorkingFolder>();
        QDir().mkpath(folder->file(QStringLiteral("backing")));
        QDir().mkpath(folder->file(QStringLiteral("home")));
        home = std::make_unique<ScopedEnv>("HOME", QFile::encodeName(folder->file(QStringLiteral("home"))));
        writeBytes(backing(), "the list\n");
        disk = std::make_unique<FuseMount>(folder->file(QStringLiteral("backing")),
                                           folder->file(QStringLiteral("disk")));
        if (!disk->mounted())
            QSKIP("cannot mount a FUSE file system here (bindfs)");
        form = std::make_unique<TForm1>();
        viewer = std::make_unique<TForm2>(form->fileNameField(), designmetrics::scaleOf(form.get()));
        form->setViewer(viewer.get());
        form->fileNameField()->setText(onDisk());
        form->show();
    }

    void cleanup()
    {
        if (disk)
            disk->resume();
        // Whatever still reads or writes on the mount finishes before it goes.
        filework::waitForDone(QDeadlineTimer::Forever);
        viewer.reset();
        form.reset();
        disk.reset();
        home.reset();
        folder.reset();
    }

    // Opening a file on a disk that does not answer: the window appears
    // all the same, read-only until the text is in.
    void viewWaitsForNothing()
    {
        disk->stop();
        QTest::mouseClick(control<QPushButton>(form.get(), "Button4"), Qt::LeftButton);
        QVERIFY(answering());
        QTRY_VERIFY(viewer->isVisible());
        QVERIFY(memo()->isReadOnly());
        QVERIFY(!salvar()->isEnabled());
        QVERIFY(viewer->isLoading());
        QVERIFY(!memo()->document()->isModified());

        disk->resume();
        QTRY_COMPARE(memotext::textOf(memo()), QStringLiteral("the list\n"));
        QVERIFY(!memo()->isReadOnly());
        QVERIFY(salvar()->isEnabled());
    }

    // A close while the save cannot finish: after a while the user is told
    // that the disk does not answer, and may wait or not. Either way the
    // windows go on answering, and closing the main window asks once. Not
    // waiting, the edits are kept in a copy at home, and the viewer's own
    // close says where.
    void closeWhileTheSaveWaits_data()
    {
        QTest::addColumn<QString>("closing"); // "viewer", "main window", "viewer, then main window"
        QTest::addColumn<QString>("answer");  // to "continue waiting?"
        QTest::newRow("viewer, wait") << "viewer" << "Sim";
        QTest::newRow("viewer, do not wait") << "viewer" << "Não";
        QTest::newRow("main window, wait") << "main window" << "Sim";
        QTest::newRow("main window, do not wait") << "main window" << "Não";
        // Told once not to wait, the main window does not wait again.
        QTest::newRow("viewer, do not wait, then main window") << "viewer, then main window" << "Não";
    }

    void closeWhileTheSaveWaits()
    {
        QFETCH(QString, closing);
        QFETCH(QString, answer);
        QSignalSpy closed(form.get(), &TForm1::closed);
        MessageBoxCatcher catcher;
        catcher.clicks << answer;
        startAStuckSave();
        if (closing == "main window")
            form->close();
        else
            viewer->close();
        QVERIFY(answering());
        QTRY_VERIFY_WITH_TIMEOUT(!catcher.boxes.empty() && catcher.clicks.isEmpty(), 20000);
        QCOMPARE(catcher.texts().front(), waitQuestion());
        // Not waiting: gone at once, with the disk still stopped. Waiting:
        // still there until the disk answers.
        if (closing == "main window")
            QCOMPARE(closed.count() == 1 || QTest::qWaitFor([&] { return closed.count() == 1; }, 1000),
                     answer == "Não");
        else
            QTRY_COMPARE(!viewer->isVisible(), answer == "Não");
        if (closing == "viewer, then main window") {
            QVERIFY(form->close());
            QCOMPARE(closed.count(), 1);
        }
        QVERIFY(answering());
        disk->resume();
        if (closing == "main window")
            QTRY_COMPARE(closed.count(), 1);
        else
            QTRY_VERIFY(!viewer->isVisible());
        QTRY_VERIFY(!viewer->isSaving());
        filework::waitForDone(QDeadlineTimer::Forever);
        // Waited for, the text is written; not, it was dropped before the
        // disk let the save write anything, and the edits are in the copy.
        QCOMPARE(readBytes(backing()), answer == "Sim" ? QByteArray("the list\nmine") : QByteArray("the list\n"));
        QCOMPARE(QFile::exists(copyAtHome()), answer == "Não");
        if (answer == "Não")
            QCOMPARE(readBytes(copyAtHome()), QByteArray("the list\nmine"));
        QStringList told{waitQuestion()};
        if (answer == "Não" && closing != "main window")
            told << keptBox();
        QTRY_COMPARE(catcher.texts(), told);
    }

    // The close the user met on a stopped disk: unsaved edits, "Sim" to
    // saving them, the disk stops; "Sim" to waiting, then the main window
    // closed again is answered at once, and "Não" ends the program with
    // the edits in a copy at home, the file as it was.
    void closeAgainAndGiveUpTheSave()
    {
        QSignalSpy closed(form.get(), &TForm1::closed);
        MessageBoxCatcher catcher;
        catcher.clicks << QStringLiteral("Sim") << QStringLiteral("Sim") << QStringLiteral("Não");
        QElapsedTimer sinceNo;
        catcher.whileOpen = [&](QMessageBox *) {
            if (catcher.clicks.size() == 1)
                sinceNo.start();
        };
        QTest::mouseClick(control<QPushButton>(form.get(), "Button4"), Qt::LeftButton);
        QTRY_VERIFY(viewer->isVisible() && !viewer->isLoading());
        QTextCursor cursor(memo()->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("mine"));
        disk->stop();
        QVERIFY(!form->close());
        QTRY_VERIFY_WITH_TIMEOUT(catcher.clicks.size() == 1, 20000);
        QVERIFY(answering());
        QCOMPARE(closed.count(), 0);
        // Closed again: asked again at once, not ignored.
        QVERIFY(!form->close());
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 10000);
        qInfo("the program closed %lld ms after \"Não\"", sinceNo.elapsed());
        // The write given up still waits on the stopped disk: the program's
        // end waits for it no longer.
        QVERIFY(filework::waitForDone(QDeadlineTimer(2000)));
        QCOMPARE(catcher.texts(), (QStringList{QStringLiteral("O texto foi alterado. Deseja salvar as alterações em "
                                                              "\"%1\"?")
                                                   .arg(onDisk()),
                                               waitQuestion(), waitQuestion()}));
        QCOMPARE(readBytes(copyAtHome()), QByteArray("the list\nmine"));
        disk->resume();
        filework::waitForDone(QDeadlineTimer::Forever);
        QCOMPARE(readBytes(backing()), QByteArray("the list\n"));
    }

    // The question about waiting goes by itself once the disk answers and
    // the save ends, unanswered; the close the user asked for goes on.
    void questionGoesWhenTheSaveEnds_data()
    {
        QTest::addColumn<QString>("closing");
        QTest::newRow("viewer") << "viewer";
        QTest::newRow("main window") << "main window";
    }

    void questionGoesWhenTheSaveEnds()
    {
        QFETCH(QString, closing);
        QSignalSpy closed(form.get(), &TForm1::closed);
        startAStuckSave();
        if (closing == "main window")
            form->close();
        else
            viewer->close();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()), 20000);
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QCOMPARE(box->text(), waitQuestion());
        const QPointer<QMessageBox> question = box;
        disk->resume();
        QTRY_VERIFY(!question || !question->isVisible());
        if (closing == "main window")
            QTRY_COMPARE(closed.count(), 1);
        else
            QTRY_VERIFY(!viewer->isVisible());
        QCOMPARE(readBytes(backing()), QByteArray("the list\nmine"));
    }

    // Asked by the system to end while the save waits on the stopped disk:
    // the program ends without a question, after a bounded wait, and the
    // edits are kept in a copy where the user finds it, here the home
    // folder, since beside the file the disk does not answer. The file
    // itself keeps its text.
    void endWhileTheSaveWaitsKeepsTheEdits()
    {
        QSignalSpy closed(form.get(), &TForm1::closed);
        MessageBoxCatcher catcher;
        startAStuckSave();
        ::raise(SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 20000);
        QCOMPARE(catcher.boxes.size(), 0u);
        QCOMPARE(readBytes(copyAtHome()), QByteArray("the list\nmine"));
        disk->resume();
        filework::waitForDone(QDeadlineTimer::Forever);
        QCOMPARE(readBytes(backing()), QByteArray("the list\n"));
    }

    // A working folder that stops answering while a listing page is on
    // top: the relay timer's reads and a page exit's save wait on their
    // threads, and the window goes on answering at once.
    void stuckWorkingFolderCostsListingsOnly()
    {
        const InFolder inside(folder->file(QStringLiteral("disk")));
        TForm1 listing;
        listing.show();
        listing.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&listing));
        QTRY_VERIFY(relayIdle(&listing));
        QTabBar *tabs = listing.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(3).center());
        writeBytes(folder->file(QStringLiteral("backing/output.txt")), "a listing\n");
        QTRY_COMPARE(control<QPlainTextEdit>(&listing, "Memo2")->toPlainText(), QStringLiteral("a listing\n"));

        disk->stop();
        // Page exits and ticks ask the stopped folder for the file.
        control<QLineEdit>(&listing, "Edit5")->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(4).center());
        // Several ticks go by, and each time the window answers.
        QElapsedTimer watching;
        watching.start();
        while (watching.elapsed() < 2000)
            QVERIFY(answering());
        QVERIFY(!relayIdle(&listing));

        disk->resume();
        QTRY_VERIFY_WITH_TIMEOUT(relayIdle(&listing), 20000);
        QCOMPARE(readBytes(folder->file(QStringLiteral("backing/output.txt"))), QByteArray());
    }

    // "Recente" pressed while the working folder does not answer: the
    // launch (looking for the script, taking the relay file) waits beside
    // the window, which goes on answering; the status bar says what it
    // waits for; clicks meanwhile replace the listing that waits; once the
    // folder answers, one listing starts, and nothing is said in a box.
    void launchOnAStoppedFolder_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::newRow("one click") << 1;
        QTest::newRow("rapid clicks") << 5;
    }

    void launchOnAStoppedFolder()
    {
        QFETCH(int, clicks);
        QVERIFY(QFile::copy(QStringLiteral(TORVANE_FIXTURES "/script.pl"),
                            folder->file(QStringLiteral("backing/script.pl"))));
        const InFolder inside(folder->file(QStringLiteral("disk")));
        TForm1 listing;
        std::atomic<int> launches{0};
        listing.setLauncher([&launches](const script::Command &command, const script::LaunchPlace &place) {
            script::LaunchResult result = script::launch(command, place);
            launches += result.started() ? 1 : 0;
            return result;
        });
        listing.show();
        listing.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&listing));
        QTRY_VERIFY(relayIdle(&listing));
        QTabBar *tabs = listing.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(3).center());
        const auto *state = listing.findChild<QLabel *>(QStringLiteral("ListingState"));
        const QString waiting = QStringLiteral("A pasta de trabalho não responde; o comando começa quando ela responder.");
        const QString waitingMore =
            QStringLiteral("A pasta de trabalho não responde; 2 comandos começam, na ordem pedida, quando ela responder.");

        MessageBoxCatcher catcher;
        disk->stop();
        for (int click = 0; click < clicks; ++click) {
            QTest::mouseClick(control<QPushButton>(&listing, "Button7"), Qt::LeftButton);
            QVERIFY(answering());
        }
        // The listing asked last replaces those that wait; one under way
        // when the folder stopped waits on with it.
        QTRY_VERIFY(state->text() == waiting || state->text() == waitingMore);
        QVERIFY(state->isVisible());
        QVERIFY(answering());
        QCOMPARE(catcher.boxes.size(), 0u);

        disk->resume();
        QTRY_VERIFY_WITH_TIMEOUT(relayIdle(&listing), 20000);
        QCOMPARE(launches.load(), 1);
        QCOMPARE(catcher.texts(), QStringList());
        QVERIFY(state->text() != waiting && state->text() != waitingMore);
        QTRY_VERIFY_WITH_TIMEOUT(readBytes(folder->file(QStringLiteral("backing/output.txt"))).endsWith("end of listing\n"), 10000);
    }

    // "Salvar" with no name while the working folder, where the Save dialog
    // would open, does not answer: the window goes on answering; after a
    // second a box says so and the dialog opens in the home folder, the
    // folder still stopped. Nothing is written. How long the dialog took
    // is printed.
    void saveDialogOnAStoppedFolder()
    {
        const InFolder inside(folder->file(QStringLiteral("disk")));
        form->fileNameField()->clear();
        QTest::mouseClick(control<QPushButton>(form.get(), "Button4"), Qt::LeftButton);
        QTRY_VERIFY(viewer->isVisible() && !viewer->isLoading());
        memo()->insertPlainText(QStringLiteral("mine"));
        QStringList shownIn;
        QElapsedTimer pressed;
        qint64 opened = -1;
        viewer->saveDialog().setRunner([&](FileDialog &dialog, QWidget *) {
            shownIn << dialog.folder();
            opened = pressed.elapsed();
            return false;
        });
        MessageBoxCatcher catcher;
        disk->stop();
        pressed.start();
        QTest::mouseClick(salvar(), Qt::LeftButton);
        QVERIFY(answering());
        while (shownIn.isEmpty() && pressed.elapsed() < 10000)
            QVERIFY(answering());
        QCOMPARE(shownIn, QStringList(folder->file(QStringLiteral("home"))));
        qInfo("the Save dialog opened in the home folder %lld ms after \"Salvar\" on the stopped folder", opened);
        QTRY_COMPARE(catcher.texts(),
                     QStringList(QStringLiteral("A pasta \"%1\" não responde; a caixa de arquivos abre na pasta pessoal.")
                                     .arg(folder->file(QStringLiteral("disk")))));
        QCOMPARE(memotext::textOf(memo()), QStringLiteral("mine"));
        QVERIFY(!viewer->isSaving());
        disk->resume();
        QCOMPARE(QDir(folder->file(QStringLiteral("backing"))).entryList(QDir::Files), QStringList{"list.txt"});
    }
};

TORVANE_TEST_MAIN(StuckDiskTest)
#include "tst_stuckdisk.moc"
