// A disk that stops answering, as a network or FUSE mount may: the
// viewer's loads and saves never hold the windows up, and a close that
// would wait on such a save says so and lets the user choose.
#include "Unit1.h"
#include "Unit2.h"
#include "designmetrics.h"
#include "memotext.h"
#include "qtsupport.h"
#include "testmain.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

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

    QPlainTextEdit *memo() { return control<QPlainTextEdit>(viewer.get(), "Memo1"); }
    QPushButton *salvar() { return control<QPushButton>(viewer.get(), "Button1"); }
    QString onDisk() const { return folder->file(QStringLiteral("disk/list.txt")); }
    QString backing() const { return folder->file(QStringLiteral("backing/list.txt")); }

    // Whether the windows answer: a timer set now fires.
    static bool answering()
    {
        bool fired = false;
        QTimer::singleShot(0, qApp, [&fired] { fired = true; });
        return QTest::qWaitFor([&fired] { return fired; }, 5000);
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<WorkingFolder>();
        QDir().mkpath(folder->file(QStringLiteral("backing")));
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
        QThreadPool::globalInstance()->waitForDone();
        viewer.reset();
        form.reset();
        disk.reset();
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
    // that the disk does not answer, and may wait or not.
    void closeWhileTheSaveWaits_data()
    {
        QTest::addColumn<QString>("closing"); // "viewer", "main window"
        QTest::addColumn<QString>("answer");  // to "continue waiting?"
        QTest::newRow("viewer, wait") << "viewer" << "Sim";
        QTest::newRow("viewer, do not wait") << "viewer" << "Não";
        QTest::newRow("main window, wait") << "main window" << "Sim";
        QTest::newRow("main window, do not wait") << "main window" << "Não";
    }

    void closeWhileTheSaveWaits()
    {
        QFETCH(QString, closing);
        QFETCH(QString, answer);
        QTest::mouseClick(control<QPushButton>(form.get(), "Button4"), Qt::LeftButton);
        QTRY_VERIFY(viewer->isVisible() && !viewer->isLoading());
        QTextCursor cursor(memo()->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("mine"));
        QSignalSpy closed(form.get(), &TForm1::closed);

        MessageBoxCatcher catcher;
        catcher.clicks << answer;
        bool goneWhileStuck = false;
        bool answeredWhileStuck = false;
        disk->stop();
        QTimer::singleShot(0, this, [&] {
            answeredWhileStuck = answering();
            if (closing == "viewer")
                viewer->close();
            else
                form->close();
            // Once the user has answered, the disk comes back.
            QVERIFY(QTest::qWaitFor([&] { return !catcher.boxes.empty() && catcher.clicks.isEmpty(); }, 20000));
            goneWhileStuck = closing == "viewer" ? !viewer->isVisible() : closed.count() == 1;
            disk->resume();
        });
        QTest::mouseClick(salvar(), Qt::LeftButton);
        QVERIFY(answeredWhileStuck);

        QCOMPARE(catcher.boxes.size(), 1u);
        QCOMPARE(catcher.boxes.front().text,
                 QStringLiteral("O texto ainda está sendo salvo em \"%1\": o disco está demorando a "
                                "responder. Deseja continuar esperando?\n\nSe não, as alterações que não foram salvas se perdem, "
                                "e o texto anterior do arquivo fica nele ou numa cópia de segurança.")
                     .arg(onDisk()));
        // Not waiting: gone at once. Waiting: gone once the text is written.
        QCOMPARE(goneWhileStuck, answer == "Não");
        if (closing == "viewer")
            QTRY_VERIFY(!viewer->isVisible());
        else
            QTRY_COMPARE(closed.count(), 1);
        // Waited for, the text is written; not, it was dropped before the
        // disk let the save write anything.
        QTRY_VERIFY(!viewer->isSaving());
        QCOMPARE(readBytes(backing()), answer == "Sim" ? QByteArray("the list\nmine") : QByteArray("the list\n"));
    }
};

TORVANE_TEST_MAIN(StuckDiskTest)
#include "tst_stuckdisk.moc"
