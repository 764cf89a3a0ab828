// The listing pages and the life of the relay file, with commands captured
// through the launch seam and the timer's tick driven by hand.
#include "Unit1.h"
#include "Unit2.h"
#include "designmetrics.h"
#include "listingfailurenote.h"
#include "listingmonitor.h"
#include "failuretext.h"
#include "listingtext.h"
#include "memotext.h"
#include "qtsupport.h"
#include "relaymirror.h"
#include "testmain.h"
#include "textcodec.h"
#include "testplatform.h"

#include <QAccessible>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QThread>
#include <QGuiApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QToolButton>

#include <atomic>
#include <memory>
#include <new>


using namespace qtsupport;
using namespace testplatform;

namespace {



const char *const kOutputMemos[] = {"Memo2", "Memo3", "Memo5", "Memo6", "Memo7"};

const QString kDown = QStringLiteral("ERRO: servidor fora do ar (codigo 503)");

// What a screen reader is told a widget is called.
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

} // namespace

class ListingTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkingFolder> folder;
    std::unique_ptr<QTemporaryDir> bin;
    std::unique_ptr<ScopedEnv> path;
    std::unique_ptr<TForm1> form;
    RecordingLauncher launches;

    template <typename T>
    T *get(const char *name) { return control<T>(form.get(), name); }
    QTabWidget *pages() { return get<QTabWidget>("PageControl1"); }
    QString relay() const { return folder->file(QStringLiteral("output.txt")); }
    // One timer tick, and the load it may have started brought to its end.
    void tick()
    {
        QMetaObject::invokeMethod(form.get(), "Timer1Timer");
        const auto *mirror = form->findChild<RelayMirror *>(QStringLiteral("RelayMirror"));
        QVERIFY(mirror);
        QTRY_VERIFY(!mirror->isLoading());
    }
    void click(const char *button) { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    void clickTab(int index)
    {
        QTabBar *tabs = pages()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }
    void showAndActivate()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    // The real launch, with the stand-ins for what it runs: the fixture
    // script (Linux) or perl.exe (Windows), first on the search path.
    void launchForReal()
    {
        bin = std::make_unique<QTemporaryDir>();
        installStandIns(folder->path(), bin->path());
        path = std::make_unique<ScopedEnv>(
            "PATH", QFile::encodeName(native(bin->path()) + QDir::listSeparator()) + qgetenv("PATH"));
        form->setLauncher([](const script::Command &command, const script::LaunchPlace &place) {
            return script::launch(command, place);
        });
    }
    // Launches that wait, as on a working folder that does not answer,
    // until released, then are recorded; released at the latest as the
    // returned guard goes.
    auto holdLaunches()
    {
        auto released = std::make_shared<std::atomic<bool>>(false);
        form->setLauncher([record = launches.launcher(), released](const script::Command &command,
                                                                   const script::LaunchPlace &place) {
            const QDeadlineTimer deadline(20000);
            while (!released->load() && !deadline.hasExpired())
                QThread::msleep(1);
            return record(command, place);
        });
        return std::make_pair(released, qScopeGuard([released] { released->store(true); }));
    }
    ListingFailureNote *note() { return form->findChild<ListingFailureNote *>(QStringLiteral("ListingFailureNote")); }
    QString noteText() { return note()->text(); }
    QPlainTextEdit *noteArea() { return note()->findChild<QPlainTextEdit *>(QStringLiteral("ListingFailureNoteText")); }
    // A failing listing started from the New page, its error output the
    // bytes given; once the note shows it.
    void failWith(const QByteArray &errorOutput)
    {
        writeBytes(folder->file(QStringLiteral("error-output")), errorOutput);
        const ScopedEnv fails("TORVANE_FIXTURE_STATUS", "2");
        const ScopedEnv words("TORVANE_FIXTURE_ERROR_FILE",
                              QFile::encodeName(native(folder->file(QStringLiteral("error-output")))));
        MessageBoxCatcher catcher;
        click("Button7");
        QTRY_VERIFY_WITH_TIMEOUT(!noteText().isEmpty() || !catcher.boxes.empty(), 20000);
        QVERIFY2(catcher.boxes.empty(), qPrintable(catcher.texts().join(u'\n')));
    }
    QLabel *listingState() { return get<QLabel>("ListingState"); }
    QString shownState() { return listingState()->isVisible() ? listingState()->text() : QString(); }
    QStringList memoTexts()
    {
        QStringList texts;
        for (const char *name : kOutputMemos)
            texts << get<QPlainTextEdit>(name)->toPlainText();
        return texts;
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<WorkingFolder>();
        writeBytes(relay(), "left over from an earlier run\n");
        form = std::make_unique<TForm1>();
        launches = {};
        form->setLauncher(launches.launcher());
        form->findChild<QTimer *>(QStringLiteral("Timer1"))->stop();
        // The relay file emptied, as start-up asks.
        QTRY_VERIFY(relayIdle(form.get()));
    }

    void cleanup()
    {
        form.reset();
        path.reset();
        bin.reset();
        folder.reset();
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("text");
        const auto row = [](const char *name, int page, const char *text) {
            QTest::newRow(name) << QString::fromLatin1(name) << page << QString::fromUtf8(text);
        };
        row("Button7", 3, "Recente");
        row("Label5", 3, "pagina:");
        row("Edit5", 3, "1");
        row("Label6", 4, "busca:");
        row("Edit6", 4, "");
        row("Button8", 4, "Buscar");
        row("Label7", 4, "pagina:");
        row("Edit7", 4, "1");
        row("Button9", 5, "Categoria");
        row("Label8", 5, "pagina:");
        row("Edit8", 5, "1");
        row("Label9", 6, "categoria:");
        row("Edit9", 6, "");
        row("Edit10", 6, "1");
        row("Button10", 6, "Listar");
        row("Label10", 6, "pagina:");
        row("Button12", 6, "Baixar");
        row("Label11", 7, "Url / File");
        row("Edit11", 7, "");
        row("Button11", 7, "info / link");
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(int, page);
        QFETCH(QString, text);
        QWidget *widget = form->findChild<QWidget *>(name);
        QVERIFY(widget);
        QVERIFY(pages()->widget(page)->isAncestorOf(widget));
        QCOMPARE(widget->property("text").toString(), text);
    }

    void outputMemos()
    {
        for (int i = 0; i < 5; ++i) {
            auto *memo = get<QPlainTextEdit>(kOutputMemos[i]);
            QVERIFY(pages()->widget(3 + i)->isAncestorOf(memo));
            QVERIFY(memo->isReadOnly());
            QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
            QVERIFY(memo->toPlainText().isEmpty());
        }
        const QStringList modes = {"Down", "Wget"};
        const QStringList kinds = {"url (info)", "url (link)", "file (info)", "file (link)"};
        for (const auto &[name, items] : {std::pair{"ComboBox4", modes}, {"ComboBox3", kinds}}) {
            auto *combo = get<QComboBox>(name);
            QStringList texts;
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
            QCOMPARE(texts, items);
            QCOMPARE(combo->currentIndex(), 0);
            QVERIFY(!combo->isEditable());
        }
    }

    void tabOrder_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("New") << 3 << QStringList{"Memo2", "Button7", "Edit5"};
        QTest::newRow("Search") << 4 << QStringList{"Edit6", "Button8", "Edit7", "Memo3"};
        QTest::newRow("Categorie") << 5 << QStringList{"Memo5", "Button9", "Edit8"};
        QTest::newRow("List") << 6
                              << QStringList{"Edit9", "Edit10", "Button10", "Memo6", "Button12",
                                             "ComboBox4"};
        QTest::newRow("Info / Link") << 7 << QStringList{"Edit11", "ComboBox3", "Memo7", "Button11"};
    }

    void tabOrder()
    {
        QFETCH(int, page);
        QFETCH(QStringList, order);
        showAndActivate();
        pages()->setCurrentIndex(page);
        get<QWidget>(qPrintable(order.front()))->setFocus();
        QStringList seen;
        for (int i = 0; i < order.size(); ++i) {
            seen << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(seen, order);
    }

    void actionCommands_data()
    {
        QTest::addColumn<QStringList>("fields"); // name=value pairs
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("visible");
        QTest::newRow("Recente") << QStringList{"Edit5=2"} << "Button7"
                                 << "cmd.exe /c perl script.pl --new --page 2 > output.txt" << false;
        QTest::newRow("Recente, empty page") << QStringList{"Edit5="} << "Button7"
                                             << "cmd.exe /c perl script.pl --new --page  > output.txt"
                                             << false;
        QTest::newRow("Buscar") << QStringList{"Edit6=one piece", "Edit7=3"} << "Button8"
                                << "cmd.exe /c perl script.pl --search one piece --page 3 > output.txt"
                                << false;
        QTest::newRow("Categoria") << QStringList{"Edit8=1"} << "Button9"
                                   << "cmd.exe /c perl script.pl --categorie --page 1 > output.txt"
                                   << false;
        QTest::newRow("Listar") << QStringList{"Edit9=Slice of Life", "Edit10=2"} << "Button10"
                                << "cmd.exe /c perl script.pl --list \"Slice of Life\" --page 2 > "
                                   "output.txt"
                                << false;
        QTest::newRow("Listar, empty category")
            << QStringList{"Edit9="} << "Button10"
            << "cmd.exe /c perl script.pl --list \"\" --page 1 > output.txt" << false;
        QTest::newRow("Baixar, empty category")
            << QStringList{"Edit9=", "ComboBox4=1"} << "Button12"
            << "cmd.exe /c perl script.pl --list \"\" --page 1 --wget" << true;
        QTest::newRow("Baixar") << QStringList{"Edit9=Ação", "Edit10=4"} << "Button12"
                                << "cmd.exe /c perl script.pl --list \"Ação\" --page 4 --down" << true;
        QTest::newRow("url (info)") << QStringList{"Edit11=http://v/1", "ComboBox3=0"} << "Button11"
                                    << "cmd.exe /c perl script.pl --url \"http://v/1\" --info > "
                                       "output.txt"
                                    << false;
        QTest::newRow("url (link)") << QStringList{"Edit11=http://v/1", "ComboBox3=1"} << "Button11"
                                    << "cmd.exe /c perl script.pl --url \"http://v/1\" --link > "
                                       "output.txt"
                                    << false;
        QTest::newRow("file (info)") << QStringList{"Edit11=my list.txt", "ComboBox3=2"} << "Button11"
                                     << "cmd.exe /c perl script.pl --file \"my list.txt\" --info > "
                                        "output.txt"
                                     << false;
        QTest::newRow("file (link)") << QStringList{"Edit11=l.txt", "ComboBox3=3"} << "Button11"
                                     << "cmd.exe /c perl script.pl --file \"l.txt\" --link > output.txt"
                                     << false;
        QTest::newRow("info / link, empty field") << QStringList{"Edit11="} << "Button11" << ""
                                                  << false;
    }

    void actionCommands()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, button);
        QFETCH(QString, expected);
        QFETCH(bool, visible);
        for (const QString &field : fields) {
            const QString name = field.section(u'=', 0, 0);
            const QString value = field.section(u'=', 1);
            if (auto *combo = form->findChild<QComboBox *>(name))
                combo->setCurrentIndex(value.toInt());
            else
                get<QLineEdit>(qPrintable(name))->setText(value);
        }
        MessageBoxCatcher catcher;
        click(qPrintable(button));
        QTRY_VERIFY(relayIdle(form.get()));
        QCOMPARE(catcher.boxes.size(), 0u);
        if (expected.isEmpty()) {
            QCOMPARE(launches.commands.size(), 0u);
            return;
        }
        QCOMPARE(launches.texts(), QStringList{expected});
        QCOMPARE(launches.commands.front().window,
                 visible ? script::Window::Visible : script::Window::Hidden);
    }

    void actionsSwallowFailures()
    {
        form->setLauncher([](const script::Command &, const script::LaunchPlace &) -> script::LaunchResult {
            throw std::runtime_error("cannot start");
        });
        get<QLineEdit>("Edit11")->setText(QStringLiteral("u"));
        MessageBoxCatcher catcher;
        for (const char *button : {"Button7", "Button8", "Button9", "Button10", "Button11", "Button12"})
            click(button);
        QCOMPARE(catcher.boxes.size(), 0u);
        QCOMPARE(readBytes(relay()), QByteArray());
    }

    void relayFileIsEmptiedAtStart()
    {
        QCOMPARE(readBytes(relay()), QByteArray());
        pages()->setCurrentIndex(3);
        tick();
        QVERIFY(get<QPlainTextEdit>("Memo2")->toPlainText().isEmpty());
    }

    void relayFileThatCannotBeCreatedIsReportedAndStartGoesOn()
    {
        form.reset();
        QFile::remove(relay());
        QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("output.txt")));
        MessageBoxCatcher catcher;
        TForm1 second;
        QTRY_COMPARE(catcher.boxes.size(), 1u);
        QCOMPARE(catcher.boxes.front().icon, QMessageBox::Critical);
        QCOMPARE(catcher.boxes.front().text,
                 QStringLiteral("Cannot create file \"%1\". %2.")
                     .arg(native(relay()), reasonFor(Failure::IsDirectory)));
        QCOMPARE(second.windowTitle(), QStringLiteral("Torvane GUI v1.1 (script >= v1.6)"));
    }

    void tickShowsTheFileInTheMemoOfThePageOnTop_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("memo"); // index into kOutputMemos, or -1 for none
        QTest::newRow("Inicio") << 0 << -1;
        QTest::newRow("Url") << 1 << -1;
        QTest::newRow("File") << 2 << -1;
        QTest::newRow("New") << 3 << 0;
        QTest::newRow("Search") << 4 << 1;
        QTest::newRow("Categorie") << 5 << 2;
        QTest::newRow("List") << 6 << 3;
        QTest::newRow("Info / Link") << 7 << 4;
    }

    void tickShowsTheFileInTheMemoOfThePageOnTop()
    {
        QFETCH(int, page);
        QFETCH(int, memo);
        for (const char *name : kOutputMemos)
            get<QPlainTextEdit>(name)->setPlainText(QStringLiteral("kept"));
        writeBytes(relay(), "line one\r\nline two\n");
        pages()->setCurrentIndex(page);
        tick();
        QStringList expected(5, QStringLiteral("kept"));
        if (memo >= 0)
            expected[memo] = QStringLiteral("line one\nline two\n");
        QCOMPARE(memoTexts(), expected);
    }

    void finishedListingIsNotSetAgainAndKeepsItsScrollPosition()
    {
        QByteArray listing;
        for (int i = 0; i < 300; ++i)
            listing += "episode " + QByteArray::number(i) + "\n";
        writeBytes(relay(), listing);
        showAndActivate();
        pages()->setCurrentIndex(3);
        auto *memo = get<QPlainTextEdit>("Memo2");
        tick();
        QCOMPARE(memo->toPlainText(), QString::fromLatin1(listing));

        memo->verticalScrollBar()->setValue(120);
        QSignalSpy changes(memo, &QPlainTextEdit::textChanged);
        tick();
        tick();
        // The same content written anew is still the same listing.
        writeBytes(relay(), listing);
        tick();
        QCOMPARE(changes.count(), 0);
        QCOMPARE(memo->verticalScrollBar()->value(), 120);

        writeBytes(relay(), "a new listing\n");
        tick();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(memo->toPlainText(), QStringLiteral("a new listing\n"));
    }

    void failedLoadKeepsTheMemoWithoutAWord()
    {
        pages()->setCurrentIndex(4);
        writeBytes(relay(), "finished listing\n");
        tick();
        MessageBoxCatcher catcher;
        {
            writeBytes(relay(), "half of the next");
            const RunningListing running(relay());
            tick();
            QCOMPARE(get<QPlainTextEdit>("Memo3")->toPlainText(), QStringLiteral("finished listing\n"));
        }
        QFile::remove(relay());
        tick();
        QCOMPARE(get<QPlainTextEdit>("Memo3")->toPlainText(), QStringLiteral("finished listing\n"));
        QCOMPARE(catcher.boxes.size(), 0u);
    }

    void pageExit_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("tab click from inside") << "tab click" << true;
        QTest::newRow("Ctrl+Tab from inside") << "ctrl+tab" << true;
        QTest::newRow("click on its own tab") << "own tab" << true;
        QTest::newRow("focus in and out again") << "in and out" << true;
        QTest::newRow("tab click, never inside") << "tab only" << false;
        QTest::newRow("arrow keys on the tab strip") << "arrows" << false;
        QTest::newRow("another window and back") << "other window" << false;
        QTest::newRow("focus within the page") << "within" << false;
    }

    void pageExit()
    {
        QFETCH(QString, how);
        QFETCH(bool, emptied);
        TForm2 viewer(form->fileNameField(), designmetrics::scaleOf(form.get()));
        form->setViewer(&viewer);
        showAndActivate();
        QTabBar *tabs = pages()->tabBar();
        clickTab(3);
        writeBytes(relay(), "listing on show\n");
        const auto focusInside = [&] {
            get<QLineEdit>("Edit5")->setFocus(Qt::MouseFocusReason);
            QCOMPARE(QApplication::focusWidget(), get<QLineEdit>("Edit5"));
        };

        MessageBoxCatcher catcher;
        if (how == "tab click") {
            focusInside();
            clickTab(1);
        } else if (how == "ctrl+tab") {
            focusInside();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
            QCOMPARE(pages()->currentIndex(), 4);
        } else if (how == "own tab") {
            get<QPlainTextEdit>("Memo2")->setFocus(Qt::MouseFocusReason);
            clickTab(3);
        } else if (how == "in and out") {
            focusInside();
            tabs->setFocus(Qt::TabFocusReason);
        } else if (how == "tab only") {
            clickTab(4);
            clickTab(6);
        } else if (how == "arrows") {
            QTest::keyClick(tabs, Qt::Key_Right);
            QTest::keyClick(tabs, Qt::Key_Right);
            QCOMPARE(pages()->currentIndex(), 5);
        } else if (how == "other window") {
            focusInside();
            viewer.show();
            viewer.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&viewer));
            form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
            QCOMPARE(QApplication::focusWidget(), get<QLineEdit>("Edit5"));
        } else if (how == "within") {
            focusInside();
            get<QPushButton>("Button7")->setFocus(Qt::TabFocusReason);
            get<QPlainTextEdit>("Memo2")->setFocus(Qt::TabFocusReason);
        }
        QTRY_VERIFY(relayIdle(form.get()));
        QCOMPARE(readBytes(relay()), emptied ? QByteArray() : QByteArray("listing on show\n"));
        QCOMPARE(catcher.boxes.size(), 0u);
    }

    // The focus never entered the New page, so its listing is still there
    // for the Search page; from inside, the Search page starts blank.
    void switchingBetweenListingPages()
    {
        showAndActivate();
        clickTab(3);
        writeBytes(relay(), "recent releases\n");
        tick();
        clickTab(4);
        tick();
        QCOMPARE(get<QPlainTextEdit>("Memo3")->toPlainText(), QStringLiteral("recent releases\n"));

        get<QLineEdit>("Edit6")->setFocus(Qt::MouseFocusReason);
        clickTab(5);
        tick();
        QVERIFY(get<QPlainTextEdit>("Memo5")->toPlainText().isEmpty());
        QCOMPARE(get<QPlainTextEdit>("Memo2")->toPlainText(), QStringLiteral("recent releases\n"));
    }

    void leavingWhileAListingWritesIsReportedAndKeepsItsOutput()
    {
        showAndActivate();
        clickTab(3);
        get<QLineEdit>("Edit5")->setFocus(Qt::MouseFocusReason);
        writeBytes(relay(), "first half of a listing\n");
        const RunningListing running(relay());
        MessageBoxCatcher catcher;
        clickTab(1);
        QTRY_COMPARE(catcher.boxes.size(), 1u);
        QCOMPARE(catcher.boxes.front().icon, QMessageBox::Critical);
        QCOMPARE(catcher.boxes.front().text,
                 QStringLiteral("Cannot create file \"%1\". %2.")
                     .arg(native(relay()), reasonFor(Failure::InUse)));
        QCOMPARE(readBytes(relay()), QByteArray("first half of a listing\n"));
    }

    void categoryDownloadWritesItsStatusLine()
    {
        showAndActivate();
        clickTab(6);
        get<QLineEdit>("Edit9")->setText(QStringLiteral("Ação"));
        click("Button12");
        QTRY_VERIFY(relayIdle(form.get()));
        QCOMPARE(launches.commands.size(), 1u);
        QCOMPARE(readBytes(relay()), saved("Baixando categoria\n"));
        QVERIFY(get<QPlainTextEdit>("Memo4")->toPlainText().isEmpty());
        tick();
        QCOMPARE(get<QPlainTextEdit>("Memo6")->toPlainText(), QStringLiteral("Baixando categoria\n"));

        // The next exit empties the file again.
        get<QLineEdit>("Edit9")->setFocus(Qt::MouseFocusReason);
        clickTab(3);
        QTRY_VERIFY(relayIdle(form.get()));
        QCOMPARE(readBytes(relay()), QByteArray());
    }

    void statusLineThatCannotBeSavedIsNotLeftBehind()
    {
        showAndActivate();
        clickTab(6);
        MessageBoxCatcher catcher;
        {
            const RunningListing running(relay());
            click("Button12");
            QTRY_VERIFY(relayIdle(form.get()));
        }
        QCOMPARE(catcher.boxes.size(), 0u);
        QVERIFY(get<QPlainTextEdit>("Memo4")->toPlainText().isEmpty());
        writeBytes(relay(), "later listing\n");
        get<QLineEdit>("Edit9")->setFocus(Qt::MouseFocusReason);
        clickTab(3);
        QTRY_VERIFY(relayIdle(form.get()));
        QCOMPARE(readBytes(relay()), QByteArray());
    }

    // A category download whose launch waits on the working folder: a page
    // exit made meanwhile is saved after its status line, as pressed.
    void statusLineKeepsItsPlaceBeforeALaterPageExit()
    {
        showAndActivate();
        clickTab(6);
        auto [released, release] = holdLaunches();
        click("Button12");
        get<QLineEdit>("Edit9")->setFocus(Qt::MouseFocusReason);
        clickTab(3);
        released->store(true);
        QTRY_VERIFY(relayIdle(form.get()));
        QCOMPARE(launches.commands.size(), 1u);
        QCOMPARE(readBytes(relay()), QByteArray());
    }

    // Presses while a launch waits on the working folder: kept in the
    // order pressed, each download once, the listing asked last in place
    // of one that had not started; meanwhile the status bar says what waits.
    void pressesWhileALaunchWaits()
    {
        showAndActivate();
        clickTab(6);
        auto [released, release] = holdLaunches();
        for (const QString &category : {QStringLiteral("A"), QStringLiteral("B")}) {
            get<QLineEdit>("Edit9")->setText(category);
            click("Button12");
        }
        for (const QString &page : {QStringLiteral("1"), QStringLiteral("2")}) {
            get<QLineEdit>("Edit10")->setText(page);
            click("Button10");
        }
        QTRY_COMPARE_WITH_TIMEOUT(shownState(),
                                  QStringLiteral("A pasta de trabalho não responde; 3 comandos começam, na ordem "
                                                 "pedida, quando ela responder."),
                                  5000);
        released->store(true);
        QTRY_VERIFY(relayIdle(form.get()));
        QCOMPARE(launches.texts(), QStringList({"cmd.exe /c perl script.pl --list \"A\" --page 1 --down",
                                                "cmd.exe /c perl script.pl --list \"B\" --page 1 --down",
                                                "cmd.exe /c perl script.pl --list \"B\" --page 2 > output.txt"}));
        // Each ran in the working folder, named whole.
        QCOMPARE(launches.folders, std::vector<std::string>(3, QDir::toNativeSeparators(QDir::currentPath()).toStdString()));
        QTRY_COMPARE(shownState(), QString());
    }

    // Windows' Open dialog moves the process's working folder while the
    // user browses (Wine's does not: the test moves it as Windows does).
    // What runs meanwhile, the relay file's reads and saves and a
    // listing's launch, keeps to the working folder: another folder that
    // holds its own script.pl and output.txt is neither read nor changed.
    void whileADialogMovesTheWorkingFolder()
    {
        launchForReal();
        showAndActivate();
        clickTab(3);
        QTRY_VERIFY(relayIdle(form.get()));
        const QTemporaryDir other;
        const QString othersOutput = other.filePath(QStringLiteral("output.txt"));
        const QByteArray othersText = "another folder's listing\n";
        writeBytes(othersOutput, othersText);
        writeBytes(other.filePath(QStringLiteral("script.pl")), "another folder's script\n");

        MessageBoxCatcher catcher;
        bool browsed = false;
        bool listed = false;
        QString shown;
        QByteArray afterExit = "<not saved>";
        form->openDialog().setRunner([&](FileDialog &, QWidget *) {
            const InFolder browsing(other.path());
            browsed = true;
            click("Button7");
            // Ended, so that its script no longer holds the relay file.
            const auto *status = form->findChild<ListingMonitor *>(QStringLiteral("ListingMonitor"));
            listed = QTest::qWaitFor(
                [&] {
                    return status->state() == script::ListingStateMachine::State::Succeeded &&
                           readBytes(relay()).contains("end of listing") && relayIdle(form.get());
                },
                30000);
            tick();
            shown = get<QPlainTextEdit>("Memo2")->toPlainText();
            QMetaObject::invokeMethod(form.get(), "TabSheet4Exit");
            if (QTest::qWaitFor([&] { return relayIdle(form.get()); }, 10000))
                afterExit = readBytes(relay());
            return false;
        });
        QMetaObject::invokeMethod(form.get(), "Button3Click");
        QTRY_VERIFY_WITH_TIMEOUT(browsed && !form->openDialog().isOpen(), 40000);
        QVERIFY2(listed, qPrintable(catcher.texts().join(u'\n')));
        QVERIFY(shown.endsWith(QStringLiteral("end of listing\n")));
        QCOMPARE(afterExit, QByteArray());
        QCOMPARE(readBytes(othersOutput), othersText);
        QCOMPARE(QDir(other.path()).entryList(QDir::Files, QDir::Name), QStringList({"output.txt", "script.pl"}));
        QCOMPARE(catcher.boxes.size(), 0u);
        QCOMPARE(QDir::currentPath(), folder->path());
    }

    void categoryDownloadThatCannotStartWritesNoStatusLine()
    {
        launches.result.perlMissing = true;
        MessageBoxCatcher catcher;
        click("Button12");
        QTRY_VERIFY(relayIdle(form.get()));
        QCOMPARE(catcher.boxes.size(), 1u);
        QVERIFY(catcher.boxes.front().text.contains(QStringLiteral("perl")));
        QCOMPARE(readBytes(relay()), QByteArray());
    }

    void closeDeletesTheRelayFileQuietly()
    {
        showAndActivate();
        QSignalSpy closed(form.get(), &TForm1::closed);
        form->close();
        QCOMPARE(closed.count(), 1);
        QTRY_VERIFY(!QFile::exists(relay()));

        // A delete that fails says nothing.
        TForm1 second;
        second.show();
        QTRY_VERIFY(relayIdle(&second));
        QVERIFY(QFile::remove(relay()));
        QVERIFY(QDir(folder->path()).mkpath(QStringLiteral("output.txt/inside")));
        MessageBoxCatcher catcher;
        second.close();
        QCOMPARE(catcher.boxes.size(), 0u);
    }

    // A listing that fails, from any page: the window says so below the
    // page's memo, with the status and the script's words, without a box
    // and without taking the keyboard from the field the user types in.
    void failingListingSaysWhy_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field"); // where the user goes on typing
        QTest::addColumn<QString>("memo");
        QTest::newRow("Recente") << 3 << "Button7" << "Edit5" << "Memo2";
        QTest::newRow("Buscar") << 4 << "Button8" << "Edit6" << "Memo3";
        QTest::newRow("Categoria") << 5 << "Button9" << "Edit8" << "Memo5";
        QTest::newRow("Listar") << 6 << "Button10" << "Edit9" << "Memo6";
        QTest::newRow("info / link") << 7 << "Button11" << "Edit11" << "Memo7";
    }

    void failingListingSaysWhy()
    {
        QFETCH(int, page);
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, memo);
        launchForReal();
        const ScopedEnv fails("TORVANE_FIXTURE_STATUS", "2");
        const ScopedEnv hold("TORVANE_FIXTURE_HOLD", QFile::encodeName(native(folder->file("release"))));
        showAndActivate();
        clickTab(page);
        get<QLineEdit>("Edit11")->setText(QStringLiteral("http://v/1"));
        auto *output = get<QPlainTextEdit>(qPrintable(memo));
        const QRect memoPlace = output->geometry();
        MessageBoxCatcher catcher;

        QVERIFY(!listingState()->isVisible());
        click(qPrintable(button));
        const QString caption = get<QPushButton>(qPrintable(button))->text();
        const QString running = QStringLiteral("Listagem \"%1\" em andamento…").arg(caption);
        QTRY_COMPARE(shownState(), running);
        QCOMPARE(accessibleName(listingState()), running);
        QCOMPARE(noteText(), QString());

        auto *typing = get<QLineEdit>(qPrintable(field));
        typing->setFocus(Qt::MouseFocusReason);
        writeBytes(folder->file(QStringLiteral("release")), "");
        const QString failure =
            QStringLiteral("A listagem \"%1\" terminou com erro (código 2):\n%2").arg(caption, kDown);
        QTRY_COMPARE_WITH_TIMEOUT(noteText(), failure, 10000);
        QCOMPARE(shownState(), QString());
        QVERIFY(note()->isVisible());
        // With the desktop's warning sign, fetched as the note first shows.
        QVERIFY(!note()->findChild<QLabel *>(QStringLiteral("ListingFailureNoteIcon"))->pixmap().isNull());
        QCOMPARE(note()->parentWidget(), pages()->widget(page));
        // Announced by how it ended, then the script's words.
        QAccessibleInterface *alert = QAccessible::queryAccessibleInterface(note());
        QCOMPARE(alert->role(), QAccessible::AlertMessage);
        QCOMPARE(alert->text(QAccessible::Name), failure.section(u'\n', 0, 0));
        QCOMPARE(alert->text(QAccessible::Description), kDown);
        QCOMPARE(accessibleName(noteArea()), QStringLiteral("Mensagem de erro da listagem"));
        // A short failure shows whole, without scrolling.
        QCOMPARE(noteArea()->verticalScrollBar()->maximum(), 0);
        // Below the memo, which gives up the room and shows the relay as ever.
        QVERIFY(note()->geometry().top() > output->geometry().bottom());
        QCOMPARE(note()->geometry().bottom(), memoPlace.bottom());
        QCOMPARE(QApplication::focusWidget(), typing);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
        QVERIFY(typing->text().endsWith(u'7'));
        QCOMPARE(catcher.boxes.size(), 0u);
        tick();
        QCOMPARE(output->toPlainText(), QString());

        // Put away with its close button; the memo has its room back.
        QTest::mouseClick(note()->findChild<QToolButton *>(QStringLiteral("ListingFailureNoteClose")), Qt::LeftButton);
        QCOMPARE(noteText(), QString());
        QCOMPARE(output->geometry(), memoPlace);
        QCOMPARE(QApplication::focusWidget(), typing);
    }

    // The failure stays in sight on every listing page until it is put
    // away, and goes when the next listing starts.
    void failureFollowsThePageOnTopUntilTheNextListing()
    {
        launchForReal();
        showAndActivate();
        clickTab(3);
        {
            const ScopedEnv fails("TORVANE_FIXTURE_STATUS", "3");
            click("Button7");
            QTRY_VERIFY_WITH_TIMEOUT(!noteText().isEmpty(), 10000);
        }
        const QRect newMemo = get<QPlainTextEdit>("Memo2")->geometry();
        clickTab(6);
        QCOMPARE(note()->parentWidget(), pages()->widget(6));
        QVERIFY(noteText().startsWith(QStringLiteral("A listagem \"Recente\" terminou com erro (código 3)")));
        clickTab(1);
        QVERIFY(!note()->isVisible());
        clickTab(4);
        QVERIFY(note()->isVisible());
        QVERIFY(get<QPlainTextEdit>("Memo2")->geometry().height() > newMemo.height());

        click("Button8");
        QTRY_COMPARE(noteText(), QString());
        const auto *status = form->findChild<ListingMonitor *>(QStringLiteral("ListingMonitor"));
        QTRY_VERIFY_WITH_TIMEOUT(status->state() == script::ListingStateMachine::State::Succeeded, 10000);
        QCOMPARE(shownState(), QString());
        QCOMPARE(noteText(), QString());
    }

    // Listings that do not fail say nothing, whatever they print on their
    // error output; nor do those ended before they could end on their own.
    void listingsThatDoNotFailSayNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("succeeds printing megabytes of warnings") << "flood";
        QTest::newRow("superseded by a newer one") << "superseded";
        QTest::newRow("ended as the window closes") << "closed";
    }

    void listingsThatDoNotFailSayNothing()
    {
        QFETCH(QString, how);
        launchForReal();
        showAndActivate();
        clickTab(3);
        MessageBoxCatcher catcher;
        auto *status = form->findChild<ListingMonitor *>(QStringLiteral("ListingMonitor"));
        if (how == "flood") {
            const ScopedEnv flood("TORVANE_FIXTURE_FLOOD", QByteArray::number(4 << 20));
            click("Button7");
            QTRY_VERIFY_WITH_TIMEOUT(status->state() == script::ListingStateMachine::State::Succeeded, 30000);
            tick();
            QVERIFY(get<QPlainTextEdit>("Memo2")->toPlainText().endsWith(QStringLiteral("end of listing\n")));
        } else {
            const ScopedEnv fails("TORVANE_FIXTURE_STATUS", "2");
            const ScopedEnv hold("TORVANE_FIXTURE_HOLD", QFile::encodeName(native(folder->file("release"))));
            click("Button7");
            QTRY_VERIFY(!shownState().isEmpty());
            if (how == "superseded") {
                qunsetenv("TORVANE_FIXTURE_STATUS");
                writeBytes(folder->file(QStringLiteral("release")), "");
                click("Button7");
                QTRY_VERIFY_WITH_TIMEOUT(status->state() == script::ListingStateMachine::State::Succeeded, 10000);
            } else {
                form->close();
                QCOMPARE(status->state(), script::ListingStateMachine::State::EndedAtClose);
            }
        }
        QCOMPARE(noteText(), QString());
        QCOMPARE(shownState(), QString());
        QCOMPARE(catcher.boxes.size(), 0u);
    }

    // Words the script printed in the system's code page read as listings do.
    void failureInTheSystemCodePage()
    {
        launchForReal();
        const ScopedEnv fails("TORVANE_FIXTURE_STATUS", "1");
        const ScopedEnv words("TORVANE_FIXTURE_ERROR", "N\xe3o h\xe1 conex\xe3o");
        showAndActivate();
        clickTab(5);
        click("Button9");
        QTRY_COMPARE_WITH_TIMEOUT(noteText(),
                                  QStringLiteral("A listagem \"Categoria\" terminou com erro (código 1):\n"
                                                 "Não há conexão"),
                                  10000);
    }

    // What users ran into: each failure reads to its last line in the note,
    // which wraps (long words too) and scrolls rather than hide it; Perl's
    // own failure is said first; what is copied is what is shown.
    void noteShowsAllOfAFailure_data()
    {
        QTest::addColumn<QByteArray>("errorOutput");
        QTest::addColumn<QStringList>("shown"); // pieces the note holds, in this order
        const QByteArray warning = "aviso: " + QByteArray(143, 'w') + "\n";
        QTest::newRow("long warnings before the fatal line")
            << warning + warning + warning + "ERRO FATAL: acesso negado (403)\n"
            << QStringList{"aviso: www", "aviso: www", "aviso: www", "ERRO FATAL: acesso negado (403)"};
        QTest::newRow("a line of 10 MB")
            << "inicio " + QByteArray(10 << 20, '.') + " fim\nERRO FATAL\n"
            << QStringList{"inicio ...", "...…...", "... fim", "ERRO FATAL"};
        QByteArray paths;
        for (int i = 0; i < 40; ++i)
            paths += " /usr/lib/perl5/site_perl/" + QByteArray::number(i);
        QTest::newRow("a missing module")
            << "Can't locate LWP/Protocol/socks5h.pm in @INC (you may need to install the LWP::Protocol::socks5h "
               "module) (@INC contains:" + paths + ") at script.pl line 9.\nBEGIN failed--compilation aborted at "
               "script.pl line 9.\n"
            << QStringList{"O Perl não encontrou o módulo LWP::Protocol::socks5h", "cpan LWP::Protocol::socks5h",
                           "Can't locate LWP/Protocol/socks5h.pm in @INC (you may need to install the "
                           "LWP::Protocol::socks5h module)", "site_perl/39) at script.pl line 9.",
                           "BEGIN failed--compilation aborted at script.pl line 9."};
        QTest::newRow("terminal colours")
            << QByteArray("\x1b[33maviso: lento\x1b[0m\n\x1b[1;31mERRO\x1b[0m\n") << QStringList{"aviso: lento\nERRO"};
    }

    void noteShowsAllOfAFailure()
    {
        QFETCH(QByteArray, errorOutput);
        QFETCH(QStringList, shown);
        launchForReal();
        showAndActivate();
        clickTab(3);
        auto *memo = get<QPlainTextEdit>("Memo2");
        const QRect memoPlace = memo->geometry();
        failWith(errorOutput);

        const QString text = noteText();
        qsizetype at = 0;
        for (const QString &piece : shown) {
            const qsizetype found = text.indexOf(piece, at);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("\"%1\" not in:\n%2").arg(piece, text.left(3000))));
            at = found + piece.size();
        }
        // Wrapped, long words too: nothing runs off to the right...
        QPlainTextEdit *area = noteArea();
        QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
        for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next())
            for (int i = 0; block.layout() && i < block.layout()->lineCount(); ++i)
                QVERIFY(block.layout()->lineAt(i).naturalTextWidth() <= area->viewport()->width());
        // ... and its last line can be scrolled to.
        area->moveCursor(QTextCursor::End);
        area->ensureCursorVisible();
        QVERIFY(area->viewport()->rect().contains(area->cursorRect()));
        // The memo keeps a third of its room at least.
        QVERIFY(memo->geometry().height() >= memoPlace.height() / 3 - 4);
        QCOMPARE(note()->geometry().bottom(), memoPlace.bottom());
        // What is copied is what is shown.
        area->selectAll();
        area->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
    }

    // The note from the keyboard: Tab from the page's last field reaches
    // its text, which can be selected and copied, then its close button;
    // Esc, or the close button, puts it away, and the keyboard goes back to
    // the memo.
    void noteIsReadAndPutAwayFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc in its text") << "text";
        QTest::newRow("Esc on its close button") << "button";
        QTest::newRow("Space on its close button") << "space";
    }

    void noteIsReadAndPutAwayFromTheKeyboard()
    {
        QFETCH(QString, how);
        launchForReal();
        showAndActivate();
        clickTab(3);
        failWith("ERRO: um\nERRO: dois\n");
        auto *memo = get<QPlainTextEdit>("Memo2");
        get<QLineEdit>("Edit5")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), noteArea());
        QTest::keyClick(noteArea(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(noteArea(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("A listagem \"Recente\" terminou com erro (código 2):\nERRO: um\nERRO: dois"));
        if (how != "text") {
            QTest::keyClick(noteArea(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("ListingFailureNoteClose"));
        }
        QTest::keyClick(QApplication::focusWidget(), how == "space" ? Qt::Key_Space : Qt::Key_Escape);
        QCOMPARE(noteText(), QString());
        QCOMPARE(QApplication::focusWidget(), memo);
        QCOMPARE(form->findChild<ListingMonitor *>(QStringLiteral("ListingMonitor"))->state(),
                 script::ListingStateMachine::State::Idle);
    }

    // A listing whose document memory cannot hold (an allocation that fails
    // as it is made, past a size) is said in the status bar and the note,
    // instead of ending the program: the memo is emptied rather than show
    // an earlier listing, the same file is not tried again, and what the
    // user types goes on. Once the file holds a listing that fits, it
    // shows, and nothing is said; the note's close puts the words away.
    void listingTooLargeForMemoryIsSaid()
    {
        auto *mirror = form->findChild<RelayMirror *>(QStringLiteral("RelayMirror"));
        auto refused = std::make_shared<std::atomic<int>>(0);
        mirror->setDocumentMaker([refused](std::string_view bytes, const memotext::Look &look,
                                           const memotext::StopFlag *stop) {
            if (bytes.size() > 1000) {
                ++*refused;
                throw std::bad_alloc();
            }
            return listingtext::listingDocument(bytes, look, stop);
        });
        showAndActivate();
        clickTab(3);
        auto *memo = get<QPlainTextEdit>("Memo2");
        writeBytes(relay(), "an earlier listing\n");
        tick();
        QCOMPARE(memo->toPlainText(), QStringLiteral("an earlier listing\n"));

        const QString said = QStringLiteral("A listagem é grande demais para ser mostrada; ela está em output.txt.");
        writeBytes(relay(), QByteArray(5000, 'x'));
        tick();
        QCOMPARE(memo->toPlainText(), QString());
        QCOMPARE(shownState(), said);
        QCOMPARE(noteText(), said);
        QCOMPARE(accessibleName(note()), said);
        QCOMPARE(refused->load(), 1);
        tick();
        QCOMPARE(noteText(), said);
        QCOMPARE(refused->load(), 1);
        auto *typing = get<QLineEdit>("Edit5");
        typing->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(typing, QStringLiteral("7"));
        QCOMPARE(typing->text(), QStringLiteral("17"));

        QTest::mouseClick(note()->findChild<QToolButton *>(QStringLiteral("ListingFailureNoteClose")), Qt::LeftButton);
        QCOMPARE(noteText(), QString());
        QCOMPARE(shownState(), QString());
        tick();
        QCOMPARE(noteText(), QString());

        writeBytes(relay(), QByteArray(5001, 'y'));
        tick();
        QCOMPARE(noteText(), said);
        writeBytes(relay(), "a listing that fits\n");
        tick();
        QCOMPARE(memo->toPlainText(), QStringLiteral("a listing that fits\n"));
        QCOMPARE(noteText(), QString());
        QCOMPARE(shownState(), QString());
    }

    // Tab from each listing page's last control reaches the note before it
    // leaves the page: the relay file, and the listing with it, stays as
    // it is until Tab goes on from the note to the tab strip; Shift+Tab
    // goes back.
    void tabReachesTheNoteBeforeLeavingThePage_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("last");
        QTest::newRow("New") << 3 << "Edit5";
        QTest::newRow("Search") << 4 << "Memo3";
        QTest::newRow("Categorie") << 5 << "Edit8";
        QTest::newRow("List") << 6 << "ComboBox4";
        QTest::newRow("Info / Link") << 7 << "Button11";
    }

    void tabReachesTheNoteBeforeLeavingThePage()
    {
        QFETCH(int, page);
        QFETCH(QString, last);
        launchForReal();
        showAndActivate();
        clickTab(3);
        failWith("ERRO: um\n");
        clickTab(page);
        QTRY_VERIFY(relayIdle(form.get()));
        writeBytes(relay(), "the listing\n");
        tick();
        auto *output = get<QPlainTextEdit>(kOutputMemos[page - 3]);
        QCOMPARE(output->toPlainText(), QStringLiteral("the listing\n"));
        QCOMPARE(note()->parentWidget(), pages()->widget(page));

        auto *field = get<QWidget>(qPrintable(last));
        field->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), noteArea());
        QTest::keyClick(noteArea(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_Tab);
        QTest::keyClick(noteArea(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("ListingFailureNoteClose"));
        QTRY_VERIFY(relayIdle(form.get()));
        QCOMPARE(readBytes(relay()), QByteArray("the listing\n"));
        tick();
        QCOMPARE(output->toPlainText(), QStringLiteral("the listing\n"));

        // On from the note, Tab leaves the page, which empties the listing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), pages()->tabBar());
        QTRY_VERIFY(relayIdle(form.get()));
        QCOMPARE(readBytes(relay()), QByteArray());
    }

    // A script that ends at once, leaving a child that writes the listing:
    // the listing runs until the child is done, and the window says so.
    void listingRunsUntilWhatItStartedHasEnded()
    {
        launchForReal();
        const ScopedEnv pids("TORVANE_FIXTURE_PIDS", QFile::encodeName(native(folder->file("pids"))));
        const ScopedEnv hold("TORVANE_FIXTURE_HOLD", QFile::encodeName(native(folder->file("release"))));
        const ScopedEnv leave("TORVANE_FIXTURE_LEAVE", "1");
        showAndActivate();
        clickTab(3);
        click("Button7");
        const QString writing = QStringLiteral("Listagem \"Recente\": o script terminou; um processo dele ainda escreve…");
        QTRY_COMPARE_WITH_TIMEOUT(shownState(), writing, 20000);
        QCOMPARE(accessibleName(listingState()), writing);
        QCOMPARE(noteText(), QString());
        writeBytes(folder->file(QStringLiteral("release")), "");
        QTRY_COMPARE_WITH_TIMEOUT(shownState(), QString(), 20000);
        tick();
        QVERIFY(get<QPlainTextEdit>("Memo2")->toPlainText().endsWith(QStringLiteral("end of listing\n")));
    }

    // What a console program wrote in the console's own code page (Windows'
    // OEM code page, which cmd.exe's messages are in too) reads as written.
    void failureInTheConsoleCodePage()
    {
        if (!script::thisSystemsReading().console)
            QSKIP("no console code page of its own here");
        launchForReal();
        showAndActivate();
        clickTab(3);
        failWith("pre\x87o inv\xa0lido\r\n");
        QCOMPARE(noteText().section(u'\n', 1), QStringLiteral("preço inválido"));
    }

    // One stray byte in a listing garbles nothing around it.
    void strayByteSpoilsNothing()
    {
        writeBytes(relay(), "Lan\xc3\xa7" "amentos\n\xff\nA\xe7\xe3o\n");
        pages()->setCurrentIndex(3);
        tick();
        QCOMPARE(get<QPlainTextEdit>("Memo2")->toPlainText(),
                 QStringLiteral("Lançamentos\nÿ\nAção\n"));
    }

    // A listing the script printed in the system's code page shows in it:
    // Cyrillic where Windows is set to it, Windows-1252 elsewhere.
    void listingInTheSystemCodePage()
    {
        writeBytes(relay(), "Lan\xc3\xa7" "amentos\n\xcf\xf0\xe8\xe2\xe5\xf2\n");
        pages()->setCurrentIndex(3);
        tick();
        const bool cyrillic = files::systemCodePage() == files::Encoding(1251);
        QCOMPARE(get<QPlainTextEdit>("Memo2")->toPlainText(),
                 cyrillic ? QStringLiteral("Lançamentos\nПривет\n") : QStringLiteral("Lançamentos\nÏðèâåò\n"));
    }

    // How text is held in the memo's blocks: short lines share one, long
    // lines are cut, and the memo's text reads the lines as they were.
    void textIsHeldInBlocks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("blocks"); // lines that share a block parted by "|"
        QTest::addColumn<QList<int>>("continuing");
        QTest::newRow("empty") << "" << QStringList{""} << QList<int>{};
        QTest::newRow("short lines share a block") << "abc\nde" << QStringList{"abc|de"} << QList<int>{};
        QTest::newRow("a line that does not fit starts a block")
            << "abcd\nefgh\nij" << QStringList{"abcd", "efgh|ij"} << QList<int>{};
        QTest::newRow("exactly one block") << "abcdefgh" << QStringList{"abcdefgh"} << QList<int>{};
        QTest::newRow("no blank: cut at the length")
            << "abcdefghij" << QStringList{"abcdefgh", "ij"} << QList<int>{1};
        QTest::newRow("after a blank near the end")
            << "abcdefg hij" << QStringList{"abcdefg ", "hij"} << QList<int>{1};
        QTest::newRow("a blank too early is no place to cut")
            << "a bcdefghij" << QStringList{"a bcdefg", "hij"} << QList<int>{1};
        QTest::newRow("several pieces, lines around")
            << "x\nabcdefghabcdefghab\ny" << QStringList{"x", "abcdefgh", "abcdefgh", "ab|y"}
            << QList<int>{2, 3};
        QTest::newRow("never inside a character")
            << QStringLiteral("abcdefg😀hij") << QStringList{"abcdefg", QStringLiteral("😀hij")}
            << QList<int>{1};
        QTest::newRow("final line break") << "abcdefghij\n" << QStringList{"abcdefgh", "ij|"}
                                          << QList<int>{1};
    }

    void textIsHeldInBlocks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, blocks);
        QFETCH(QList<int>, continuing);
        const memotext::Pieces pieces = memotext::blocksOf(text, 8);
        QCOMPARE(QString(pieces.shown).replace(QChar::LineSeparator, u'|').split(u'\n'), blocks);
        QCOMPARE(QList<int>(pieces.continuing.begin(), pieces.continuing.end()), continuing);
    }

    // Large texts go into the document a slice at a time: the document
    // holds the blocks that the whole text in one piece makes, whether the
    // slices end at line breaks or inside a long line, and reads the same.
    void documentIsBuiltASliceAtATime_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QByteArray lines, words, solid;
        for (int i = 0; lines.size() < 3'000'000; ++i)
            lines += "  " + QByteArray::number(i) + ". Episódio " + QByteArray::number(i) +
                     (i % 1000 ? "\n" : "\n\xff\n\n");
        for (int i = 0; words.size() < 1'500'000; ++i)
            words += "episódio-" + QByteArray::number(i) + (i % 7 ? "-" : " ");
        solid = QByteArray(1'500'000, 'x');
        QTest::newRow("lines and stray bytes") << lines;
        QTest::newRow("one line of words, lines around") << "a\n" + words + "\nb\n";
        QTest::newRow("one line without a blank") << solid;
        QTest::newRow("empty") << QByteArray();
    }

    void documentIsBuiltASliceAtATime()
    {
        QFETCH(QByteArray, listing);
        const std::string bytes(listing.constData(), std::size_t(listing.size()));
        const QString text = listingtext::fromListing(bytes);
        const std::unique_ptr<QTextDocument> fromBytes = listingtext::listingDocument(bytes, {});
        const std::unique_ptr<QTextDocument> fromText = memotext::documentOf(text);
        const memotext::Pieces whole = memotext::blocksOf(text);
        for (const QTextDocument *document : {fromBytes.get(), fromText.get()}) {
            QCOMPARE(memotext::textOf(document), text);
            QCOMPARE(document->blockCount(), int(whole.continuing.size()) +
                                                 int(whole.shown.count(u'\n') - whole.continuing.size()) + 1);
            for (const int number : whole.continuing)
                QVERIFY(document->findBlockByNumber(number).blockFormat().boolProperty(
                    memotext::kContinuesLine));
        }
    }

    // Called off, the work gives up at its next slice.
    void documentWorkIsCalledOff()
    {
        const std::string bytes(2'000'000, 'x');
        const memotext::StopFlag stop{true};
        QVERIFY_THROWS_EXCEPTION(memotext::Stopped, listingtext::listingDocument(bytes, {}, &stop));
        QVERIFY_THROWS_EXCEPTION(memotext::Stopped,
                                 memotext::documentOf(QString(2'000'000, u'x'), {}, &stop));
    }

    // A large listing of short lines takes few blocks, and reads the same.
    void manyShortLinesShareBlocks()
    {
        QByteArray listing;
        for (int i = 0; i < 20000; ++i)
            listing += "episode " + QByteArray::number(i) + "\n";
        writeBytes(relay(), listing);
        pages()->setCurrentIndex(3);
        tick();
        auto *memo = get<QPlainTextEdit>("Memo2");
        QVERIFY(memo->document()->blockCount() < 2 * listing.size() / memotext::kBlockLength + 2);
        QCOMPARE(memotext::textOf(memo), QString::fromLatin1(listing));
    }

    // A listing that is one long line is shown in pieces, wrapped, and its
    // text is the file's.
    void longListingLineIsShownWhole()
    {
        QByteArray line;
        for (int i = 0; line.size() < 300000; ++i)
            line += "episodio-" + QByteArray::number(i) + (i % 7 ? "-" : " ");
        writeBytes(relay(), line + "\nend\n");
        showAndActivate();
        pages()->setCurrentIndex(3);
        tick();
        auto *memo = get<QPlainTextEdit>("Memo2");
        QVERIFY(memo->document()->blockCount() > line.size() / memotext::kBlockLength);
        QCOMPARE(memotext::textOf(memo), QString::fromLatin1(line + "\nend\n"));
        for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next())
            QVERIFY(block.length() <= memotext::kBlockLength + 1);
    }

    // What is copied from an output memo is the listing's text, whatever
    // the memo holds it in: a long line whole, short lines each with its
    // line break, a no-break space as itself.
    void copyGivesTheListingsText_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QByteArray longLine;
        for (int i = 0; longLine.size() < 10000; ++i)
            longLine += "episodio-" + QByteArray::number(i) + (i % 7 ? "-" : " ");
        QByteArray shortLines;
        for (int i = 0; i < 2000; ++i)
            shortLines += "linha " + QByteArray::number(i) + "\n";
        QTest::newRow("a line of 10,000 characters") << QByteArray(longLine + "\nend\n");
        QTest::newRow("many short lines") << shortLines;
        QTest::newRow("no-break spaces") << QByteArray("epis\xc3\xb3" "dio\xc2\xa0" "1\nfim\xc2\xa0\n");
    }

    void copyGivesTheListingsText()
    {
        QFETCH(QByteArray, listing);
        writeBytes(relay(), listing);
        showAndActivate();
        pages()->setCurrentIndex(3);
        tick();
        auto *memo = get<QPlainTextEdit>("Memo2");
        const QString text = QString::fromUtf8(listing);
        QCOMPARE(memotext::textOf(memo), text);
        memo->selectAll();
        memo->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
    }
};

TORVANE_TEST_MAIN(ListingTest)
#include "tst_listing.moc"
