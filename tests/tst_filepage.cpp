// The File page and the viewer window it opens.
#include "Unit1.h"
#include "Unit2.h"
#include "shownfile.h"
#include "designmetrics.h"
#include "memomap.h"
#include "memotext.h"
#include "qtsupport.h"
#include "testmain.h"
#include "testplatform.h"
#include "textcodec.h"
#include "textfile.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPromise>
#include <QStatusBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QWindow>

using namespace qtsupport;
using namespace testplatform;

namespace {

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}


// Answers a file dialog: records the name box it opened with, then confirms
// the given name, or cancels when there is none.
struct DialogAnswers {
    QStringList openedWith;
    QStringList answers;

    FileDialog::Runner runner()
    {
        return [this](FileDialog &dialog, QWidget *) {
            openedWith << dialog.fileName;
            if (answers.isEmpty())
                return false;
            dialog.fileName = answers.takeFirst();
            return true;
        };
    }
};

// Stands in for the look at a folder: the folders named answer at once,
// the others never (until the test ends).
struct FolderProbe {
    QStringList answering;
    QStringList lookedAt;
    std::vector<std::unique_ptr<QPromise<void>>> waiting;

    FileDialog::Probe probe()
    {
        return [this](const QString &folder) {
            lookedAt << folder;
            auto promise = std::make_unique<QPromise<void>>();
            QFuture<void> answer = promise->future();
            promise->start();
            if (answering.contains(QDir(folder).canonicalPath()))
                promise->finish();
            else
                waiting.push_back(std::move(promise));
            return answer;
        };
    }
};

} // namespace

class FilePageTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkingFolder> folder;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm2> viewer;
    RecordingLauncher launches;
    DialogAnswers openAnswers;
    DialogAnswers saveAnswers;

    template <typename T>
    T *get(const char *name) { return control<T>(form.get(), name); }
    QLineEdit *fileName() { return get<QLineEdit>("Edit3"); }
    QPlainTextEdit *viewerMemo() { return control<QPlainTextEdit>(viewer.get(), "Memo1"); }
    void click(QWidget *window, const char *button)
    {
        QTest::mouseClick(control<QPushButton>(window, button), Qt::LeftButton);
    }
    // "Ver Arquivo", and the file it shows read in (a large one takes its
    // time in a sanitized build).
    void viewFile()
    {
        click(form.get(), "Button4");
        // Questions about edits answered, and what they started done.
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->isLoading() && !viewer->isSaving() && !QApplication::activeModalWidget(),
                                 60000);
    }
    // Puts text at the end of the viewer's memo, as typing or pasting does.
    void typeAtTheEnd(const QString &text)
    {
        viewerMemo()->moveCursor(QTextCursor::End);
        viewerMemo()->insertPlainText(text);
    }
    // "Localizar", and the dialog it opens, once its folder has answered,
    // answered and closed.
    void locate()
    {
        click(form.get(), "Button3");
        QTRY_VERIFY_WITH_TIMEOUT(!form->openDialog().isOpen(), 20000);
    }
    // "Salvar", and the save it starts run to its end, its questions
    // answered by whoever answers them; with no name, the Save dialog,
    // once its folder has answered, answered and closed.
    void save()
    {
        click(viewer.get(), "Button1");
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->isSaving() && !viewer->saveDialog().isOpen(), 60000);
    }
    // A close as the user asks for it, run its course: its questions
    // answered and the save they start ended. Whether the window went.
    bool closeViewer()
    {
        QSignalSpy settled(viewer.get(), &TForm2::closeSettled);
        if (viewer->close())
            return true;
        return QTest::qWaitFor([&] { return !settled.isEmpty(); }, 60000) && settled.last().first().toBool();
    }
    bool closeMain()
    {
        QSignalSpy settled(viewer.get(), &TForm2::closeSettled);
        QSignalSpy closed(form.get(), &TForm1::closed);
        if (form->close())
            return true;
        if (!QTest::qWaitFor([&] { return !settled.isEmpty(); }, 60000) || !settled.last().first().toBool())
            return false;
        return QTest::qWaitFor([&] { return !closed.isEmpty(); }, 10000);
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<WorkingFolder>();
        form = std::make_unique<TForm1>();
        viewer = std::make_unique<TForm2>(form->fileNameField(), designmetrics::scaleOf(form.get()));
        form->setViewer(viewer.get());
        launches = {};
        form->setLauncher(launches.launcher());
        openAnswers = {};
        saveAnswers = {};
        form->openDialog().setRunner(openAnswers.runner());
        viewer->saveDialog().setRunner(saveAnswers.runner());
        get<QTabWidget>("PageControl1")->setCurrentIndex(2);
    }

    void cleanup()
    {
        viewer.reset();
        form.reset();
        folder.reset();
    }

    void startState_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("shown");
        QTest::newRow("Label3") << "Label3" << "arquivo:" << true;
        QTest::newRow("Button3") << "Button3" << "Localizar" << true;
        QTest::newRow("Button4") << "Button4" << "Ver Arquivo" << true;
        QTest::newRow("Button5") << "Button5" << "Baixar" << true;
        QTest::newRow("CheckBox3") << "CheckBox3" << "Avançado" << true;
        QTest::newRow("Label4") << "Label4" << "Salva no diretorio:" << false;
        QTest::newRow("CheckBox4") << "CheckBox4" << "baixar video HD (nao recomendado)" << false;
        QTest::newRow("Button6") << "Button6" << "Atual" << false;
    }

    void startState()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(bool, shown);
        QWidget *widget = form->findChild<QWidget *>(name);
        QVERIFY(widget);
        QCOMPARE(widget->property("text").toString(), caption);
        QCOMPARE(widget->isHidden(), !shown);
        QCOMPARE(widget->isEnabled(), shown);
        QVERIFY(fileName()->text().isEmpty());
        QCOMPARE(get<QComboBox>("ComboBox2")->currentIndex(), 0);
        QCOMPARE(get<QComboBox>("ComboBox2")->itemText(1), QStringLiteral("Wget"));
        QCOMPARE(get<QLabel>("Label3")->buddy(), fileName());
    }

    void tabOrder()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        get<QCheckBox>("CheckBox3")->setChecked(true);
        fileName()->setFocus();
        QStringList order;
        for (int i = 0; i < 9; ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(order, QStringList({"Edit3", "Button3", "Button4", "Button5", "ComboBox2",
                                     "CheckBox3", "Edit4", "CheckBox4", "Button6"}));
    }

    void advancedAndCurrentFolder()
    {
        get<QCheckBox>("CheckBox3")->setChecked(true);
        for (const char *name : {"Label4", "Edit4", "CheckBox4", "Button6"})
            QVERIFY2(!get<QWidget>(name)->isHidden() && get<QWidget>(name)->isEnabled(), name);
        click(form.get(), "Button6");
        QCOMPARE(get<QLineEdit>("Edit4")->text(), QDir::toNativeSeparators(folder->path()));
        get<QCheckBox>("CheckBox3")->setChecked(false);
        for (const char *name : {"Label4", "Edit4", "CheckBox4", "Button6"})
            QVERIFY2(get<QWidget>(name)->isHidden() && !get<QWidget>(name)->isEnabled(), name);
        // The Url page's controls are not touched.
        QVERIFY(get<QLineEdit>("Edit2")->text().isEmpty());
    }

    void locateTakesAnyNameAndForgetsIt()
    {
        const QString first = folder->file(QStringLiteral("does not exist.txt"));
        openAnswers.answers = {first, folder->file(QStringLiteral("second.txt"))};

        locate();
        QCOMPARE(fileName()->text(), native(first));
        locate();
        QCOMPARE(fileName()->text(), native(folder->file(QStringLiteral("second.txt"))));
        locate(); // cancelled
        QCOMPARE(fileName()->text(), native(folder->file(QStringLiteral("second.txt"))));

        QCOMPARE(openAnswers.openedWith, QStringList({"", "", ""}));
    }

    // Whatever a dialog does to the working directory, it is where it was
    // afterwards: "script.pl" and "output.txt" are looked for there.
    void dialogsLeaveTheWorkingDirectoryAsItWas_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Localizar, confirmed") << "open" << true;
        QTest::newRow("Localizar, cancelled") << "open" << false;
        QTest::newRow("Salvar's dialog, confirmed") << "save" << true;
        QTest::newRow("Salvar's dialog, cancelled") << "save" << false;
    }

    void dialogsLeaveTheWorkingDirectoryAsItWas()
    {
        QFETCH(QString, dialog);
        QFETCH(bool, confirmed);
        const QString working = QDir::currentPath();
        WorkingFolder elsewhere;
        QDir::setCurrent(working);
        const FileDialog::Runner wanders = [&](FileDialog &shown, QWidget *) {
            QDir::setCurrent(elsewhere.path());
            shown.fileName = elsewhere.file(QStringLiteral("picked.txt"));
            return confirmed;
        };
        if (dialog == "open") {
            form->openDialog().setRunner(wanders);
            locate();
        } else {
            viewer->saveDialog().setRunner(wanders);
            viewFile();
            save();
        }
        // Put back beside the window, as it may wait on the folder.
        QTRY_COMPARE(QDir::currentPath(), working);
        QCOMPARE(fileName()->text(), confirmed ? native(elsewhere.file(QStringLiteral("picked.txt"))) : QString());
    }

    // The system's real dialogs, answered as a user would (Qt's dialog on
    // Linux, the common dialogs on Windows): they open in the working
    // directory, and no settings of Qt's (a file on Linux, a registry key on
    // Windows) are left behind.
    void realDialogsOpenInTheWorkingDirectoryAndLeaveNoSettings()
    {
        const QtSettingsWatch settings;
        form->openDialog().setRunner(filedialog::runSystemDialog);
        viewer->saveDialog().setRunner(filedialog::runSystemDialog);
        QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("sub")));
        const QString picked = folder->file(QStringLiteral("sub/picked.txt"));

        QStringList openedIn;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            answerFileDialog(&openedIn, openedIn.isEmpty() ? picked : QString());
        });
        answer.start(10);
        locate();
        QCOMPARE(fileName()->text(), native(picked));
        QCOMPARE(QDir::currentPath(), folder->path());
        locate();
        fileName()->clear();
        viewFile();
        save();
        QCOMPARE(openedIn, QStringList(3, QDir(folder->path()).canonicalPath()));
        QCOMPARE(fileName()->text(), QString());
        QVERIFY(!settings.leftBehind());
    }

    // "Localizar" while the folder it would open in does not answer (a
    // stopped disk, through a stand-in): the window goes on answering and
    // a second press opens nothing more; after a second the status bar
    // says so, and the dialog opens in the home folder, or, when that does
    // not answer either, not at all.
    void locateWhenTheFolderDoesNotAnswer_data()
    {
        QTest::addColumn<bool>("workingAnswers");
        QTest::addColumn<bool>("homeAnswers");
        QTest::addColumn<QString>("openedIn");
        QTest::addColumn<QString>("said");
        const QString working = QStringLiteral("A pasta \"%1\" não responde");
        QTest::newRow("answers") << true << false << "working" << "";
        QTest::newRow("does not answer") << false << true << "home"
                                         << working + "; a caixa de arquivos abre na pasta pessoal.";
        QTest::newRow("nor does home") << false << false << ""
                                       << working + ", nem a pasta pessoal; a caixa de arquivos não foi aberta.";
    }

    void locateWhenTheFolderDoesNotAnswer()
    {
        QFETCH(bool, workingAnswers);
        QFETCH(bool, homeAnswers);
        QFETCH(QString, openedIn);
        QFETCH(QString, said);
        FolderProbe folders;
        if (workingAnswers)
            folders.answering << folder->path();
        if (homeAnswers)
            folders.answering << QDir(QDir::homePath()).canonicalPath();
        form->openDialog().setProbe(folders.probe());
        QStringList shownIn;
        form->openDialog().setRunner([&](FileDialog &dialog, QWidget *) {
            shownIn << dialog.folder();
            dialog.fileName = QDir(dialog.folder()).filePath(QStringLiteral("picked.txt"));
            return true;
        });
        QSignalSpy finished(&form->openDialog(), &FileDialog::finished);
        click(form.get(), "Button3");
        click(form.get(), "Button3");
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        const QString expected = openedIn == "working" ? folder->path() : openedIn == "home" ? QDir::homePath() : QString();
        QCOMPARE(shownIn.size(), expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty())
            QCOMPARE(QDir(shownIn.first()).canonicalPath(), QDir(expected).canonicalPath());
        QCOMPARE(finished.first().first().toBool(), !expected.isEmpty());
        QCOMPARE(fileName()->text(), expected.isEmpty() ? QString() : native(shownIn.first() + QStringLiteral("/picked.txt")));
        QCOMPARE(get<QStatusBar>("StatusBar1")->currentMessage(), said.arg(native(folder->path())));
        QCOMPARE(QDir(folders.lookedAt.first()).canonicalPath(), folder->path());
    }

    // The viewer's "Salvar" with no name while the folder its dialog would
    // open in does not answer: the window goes on answering (the memo takes
    // typing), a second press opens nothing more; after a second a box says
    // so (the viewer has no status bar, and covers the main window's), and
    // once it is answered the dialog opens in the home folder, or, when
    // that does not answer either, not at all. Nothing is written either
    // way.
    void saveDialogWhenTheFolderDoesNotAnswer_data() { locateWhenTheFolderDoesNotAnswer_data(); }

    void saveDialogWhenTheFolderDoesNotAnswer()
    {
        QFETCH(bool, workingAnswers);
        QFETCH(bool, homeAnswers);
        QFETCH(QString, openedIn);
        QFETCH(QString, said);
        FolderProbe folders;
        if (workingAnswers)
            folders.answering << folder->path();
        if (homeAnswers)
            folders.answering << QDir(QDir::homePath()).canonicalPath();
        viewer->saveDialog().setProbe(folders.probe());
        QStringList shownIn;
        // The box is read before the dialog opens over it.
        bool shownOverABox = false;
        viewer->saveDialog().setRunner([&](FileDialog &dialog, QWidget *) {
            shownIn << dialog.folder();
            const QWidgetList windows = QApplication::topLevelWidgets();
            shownOverABox = std::any_of(windows.begin(), windows.end(), [](const QWidget *window) {
                return qobject_cast<const QMessageBox *>(window) && window->isVisible();
            });
            dialog.fileName = QDir(dialog.folder()).filePath(QStringLiteral("picked.txt"));
            return true;
        });
        viewFile();
        MessageBoxCatcher catcher;
        QSignalSpy finished(&viewer->saveDialog(), &FileDialog::finished);
        click(viewer.get(), "Button1");
        click(viewer.get(), "Button1");
        typeAtTheEnd(QStringLiteral("typed meanwhile"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        const QString expected = openedIn == "working" ? folder->path() : openedIn == "home" ? QDir::homePath() : QString();
        QCOMPARE(shownIn.size(), expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty())
            QCOMPARE(QDir(shownIn.first()).canonicalPath(), QDir(expected).canonicalPath());
        QCOMPARE(fileName()->text(), expected.isEmpty() ? QString() : native(shownIn.first() + QStringLiteral("/picked.txt")));
        QCOMPARE(viewerMemo()->toPlainText(), QStringLiteral("typed meanwhile"));
        QCOMPARE(QDir(folders.lookedAt.first()).canonicalPath(), folder->path());
        QVERIFY(!shownOverABox);
        if (said.isEmpty()) {
            // Said, it would have been before the dialog finished.
            const QWidgetList windows = QApplication::topLevelWidgets();
            QVERIFY(std::none_of(windows.begin(), windows.end(), [](const QWidget *window) {
                return qobject_cast<const QMessageBox *>(window) && window->isVisible();
            }));
            QCOMPARE(catcher.texts(), QStringList());
        } else {
            // The last word: with the home folder silent too, that the
            // dialog was not opened.
            QTRY_VERIFY(!catcher.texts().isEmpty());
            QTRY_COMPARE(catcher.texts().last(), said.arg(native(folder->path())));
        }
        QVERIFY(!viewer->isSaving());
        // Named only: written by the next "Salvar".
        if (!shownIn.isEmpty())
            QVERIFY(!QFile::exists(QDir(shownIn.first()).filePath(QStringLiteral("picked.txt"))));
    }

    // Closed while the dialog's folder does not answer, the program ends
    // without waiting for it.
    void closeDoesNotWaitForTheDialogsFolder()
    {
        FolderProbe folders;
        form->openDialog().setProbe(folders.probe());
        bool shown = false;
        form->openDialog().setRunner([&](FileDialog &, QWidget *) { return shown = true; });
        click(form.get(), "Button3");
        QVERIFY(form->openDialog().isOpen());
        QSignalSpy closed(form.get(), &TForm1::closed);
        QVERIFY(form->close());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!shown);
    }

    void downloadCommand_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("hd");
        QTest::addColumn<QString>("expected");
        const QString prefix = QStringLiteral(" cmd.exe /c perl script.pl --file ");
        QTest::newRow("defaults") << "lista.txt" << 0 << false << "" << false
                                  << prefix + "\"lista.txt\" --down";
        QTest::newRow("all pieces in order")
            << "/home/u/my list.txt" << 1 << true << "/srv/v" << true
            << prefix + "\"/home/u/my list.txt\" --wget --directory \"/srv/v\" --hd";
        QTest::newRow("advanced unticked") << "l" << 1 << false << "/srv/v" << true
                                           << prefix + "\"l\" --wget";
        QTest::newRow("advanced, HD only") << "l" << 0 << true << "" << true
                                           << prefix + "\"l\" --down --hd";
    }

    void downloadCommand()
    {
        QFETCH(QString, file);
        QFETCH(int, mode);
        QFETCH(bool, advanced);
        QFETCH(QString, folder);
        QFETCH(bool, hd);
        QFETCH(QString, expected);
        get<QCheckBox>("CheckBox3")->setChecked(advanced);
        get<QLineEdit>("Edit4")->setText(folder);
        get<QCheckBox>("CheckBox4")->setChecked(hd);
        get<QComboBox>("ComboBox2")->setCurrentIndex(mode);
        fileName()->setText(file);

        MessageBoxCatcher catcher;
        click(form.get(), "Button5");
        QTRY_VERIFY(relayIdle(form.get()));
        QCOMPARE(catcher.boxes.size(), 0u);
        QCOMPARE(launches.texts(), QStringList{expected});
        QCOMPARE(launches.commands.front().window, script::Window::Visible);
    }

    // A working folder or a file named in any script: "Atual" and the File
    // page give it as the system names it, and the script receives it
    // exactly; where the encoding the script's arguments travel in cannot
    // hold it (a Windows code page), the user is told which field, and
    // nothing starts.
    void namesInAnyScript_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("inFileName"); // or else in the folder
        QTest::addColumn<QStringList>("carriedBy");
        const QStringList everywhere = {"UTF-8", "Windows-1250", "Windows-1251", "Windows-1252"};
        QTest::newRow("Portuguese folder") << "João" << "" << QStringList({"UTF-8", "Windows-1252"});
        QTest::newRow("Cyrillic folder") << "Видео" << "" << QStringList({"UTF-8", "Windows-1251"});
        QTest::newRow("Japanese folder") << "リスト" << "" << QStringList({"UTF-8"});
        QTest::newRow("Portuguese file") << "" << "lista ação.txt" << QStringList({"UTF-8", "Windows-1252"});
        QTest::newRow("Cyrillic file") << "" << "список.txt" << QStringList({"UTF-8", "Windows-1251"});
        QTest::newRow("ASCII") << "videos" << "list.txt" << everywhere;
    }

    void namesInAnyScript()
    {
        QFETCH(QString, name);
        QFETCH(QString, inFileName);
        QFETCH(QStringList, carriedBy);
        // Under a folder whose own path any code page holds (the profile
        // folder may be named João), so that the row's name alone decides.
        const bool asciiTemp = QDir::tempPath().toLatin1() == QDir::tempPath().toUtf8();
        QTemporaryDir base((asciiTemp ? QDir::tempPath() : QDir::rootPath()) + QStringLiteral("/torvane-XXXXXX"));
        QVERIFY(base.isValid());
        const QString working = QDir(base.path()).canonicalPath() + (name.isEmpty() ? QString() : u'/' + name);
        QVERIFY(QDir().mkpath(working));
        const InFolder in(working);
        fileName()->setText(inFileName.isEmpty() ? QStringLiteral("list.txt") : inFileName);
        get<QCheckBox>("CheckBox3")->setChecked(true);
        click(form.get(), "Button6");
        QCOMPARE(get<QLineEdit>("Edit4")->text(), native(working));

        MessageBoxCatcher catcher;
        click(form.get(), "Button5");
        QTRY_VERIFY(relayIdle(form.get()));
        if (carriedBy.contains(argumentEncoding())) {
            QCOMPARE(catcher.texts(), QStringList());
            QCOMPARE(launches.commands.size(), 1u);
            const std::vector<std::string> arguments = script::arguments(launches.commands.front());
            QCOMPARE(QString::fromStdString(arguments.at(2)), fileName()->text());
            QCOMPARE(QString::fromStdString(arguments.at(5)), native(working));
        } else {
            QCOMPARE(catcher.texts(),
                     QStringList(QStringLiteral("O campo \"%1\" tem caracteres que o script não pode "
                                                "receber na codificação do sistema (%2); o comando não "
                                                "foi iniciado.")
                                     .arg(inFileName.isEmpty() ? "Salva no diretorio" : "arquivo",
                                          argumentEncoding())));
            QCOMPARE(launches.commands.size(), 0u);
        }
    }

    void emptyFileNameIsRefused()
    {
        MessageBoxCatcher catcher;
        click(form.get(), "Button5");
        QCOMPARE(catcher.boxes.size(), 1u);
        QCOMPARE(catcher.boxes.front().text, QStringLiteral("nenhum arquivo"));
        QCOMPARE(catcher.boxes.front().title, QStringLiteral("Torvane GUI"));
        QCOMPARE(catcher.boxes.front().icon, QMessageBox::NoIcon);
        QCOMPARE(launches.commands.size(), 0u);
    }

    void viewerWindow()
    {
        QCOMPARE(viewer->windowTitle(), QStringLiteral("View"));
        QCOMPARE(viewer->minimumSize(), viewer->maximumSize());
        // A window of its own, a peer of the main window, scaled as the
        // main window is, whatever its font.
        QVERIFY(viewer->isWindow());
        QVERIFY(!viewer->parentWidget());
        const qreal s = designmetrics::scaleOf(viewer.get());
        QCOMPARE(s, designmetrics::scaleOf(form.get()));
        QCOMPARE(viewer->size(), QSize(qRound(600 * s), qRound(386 * s)));
        QVERIFY(!(viewer->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(viewer->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(control<QPushButton>(viewer.get(), "Button1")->text(), QStringLiteral("Salvar"));
        QVERIFY(!viewerMemo()->isReadOnly());
        QVERIFY(!viewer->isVisible());
    }

    void viewShowsTheFileWithoutBlockingAndKeepsItsPlace()
    {
        writeBytes(folder->file("list.txt"), "one\r\ntwo\rthree\nfour");
        fileName()->setText(QStringLiteral("list.txt"));
        viewFile();
        QVERIFY(viewer->isVisible());
        QVERIFY(!viewer->isModal());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(viewerMemo()->toPlainText(), QStringLiteral("one\ntwo\nthree\nfour"));

        // Shown again while open: brought forward, not reloaded.
        viewerMemo()->setPlainText(QStringLiteral("unsaved edit"));
        viewFile();
        QCOMPARE(viewerMemo()->toPlainText(), QStringLiteral("unsaved edit"));

        // Moved by the user, closed, shown again: where it was left, from disk.
        viewer->move(viewer->pos() + QPoint(37, 21));
        const QPoint left = viewer->pos();
        viewer->close();
        QVERIFY(!viewer->isVisible());
        QVERIFY(viewerMemo()->toPlainText().isEmpty());
        QVERIFY(!viewerMemo()->document()->isModified());
        viewFile();
        QCOMPARE(viewer->pos(), left);
        QCOMPARE(viewerMemo()->toPlainText(), QStringLiteral("one\ntwo\nthree\nfour"));
    }

    void emptyNameShowsAnEmptyViewer()
    {
        viewFile();
        QVERIFY(viewer->isVisible());
        QVERIFY(viewerMemo()->toPlainText().isEmpty());
    }

    void saveAsksForANameFirstAndWritesOnTheNextPress()
    {
        const QString chosen = folder->file(QStringLiteral("new list.txt"));
        saveAnswers.answers = {chosen};
        viewFile();
        viewerMemo()->setPlainText(QStringLiteral("http://v/1\nhttp://v/2"));

        save();
        QCOMPARE(fileName()->text(), native(chosen));
        QVERIFY(!QFile::exists(chosen));

        save();
        QCOMPARE(readBytes(chosen), saved("http://v/1\nhttp://v/2"));

        // The name cleared by hand: the dialog opens again, with the last
        // choice, and nothing is written until a name is given.
        fileName()->clear();
        typeAtTheEnd(QStringLiteral("\nhttp://v/3"));
        save();
        QCOMPARE(saveAnswers.openedWith, QStringList({"", native(chosen)}));
        QVERIFY(fileName()->text().isEmpty()); // cancelled
        QCOMPARE(readBytes(chosen), saved("http://v/1\nhttp://v/2"));
    }

    // A save goes to the file the File page names: the text's own file
    // without a question, another file that exists only once the user has
    // agreed to replace it (the question names both), a new name simply;
    // afterwards the viewer shows the file written. Closing settles the
    // edits first, as the user answers; "Ver Arquivo" keeps them, and the
    // save that follows asks before it replaces the file named meanwhile.
    void saveGoesToTheNamedFile_data()
    {
        QTest::addColumn<QString>("named");        // what the field names after the load
        QTest::addColumn<QString>("how");          // how the user saves
        QTest::addColumn<QStringList>("answers");  // to the questions, in order
        QTest::addColumn<QStringList>("questions"); // A, B, C: the files in full
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<QByteArray>("c");
        const QByteArray edited = "text of a\nedited";
        const QByteArray a = "text of a\n";
        const QByteArray b = "text of b\n";
        const QByteArray missing = "<missing>";
        const QString changes = QStringLiteral("O texto foi alterado. Deseja salvar as alterações em \"%1\"?");
        const QString replaces = QStringLiteral("O arquivo \"B\" já existe. Deseja substituí-lo pelo texto "
                                                "mostrado, que foi aberto de \"A\"?");
        QTest::newRow("its own file") << "a.txt" << "Salvar" << QStringList() << QStringList()
                                      << edited << b << missing;
        QTest::newRow("another file, Sim") << "b.txt" << "Salvar" << QStringList{"Sim"}
                                           << QStringList{replaces} << a << edited << missing;
        QTest::newRow("another file, Não") << "b.txt" << "Salvar" << QStringList{"Não"}
                                           << QStringList{replaces} << a << b << missing;
        QTest::newRow("a new name") << "c.txt" << "Salvar" << QStringList() << QStringList() << a << b << edited;
        QTest::newRow("name cleared: the Save dialog") << "" << "Salvar" << QStringList() << QStringList()
                                                       << a << b << missing;
        QTest::newRow("Ver Arquivo") << "b.txt" << "Ver Arquivo" << QStringList() << QStringList() << a << b
                                     << missing;
        QTest::newRow("Ver Arquivo, Salvar, Sim") << "b.txt" << "Ver Arquivo, Salvar" << QStringList{"Sim"}
                                                  << QStringList{replaces} << a << edited << missing;
        QTest::newRow("Ver Arquivo, Salvar, Não") << "b.txt" << "Ver Arquivo, Salvar" << QStringList{"Não"}
                                                  << QStringList{replaces} << a << b << missing;
        QTest::newRow("closing the viewer, Sim, Sim") << "b.txt" << "close viewer" << QStringList{"Sim", "Sim"}
                                                      << QStringList{changes.arg("B"), replaces} << a << edited
                                                      << missing;
        QTest::newRow("closing the main window, Sim, Sim")
            << "c.txt" << "close main" << QStringList{"Sim"} << QStringList{changes.arg("C")} << a << b << edited;
    }

    void saveGoesToTheNamedFile()
    {
        QFETCH(QString, named);
        QFETCH(QString, how);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, questions);
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(QByteArray, c);
        writeBytes(folder->file("a.txt"), "text of a\n");
        writeBytes(folder->file("b.txt"), "text of b\n");
        fileName()->setText(QStringLiteral("a.txt"));
        form->show();
        viewFile();
        typeAtTheEnd(QStringLiteral("edited"));
        fileName()->setText(named);

        MessageBoxCatcher catcher;
        catcher.clicks = answers;
        for (const QString &step : how.split(QStringLiteral(", "))) {
            if (step == "Salvar")
                save();
            else if (step == "Ver Arquivo")
                viewFile();
            else if (step == "close viewer")
                QVERIFY(closeViewer());
            else if (step == "close main")
                QVERIFY(closeMain());
        }
        QStringList asked = catcher.texts();
        for (const char *name : {"a", "b", "c"})
            asked.replaceInStrings(native(folder->file(QStringLiteral("%1.txt").arg(name))),
                                   QString(QChar(name[0])).toUpper());
        QCOMPARE(asked, questions);
        // The text read from a.txt keeps its LF line breaks wherever it goes.
        QCOMPARE(readBytes(folder->file("a.txt")), a);
        QCOMPARE(readBytes(folder->file("b.txt")), b);
        QCOMPARE(readBytes(folder->file("c.txt")), c);
        QCOMPARE(saveAnswers.openedWith, QStringList(named.isEmpty() ? QStringList{""} : QStringList()));

        // Written under another name, the text is that file's now: saved
        // again there without a question.
        if (how.endsWith(QStringLiteral("Salvar")) && !viewerMemo()->document()->isModified() &&
            named != "a.txt" && !named.isEmpty()) {
            typeAtTheEnd(QStringLiteral(" again"));
            save();
            QCOMPARE(catcher.boxes.size(), std::size_t(questions.size()));
            QCOMPARE(readBytes(folder->file(named)), QByteArray("text of a\nedited again"));
        }
    }

    // Another program changed the file after it was loaded or saved here:
    // the save asks before overwriting; a file that is gone is written again.
    void changesMadeElsewhereAreAskedAbout_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("answer"); // "" when nothing is asked
        QTest::addColumn<bool>("written");
        QTest::newRow("unchanged") << "none" << "" << true;
        QTest::newRow("a line appended, Sim") << "append" << "Sim" << true;
        QTest::newRow("a line appended, Não") << "append" << "Não" << false;
        QTest::newRow("replaced by rename, Sim") << "rename" << "Sim" << true;
        QTest::newRow("replaced by rename, Não") << "rename" << "Não" << false;
        QTest::newRow("rewritten, same size") << "same size" << "Não" << false;
        QTest::newRow("rewritten, same size, its time put back") << "time put back" << "Não" << false;
        // A change of permissions moves the inode's change time as a rewrite
        // whose time written was put back does: the bytes tell them apart.
        QTest::newRow("only its permissions, changed and put back") << "permissions" << "" << true;
        QTest::newRow("deleted") << "delete" << "" << true;
        QTest::newRow("changed after a save here") << "save, append" << "Não" << false;
    }

    void changesMadeElsewhereAreAskedAbout()
    {
        QFETCH(QString, change);
        QFETCH(QString, answer);
        QFETCH(bool, written);
        const QString path = folder->file("list.txt");
        writeBytes(path, "line 1\n");
        fileName()->setText(QStringLiteral("list.txt"));
        viewFile();
        typeAtTheEnd(QStringLiteral("mine"));

        QByteArray elsewhere;
        for (const QString &step : change.split(QStringLiteral(", "))) {
            if (step == "save") {
                save();
                typeAtTheEnd(QStringLiteral(" again"));
            } else if (step == "append") {
                elsewhere = readBytes(path) + "line from another program\n";
                QFile file(path);
                QVERIFY(file.open(QIODevice::Append));
                file.write("line from another program\n");
            } else if (step == "rename") {
                elsewhere = "written elsewhere\n";
                writeBytes(path + ".new", elsewhere);
                QFile::remove(path);
                QVERIFY(QFile::rename(path + ".new", path));
            } else if (step == "time put back") {
                // As touch -r or cp -p leave it.
                const QDateTime written = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
                elsewhere = "LINE 1\n";
                writeBytes(path, elsewhere);
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
            } else if (step == "same size") {
                elsewhere = "LINE 1\n";
                writeBytes(path, elsewhere);
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                         QFileDevice::FileModificationTime));
            } else if (step == "permissions") {
                // Taken away and given back: as Windows keeps them, the
                // permissions are the read-only attribute alone.
                elsewhere = readBytes(path);
                const QFile::Permissions permissions = QFile::permissions(path);
                QVERIFY(QFile::setPermissions(path, permissions & ~(QFile::WriteOwner | QFile::WriteUser |
                                                                   QFile::WriteGroup | QFile::WriteOther)));
                QVERIFY(QFile::setPermissions(path, permissions));
            } else if (step == "delete") {
                QVERIFY(QFile::remove(path));
            }
        }
        // The file's own LF line breaks, whatever the platform.
        const QByteArray mine = memotext::textOf(viewerMemo()).toUtf8();

        MessageBoxCatcher catcher;
        if (!answer.isEmpty())
            catcher.clicks << answer;
        save();
        QCOMPARE(catcher.boxes.size(), answer.isEmpty() ? 0u : 1u);
        if (!answer.isEmpty()) {
            QCOMPARE(catcher.boxes.front().text,
                     QStringLiteral("O arquivo \"%1\" foi alterado por outro programa depois de aberto "
                                    "aqui. Deseja substituí-lo pelo texto mostrado?")
                         .arg(native(path)));
            QCOMPARE(sorted(catcher.boxes.front().buttons), QStringList({"Não", "Sim"}));
        }
        QCOMPARE(readBytes(path), written ? mine : elsewhere);
        QCOMPARE(viewerMemo()->document()->isModified(), !written);
    }

    // Each line keeps the line break it had, and none is added after the
    // last; a line typed takes the file's most common break.
    void savedFileKeepsEachLinesBreakAndAddsNone()
    {
        writeBytes(folder->file("l.txt"), "a\r\nb\rc\r\nd\ne");
        fileName()->setText(QStringLiteral("l.txt"));
        viewFile();
        QCOMPARE(memotext::textOf(viewerMemo()), QStringLiteral("a\nb\nc\nd\ne"));
        save();
        QCOMPARE(readBytes(folder->file("l.txt")), QByteArray("a\r\nb\rc\r\nd\ne"));
        typeAtTheEnd(QStringLiteral("\nf"));
        save();
        QCOMPARE(readBytes(folder->file("l.txt")), QByteArray("a\r\nb\rc\r\nd\ne\r\nf"));
    }

    void longLineIsWrappedOnScreenAndSavedAsOneLine()
    {
        const QByteArray line = QByteArray("word ").repeated(400);
        writeBytes(folder->file("long.txt"), line + "\nend");
        fileName()->setText(QStringLiteral("long.txt"));
        viewFile();
        QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
        QCOMPARE(viewerMemo()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QVERIFY(viewerMemo()->document()->firstBlock().layout()->lineCount() > 1);
        save();
        QCOMPARE(readBytes(folder->file("long.txt")), line + "\nend");
    }

    void bytesTheLocaleCannotDecodeSurviveASave_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTF-8") << QByteArray("a\xc3\xa7\xc3\xa3o\n\xe6\x97\xa5")
                               << QStringLiteral("ação\n日");
        QTest::newRow("Latin-1") << QByteArray("a\xe7\xe3o\ncaf\xe9") << QStringLiteral("ação\ncafé");
        QTest::newRow("invalid UTF-8") << QByteArray("ok \xc3\xa7 \xff\xfe\n\x80") << QString();
        QTest::newRow("no-break space") << QByteArray("a\xc2\xa0" "b") << QStringLiteral("a\u00a0b");
    }

    void bytesTheLocaleCannotDecodeSurviveASave()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        writeBytes(folder->file("enc.txt"), bytes);
        fileName()->setText(QStringLiteral("enc.txt"));
        viewFile();
        if (!shown.isEmpty())
            QCOMPARE(memotext::textOf(viewerMemo()), shown);
        save();
        QCOMPARE(readBytes(folder->file("enc.txt")), bytes);
    }

    void failedLoadShowsTheErrorFirstThenAnEmptyWindow()
    {
        fileName()->setText(QStringLiteral("missing.txt"));
        bool viewerVisibleDuringMessage = true;
        MessageBoxCatcher catcher;
        // The window is on screen once its native window is; Qt flags the
        // widget visible before that.
        catcher.whileOpen = [&](QMessageBox *) {
            viewerVisibleDuringMessage = viewer->windowHandle() && viewer->windowHandle()->isVisible();
        };
        viewFile();
        QCOMPARE(catcher.boxes.size(), 1u);
        QCOMPARE(catcher.boxes.front().icon, QMessageBox::Critical);
        QCOMPARE(catcher.boxes.front().text,
                 QStringLiteral("Cannot open file \"%1\". %2.")
                     .arg(native(folder->file(QStringLiteral("missing.txt"))),
                          reasonFor(Failure::FileNotFound)));
        QVERIFY(!viewerVisibleDuringMessage);
        QVERIFY(viewer->isVisible());
        QVERIFY(viewerMemo()->toPlainText().isEmpty());
    }

    // A file whose text memory cannot hold (an allocation that fails as
    // the memo's document is made, past a size) is a failed load, said in
    // the error box; the viewer and the program go on, the file keeps its
    // bytes, and a smaller file shows afterwards.
    void fileTooLargeForMemoryIsAFailedLoad()
    {
        auto *shown = viewer->findChild<ShownFile *>();
        QVERIFY(shown);
        shown->setDocumentMaker([](const QString &text, const memotext::Look &look, const memotext::StopFlag *stop) {
            if (text.size() > 1000)
                throw std::bad_alloc();
            return memotext::documentOf(text, look, stop);
        });
        const QByteArray large(5000, 'x');
        writeBytes(folder->file("large.txt"), large);
        fileName()->setText(QStringLiteral("large.txt"));
        MessageBoxCatcher catcher;
        viewFile();
        QCOMPARE(catcher.boxes.size(), 1u);
        QCOMPARE(catcher.boxes.front().icon, QMessageBox::Critical);
        QCOMPARE(catcher.boxes.front().text,
                 QStringLiteral("Text exceeds memo capacity. Não há memória suficiente para mostrar o arquivo "
                                "\"%1\"; ele não foi alterado.")
                     .arg(native(folder->file(QStringLiteral("large.txt")))));
        QVERIFY(viewer->isVisible());
        QVERIFY(viewerMemo()->toPlainText().isEmpty());
        QCOMPARE(readBytes(folder->file("large.txt")), large);

        QVERIFY(viewer->close());
        writeBytes(folder->file("small.txt"), "a small list\n");
        fileName()->setText(QStringLiteral("small.txt"));
        catcher.boxes.clear();
        viewFile();
        QCOMPARE(catcher.boxes.size(), 0u);
        QCOMPARE(viewerMemo()->toPlainText(), QStringLiteral("a small list\n"));
    }

    void failedSaveKeepsTheText()
    {
        fileName()->setText(folder->file(QStringLiteral("no folder/list.txt")));
        MessageBoxCatcher catcher;
        viewFile();
        catcher.boxes.clear();
        viewerMemo()->setPlainText(QStringLiteral("precious edits"));
        save();
        QTRY_COMPARE(catcher.boxes.size(), 1u);
        QCOMPARE(catcher.boxes.front().text,
                 QStringLiteral("Cannot create file \"%1\". %2.")
                     .arg(native(folder->file(QStringLiteral("no folder/list.txt"))),
                          reasonFor(Failure::PathNotFound)));
        QCOMPARE(viewerMemo()->toPlainText(), QStringLiteral("precious edits"));
    }

    // --- What the user wrote or owns is not lost ---------------------------

    // "Ver Arquivo" with the viewer open brings it to the front with the
    // text it shows, edited or not, whatever file the field names now; no
    // file is read or written.
    void viewFileOnAShownViewerKeepsItsText_data()
    {
        QTest::addColumn<QString>("named"); // what the field names when pressed again
        QTest::addColumn<bool>("edited");
        for (const bool edited : {false, true}) {
            const char *how = edited ? "edited" : "unedited";
            QTest::addRow("another file, %s", how) << "b.txt" << edited;
            QTest::addRow("the same file, %s", how) << "a.txt" << edited;
            QTest::addRow("the same file named in full, %s", how) << "FULL/a.txt" << edited;
            QTest::addRow("no file, %s", how) << "" << edited;
            QTest::addRow("a file that is missing, %s", how) << "missing.txt" << edited;
        }
    }

    void viewFileOnAShownViewerKeepsItsText()
    {
        QFETCH(QString, named);
        QFETCH(bool, edited);
        writeBytes(folder->file("a.txt"), "text of a\n");
        writeBytes(folder->file("b.txt"), "text of b\n");
        fileName()->setText(QStringLiteral("a.txt"));
        viewFile();
        if (edited)
            typeAtTheEnd(QStringLiteral("edited"));
        // The file changes on disk meanwhile: what is shown stays.
        writeBytes(folder->file("a.txt"), "changed on disk\n");

        MessageBoxCatcher catcher;
        fileName()->setText(QString(named).replace(QStringLiteral("FULL"), folder->path()));
        viewFile();
        QVERIFY(viewer->isVisible());
        QCOMPARE(catcher.boxes.size(), 0u);
        QCOMPARE(memotext::textOf(viewerMemo()), edited ? QStringLiteral("text of a\nedited")
                                                        : QStringLiteral("text of a\n"));
        QCOMPARE(viewerMemo()->document()->isModified(), edited);
        QCOMPARE(readBytes(folder->file("a.txt")), QByteArray("changed on disk\n"));
        QCOMPARE(readBytes(folder->file("b.txt")), QByteArray("text of b\n"));
    }

    // Closing with unsaved edits asks; without edits it stays silent.
    void closingAsksAboutUnsavedEdits_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("saveFails");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QByteArray>("onDisk");
        QTest::newRow("no edits") << false << "" << false << true << QByteArray("kept\n");
        QTest::newRow("edits saved") << true << "Sim" << false << true << QByteArray("kept\nmore");
        QTest::newRow("edits dropped") << true << "Não" << false << true << QByteArray("kept\n");
        QTest::newRow("cancelled") << true << "Cancelar" << false << false << QByteArray("kept\n");
        QTest::newRow("save fails") << true << "Sim" << true << false << QByteArray("kept\n");
    }

    void closingAsksAboutUnsavedEdits()
    {
        QFETCH(bool, edited);
        QFETCH(QString, answer);
        QFETCH(bool, saveFails);
        QFETCH(bool, closed);
        QFETCH(QByteArray, onDisk);
        writeBytes(folder->file("list.txt"), "kept\n");
        fileName()->setText(QStringLiteral("list.txt"));
        viewFile();
        if (edited)
            typeAtTheEnd(QStringLiteral("more"));
        std::unique_ptr<RunningListing> holder;
        if (saveFails)
            holder = std::make_unique<RunningListing>(folder->file("list.txt"));

        MessageBoxCatcher catcher;
        if (!answer.isEmpty())
            catcher.clicks << answer;
        QCOMPARE(closeViewer(), closed);
        holder.reset();
        QCOMPARE(viewer->isVisible(), !closed);
        // A failed save's box follows the save's end, which settles the close.
        QTRY_COMPARE_WITH_TIMEOUT(catcher.boxes.size(), std::size_t(answer.isEmpty() ? 0 : saveFails ? 2 : 1), 60000);
        if (!answer.isEmpty()) {
            QCOMPARE(catcher.boxes.front().icon, QMessageBox::Question);
            QCOMPARE(sorted(catcher.boxes.front().buttons), QStringList({"Cancelar", "Não", "Sim"}));
        }
        if (saveFails)
            QCOMPARE(catcher.boxes.back().icon, QMessageBox::Critical);
        const bool written = answer == "Sim" && !saveFails;
        QCOMPARE(readBytes(folder->file("list.txt")), onDisk);
        if (!closed)
            QCOMPARE(memotext::textOf(viewerMemo()), QStringLiteral("kept\nmore"));
    }

    // The main window asks the viewer first; cancelling keeps both open.
    void closingTheMainWindowAsksTheViewer()
    {
        writeBytes(folder->file("list.txt"), "kept\n");
        fileName()->setText(QStringLiteral("list.txt"));
        form->show();
        viewFile();
        typeAtTheEnd(QStringLiteral("more"));
        MessageBoxCatcher catcher;
        catcher.clicks << QStringLiteral("Cancelar") << QStringLiteral("Não");
        QSignalSpy closed(form.get(), &TForm1::closed);
        QVERIFY(!closeMain());
        QVERIFY(form->isVisible() && viewer->isVisible());
        QCOMPARE(closed.count(), 0);
        QVERIFY(closeMain());
        QVERIFY(!viewer->isVisible());
        QCOMPARE(closed.count(), 1);
        QCOMPARE(catcher.boxes.size(), 2u);
        QCOMPARE(readBytes(folder->file("list.txt")), QByteArray("kept\n"));
    }

    // With no name yet, "Sim" names the file in the Save dialog and writes it.
    void closingWithEditsAndNoNameSavesUnderTheChosenName()
    {
        const QString chosen = folder->file(QStringLiteral("new.txt"));
        saveAnswers.answers = {chosen};
        viewFile();
        typeAtTheEnd(QStringLiteral("typed"));
        MessageBoxCatcher catcher;
        catcher.clicks << QStringLiteral("Sim");
        QVERIFY(closeViewer());
        QCOMPARE(fileName()->text(), native(chosen));
        QCOMPARE(readBytes(chosen), QByteArray("typed"));
    }

    // A large text is written on a worker thread: the window goes on
    // answering, the text cannot be edited nor saved again meanwhile, and a
    // close asked for meanwhile happens once the text is written.
    void saveRunsBesideTheWindow()
    {
        QByteArray big;
        while (big.size() < (24 << 20))
            big += "http://video.example/episodio  Kaze no Tabi\n";
        writeBytes(folder->file("big.txt"), big);
        fileName()->setText(QStringLiteral("big.txt"));
        form->show();
        viewFile();
        typeAtTheEnd(QStringLiteral("mine"));

        bool savingSeen = false;
        bool readOnly = false;
        bool salvarEnabled = true;
        bool closedMeanwhile = true;
        bool mainClosedMeanwhile = true;
        QTimer::singleShot(0, viewer.get(), [&] {
            savingSeen = viewer->isSaving();
            readOnly = viewerMemo()->isReadOnly();
            salvarEnabled = control<QPushButton>(viewer.get(), "Button1")->isEnabled();
            closedMeanwhile = viewer->close();
            mainClosedMeanwhile = form->close();
        });
        QSignalSpy closed(form.get(), &TForm1::closed);
        // Where writing takes a while, the close asks whether to go on
        // waiting for the disk: yes.
        MessageBoxCatcher catcher;
        save();
        QVERIFY(savingSeen);
        QVERIFY(readOnly);
        QVERIFY(!salvarEnabled);
        QVERIFY(!closedMeanwhile);
        QVERIFY(!mainClosedMeanwhile);
        QCOMPARE(readBytes(folder->file("big.txt")).size(), (big + "mine").size());
        QTRY_VERIFY(!viewer->isVisible());
        QTRY_COMPARE(closed.count(), 1);
    }

    // What an assistive program may do to a memo is what typing could:
    // nothing while it is read-only (the viewer's while its text is saved,
    // the about page's always); otherwise each line break it puts in is a
    // line of its own, also inside a long line held in pieces.
    void assistiveEditsOnlyWhereTypingCould_data()
    {
        QTest::addColumn<QString>("memo");  // "viewer", "viewer while saving", "about"
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("after"); // the memo's text, "" when unchanged
        for (const char *memo : {"viewer while saving", "about"}) {
            for (const char *edit : {"insert", "delete", "replace", "value"})
                QTest::addRow("%s, %s", memo, edit) << memo << edit << "";
        }
        QTest::newRow("viewer, insert") << "viewer" << "insert" << "ab\nXY\nZcd\nlast";
        QTest::newRow("viewer, delete") << "viewer" << "delete" << "ad\nlast";
        QTest::newRow("viewer, replace") << "viewer" << "replace" << "aXY\nZd\nlast";
        QTest::newRow("viewer, value") << "viewer" << "value" << "XY\nZ";
    }

    void assistiveEditsOnlyWhereTypingCould()
    {
        QFETCH(QString, memo);
        QFETCH(QString, edit);
        QFETCH(QString, after);
        writeBytes(folder->file("a.txt"), "abcd\nlast");
        fileName()->setText(QStringLiteral("a.txt"));
        viewFile();
        QPlainTextEdit *target = memo == "about" ? get<QPlainTextEdit>("Memo1") : viewerMemo();
        const QString before = memotext::textOf(target);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(target);
        QVERIFY(accessible && accessible->editableTextInterface() && accessible->textInterface());
        const auto apply = [&] {
            QAccessibleEditableTextInterface *editable = accessible->editableTextInterface();
            if (edit == "insert")
                editable->insertText(2, QStringLiteral("\nXY\nZ"));
            else if (edit == "delete")
                editable->deleteText(1, 3);
            else if (edit == "replace")
                editable->replaceText(1, 3, QStringLiteral("XY\nZ"));
            else
                accessible->setText(QAccessible::Value, QStringLiteral("XY\nZ"));
        };
        if (memo == "viewer while saving") {
            typeAtTheEnd(QStringLiteral("!"));
            bool readOnly = false;
            QTimer::singleShot(0, viewer.get(), [&] {
                readOnly = accessible->state().readOnly;
                apply();
            });
            save();
            QVERIFY(readOnly);
            // What is shown is what was written, and marked so.
            QCOMPARE(memotext::textOf(target), before + u'!');
            QCOMPARE(readBytes(folder->file("a.txt")), QByteArray("abcd\nlast!"));
            QVERIFY(!target->document()->isModified());
            return;
        }
        QCOMPARE(accessible->state().readOnly, after.isEmpty());
        apply();
        QCOMPARE(memotext::textOf(target), after.isEmpty() ? before : after);
        if (!after.isEmpty()) {
            save();
            QCOMPARE(readBytes(folder->file("a.txt")), after.toUtf8());
        }
    }

    // An assistive program reads the text as the file holds it, line by
    // line, whether the memo keeps short lines several to a block or a long
    // line in pieces.
    void assistiveProgramsReadTheLines()
    {
        const QByteArray longLine = QByteArray("word ").repeated(2000);
        writeBytes(folder->file("a.txt"), "first\nsecond\n" + longLine + "\nend");
        fileName()->setText(QStringLiteral("a.txt"));
        viewFile();
        QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(viewerMemo())->textInterface();
        const QString read = text->text(0, text->characterCount());
        QCOMPARE(read.size(), text->characterCount());
        QCOMPARE(read, QString::fromUtf8("first\nsecond\n" + longLine + "\nend"));
        int start = -1;
        int end = -1;
        QCOMPARE(text->textAtOffset(8, QAccessible::ParagraphBoundary, &start, &end), QStringLiteral("second\n"));
        QCOMPARE(std::make_pair(start, end), std::make_pair(6, 13));
        QCOMPARE(text->textAfterOffset(8, QAccessible::ParagraphBoundary, &start, &end).left(10),
                 QStringLiteral("word word "));
        QCOMPARE(text->textAtOffset(9, QAccessible::WordBoundary, &start, &end), QStringLiteral("second"));
        QCOMPARE(text->textBeforeOffset(8, QAccessible::CharBoundary, &start, &end), QStringLiteral("e"));
    }

    // A save round trip changes nothing: a byte-order mark, the characters
    // a memo takes for breaks, non-characters and the line breaks stay byte
    // for byte, after an edit elsewhere too.
    void saveChangesNothingTheUserDidNotChange_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf" "first\nsecond");
        QTest::newRow("two byte-order marks") << QByteArray("\xef\xbb\xbf\xef\xbb\xbf" "x");
        QTest::newRow("paragraph separator U+2029") << QByteArray("a\xe2\x80\xa9" "b\n");
        QTest::newRow("line separator U+2028") << QByteArray("a\xe2\x80\xa8" "b\n");
        QTest::newRow("non-characters U+FDD0 U+FDD1") << QByteArray("a\xef\xb7\x90" "b\xef\xb7\x91" "c");
        QTest::newRow("all at once, CR LF") << QByteArray("\xef\xbb\xbf" "a\xe2\x80\xa9\xef\xb7\x90\r\nb\xe2\x80\xa8");
        QTest::newRow("a stand-in's own code point") << QByteArray("\xf3\xb0\x80\x80" "a\xe2\x80\xa9" "b");
    }

    void saveChangesNothingTheUserDidNotChange()
    {
        QFETCH(QByteArray, bytes);
        writeBytes(folder->file("marks.txt"), bytes);
        fileName()->setText(QStringLiteral("marks.txt"));
        viewFile();
        typeAtTheEnd(QStringLiteral("!"));
        QTest::keyClick(viewerMemo(), Qt::Key_Backspace);
        save();
        QCOMPARE(readBytes(folder->file("marks.txt")), bytes);
    }

    // Files keep their form: UTF-8 with a mark and UTF-16 in either byte
    // order (what Windows' Notepad saves as "Unicode") are shown as text and
    // saved in the same form, mark and line breaks included, byte for byte.
    // Bytes that only begin as UTF-16 does are shown a character for each
    // byte and saved back unchanged.
    void filesKeepTheirForm_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown"); // empty: a character for each byte
        QTest::addColumn<QByteArray>("typed"); // "!" in the file's form
        // Text in UTF-16 after its mark, as Qt's own encoder writes it.
        const auto le = [](const QString &text) {
            return "\xff\xfe" + QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(text));
        };
        const auto be = [](const QString &text) {
            return "\xfe\xff" + QByteArray(QStringEncoder(QStringEncoder::Utf16BE)(text));
        };
        const QByteArray bang = QByteArray("!\0", 2);
        QTest::newRow("UTF-16 LE, CR LF (Notepad)") << le("olá\r\ntchau") << "olá\ntchau" << bang;
        QTest::newRow("UTF-16 LE, LF") << le("olá\ntchau") << "olá\ntchau" << bang;
        QTest::newRow("UTF-16 LE, a lone CR") << le("a\rb") << "a\nb" << bang;
        QTest::newRow("UTF-16 BE, CR LF") << be("olá\r\nПривет") << "olá\nПривет" << QByteArray("\0!", 2);
        QTest::newRow("UTF-16 LE, a character beyond the first plane, NUL")
            << le(QStringLiteral("😀\r\n") + QChar(0)) << QStringLiteral("😀\n") + QChar(0) << bang;
        QTest::newRow("UTF-8 with a mark, CR LF")
            << QByteArray("\xef\xbb\xbf" "a\xc3\xa7\xc3\xa3o\r\nfim") << "ação\nfim" << QByteArray("!");
        // Without a mark, told by their NUL bytes.
        QTest::newRow("UTF-16 LE without a mark, CR LF") << le("olá\r\ntchau").mid(2) << "olá\ntchau" << bang;
        QTest::newRow("UTF-16 BE without a mark, ASCII") << be("ab\r\ncd").mid(2) << "ab\ncd"
                                                         << QByteArray("\0!", 2);
        QTest::newRow("UTF-32 LE with its mark, CR LF")
            << QByteArray("\xff\xfe\0\0o\0\0\0\r\0\0\0\n\0\0\0\0\xf6\x01\0", 20) << "o\n😀"
            << QByteArray("!\0\0\0", 4);
        const QByteArray odd = le("o\r\n") + "x";
        QTest::newRow("UTF-16 LE of an odd length") << odd << "" << QByteArray("!");
        const QByteArray unpaired = QByteArray("\xff\xfe\x00\xd8", 4) + le("a\r\n").mid(2);
        QTest::newRow("UTF-16 LE with a surrogate alone") << unpaired << "" << QByteArray("!");
    }

    void filesKeepTheirForm()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(QByteArray, typed);
        const QString path = folder->file(QStringLiteral("unicode.txt"));
        writeBytes(path, bytes);
        fileName()->setText(QStringLiteral("unicode.txt"));
        viewFile();
        const QString text = memotext::textOf(viewerMemo());
        if (shown.isEmpty())
            QCOMPARE(text.size(), bytes.size());
        else
            QCOMPARE(text, shown);
        MessageBoxCatcher catcher;
        save();
        QCOMPARE(readBytes(path), bytes);
        typeAtTheEnd(QStringLiteral("!"));
        save();
        QCOMPARE(readBytes(path), bytes + typed);
        QCOMPARE(catcher.boxes.size(), 0u);
    }

    // Text an 8-bit file cannot store is not written as "?": saving as UTF-8
    // is asked, and the text stays unsaved when the user declines.
    void textTheFileCannotStoreAsksForUtf8()
    {
        writeBytes(folder->file("latin1.txt"), "caf\xe9\n");
        fileName()->setText(QStringLiteral("latin1.txt"));
        viewFile();
        typeAtTheEnd(QStringLiteral("日本"));

        MessageBoxCatcher catcher;
        catcher.clicks << QStringLiteral("Não");
        save();
        QCOMPARE(catcher.boxes.size(), 1u);
        QCOMPARE(sorted(catcher.boxes.front().buttons), QStringList({"Não", "Sim"}));
        QCOMPARE(readBytes(folder->file("latin1.txt")), QByteArray("caf\xe9\n"));
        QVERIFY(viewerMemo()->document()->isModified());

        catcher.clicks << QStringLiteral("Sim");
        save();
        QCOMPARE(readBytes(folder->file("latin1.txt")), QByteArray("café\n日本"));
        QVERIFY(!viewerMemo()->document()->isModified());
        save(); // UTF-8 from now on, without asking again
        QCOMPARE(catcher.boxes.size(), 2u);
    }

    // 8-bit files are read and written in the system's code page (Windows'
    // ANSI code page, Windows-1252 elsewhere), and the question before a
    // save that would lose characters names it.
    void eightBitFileInTheSystemCodePage()
    {
        const bool cyrillic = files::systemCodePage() == files::Encoding(1251);
        const QString path = folder->file(QStringLiteral("lista.txt"));
        writeBytes(path, "\xcf\xf0\xe8\xe2\xe5\xf2\n");
        fileName()->setText(QStringLiteral("lista.txt"));
        viewFile();
        QCOMPARE(memotext::textOf(viewerMemo()), cyrillic ? QStringLiteral("Привет\n") : QStringLiteral("Ïðèâåò\n"));

        // What the code page holds is saved in it, without a question.
        MessageBoxCatcher catcher;
        typeAtTheEnd(cyrillic ? QStringLiteral("мир") : QStringLiteral("ação"));
        save();
        QCOMPARE(catcher.boxes.size(), 0u);
        QCOMPARE(readBytes(path), QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2\n") +
                                      (cyrillic ? "\xec\xe8\xf0" : "a\xe7\xe3o"));

        // What it does not hold is not lost: saving as UTF-8 is asked.
        typeAtTheEnd(QStringLiteral(" 日本"));
        catcher.clicks << QStringLiteral("Sim");
        save();
        QCOMPARE(catcher.texts(),
                 QStringList(QStringLiteral("O texto tem caracteres que a codificação do arquivo (%1) não "
                                            "pode guardar. Salvar o arquivo em UTF-8?")
                                 .arg(cyrillic ? "Windows-1251" : "Windows-1252")));
        QCOMPARE(readBytes(path), memotext::textOf(viewerMemo()).toUtf8());
    }

    // Keys as in Windows' edit control: Tab moves between the memo and
    // "Salvar"; Enter breaks a line, also inside a line held in pieces.
    void tabMovesBetweenTheMemoAndSalvar()
    {
        viewFile();
        QVERIFY(QTest::qWaitForWindowActive(viewer.get()));
        viewerMemo()->setFocus();
        QTest::keyClick(viewerMemo(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), control<QPushButton>(viewer.get(), "Button1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), viewerMemo());
        QVERIFY(viewerMemo()->toPlainText().isEmpty());
    }

    void enterBreaksTheLine_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Enter") << int(Qt::NoModifier);
        QTest::newRow("Shift+Enter") << int(Qt::ShiftModifier);
    }

    void enterBreaksTheLine()
    {
        QFETCH(int, modifiers);
        // A line long enough to be held in pieces, with no blank to cut at.
        const QByteArray line(3 * memotext::kBlockLength + 5, 'x');
        writeBytes(folder->file("long.txt"), line + "\nend");
        fileName()->setText(QStringLiteral("long.txt"));
        viewFile();
        QVERIFY(viewerMemo()->document()->blockCount() > 2);
        QTextCursor cursor(viewerMemo()->document()->findBlockByNumber(1));
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 10);
        viewerMemo()->setTextCursor(cursor);
        const int at = memotext::TextMap::of(viewerMemo()->document())->offsetAt(cursor.position());
        QTest::keyClick(viewerMemo(), Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        save();
        QCOMPARE(readBytes(folder->file("long.txt")), line.left(at) + "\n" + line.mid(at) + "\nend");
    }

    void fieldsTakeAnyLength()
    {
        const QString longText(100000, u'a');
        for (const char *name : {"Edit1", "Edit3", "Edit9", "Edit11"}) {
            get<QLineEdit>(name)->setText(longText);
            QCOMPARE(get<QLineEdit>(name)->text().size(), longText.size());
        }
    }
};

TORVANE_TEST_MAIN(FilePageTest)
#include "tst_filepage.moc"
