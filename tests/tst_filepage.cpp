// The File page and the viewer window it opens.
#include "Unit1.h"
#include "Unit2.h"
#include "designmetrics.h"
#include "memotext.h"
#include "qtsupport.h"
#include "testplatform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QWindow>

using namespace qtsupport;
using namespace testplatform;

namespace {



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
    // "Ver Arquivo", and the file it shows read in.
    void viewFile()
    {
        click(form.get(), "Button4");
        QTRY_VERIFY(!viewer->isLoading());
    }
    void save() { click(viewer.get(), "Button1"); }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<WorkingFolder>();
        form = std::make_unique<TForm1>();
        viewer = std::make_unique<TForm2>(form->fileNameField());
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

        click(form.get(), "Button3");
        QCOMPARE(fileName()->text(), first);
        click(form.get(), "Button3");
        QCOMPARE(fileName()->text(), folder->file(QStringLiteral("second.txt")));
        click(form.get(), "Button3"); // cancelled
        QCOMPARE(fileName()->text(), folder->file(QStringLiteral("second.txt")));

        QCOMPARE(openAnswers.openedWith, QStringList({"", "", ""}));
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
        click(form.get(), "Button3");
        QCOMPARE(fileName()->text(), picked);
        click(form.get(), "Button3");
        fileName()->clear();
        viewFile();
        save();
        QCOMPARE(openedIn, QStringList(3, QDir(folder->path()).canonicalPath()));
        QCOMPARE(fileName()->text(), QString());
        QVERIFY(!settings.leftBehind());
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
        QCOMPARE(catcher.boxes.size(), 0u);
        QCOMPARE(launches.texts(), QStringList{expected});
        QCOMPARE(launches.commands.front().window, script::Window::Visible);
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
        const qreal s = designmetrics::scaleOf(viewer.get());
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
        QCOMPARE(fileName()->text(), chosen);
        QVERIFY(!QFile::exists(chosen));

        save();
        QCOMPARE(readBytes(chosen), saved("http://v/1\nhttp://v/2"));

        // The name cleared by hand: the dialog opens with the last choice.
        fileName()->clear();
        save();
        QCOMPARE(saveAnswers.openedWith, QStringList({"", chosen}));
        QVERIFY(fileName()->text().isEmpty()); // cancelled
    }

    void saveGoesToTheNameAtThatMoment()
    {
        writeBytes(folder->file("old.txt"), "old content\n");
        fileName()->setText(QStringLiteral("old.txt"));
        viewFile();
        fileName()->setText(QStringLiteral("new.txt"));
        QCOMPARE(viewerMemo()->toPlainText(), QStringLiteral("old content\n"));
        save();
        QCOMPARE(readBytes(folder->file("new.txt")), saved("old content\n"));
        QCOMPARE(readBytes(folder->file("old.txt")), QByteArray("old content\n"));
    }

    // The platform's own line breaks: LF on Linux, CR LF on Windows.
    void savedFileHasThePlatformsBreaksAndNoneAdded()
    {
        writeBytes(folder->file("l.txt"), "a\r\nb\rc\nd");
        fileName()->setText(QStringLiteral("l.txt"));
        viewFile();
        save();
        QCOMPARE(readBytes(folder->file("l.txt")), saved("a\nb\nc\nd"));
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
        QCOMPARE(readBytes(folder->file("long.txt")), saved(line + "\nend"));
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
        QCOMPARE(readBytes(folder->file("enc.txt")), saved(bytes));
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

    void failedSaveKeepsTheText()
    {
        fileName()->setText(folder->file(QStringLiteral("no folder/list.txt")));
        MessageBoxCatcher catcher;
        viewFile();
        catcher.boxes.clear();
        viewerMemo()->setPlainText(QStringLiteral("precious edits"));
        save();
        QCOMPARE(catcher.boxes.size(), 1u);
        QCOMPARE(catcher.boxes.front().text,
                 QStringLiteral("Cannot create file \"%1\". %2.")
                     .arg(native(folder->file(QStringLiteral("no folder/list.txt"))),
                          reasonFor(Failure::PathNotFound)));
        QCOMPARE(viewerMemo()->toPlainText(), QStringLiteral("precious edits"));
    }
};

QTEST_MAIN(FilePageTest)
#include "tst_filepage.moc"
