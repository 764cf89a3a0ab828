// The main window's frame, the message helpers and the Url page.
#include "Unit1.h"
#include "Unit2.h"
#include "application.h"
#include "designmetrics.h"
#include "messages.h"
#include "qtsupport.h"
#include "testmain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <new>

using namespace qtsupport;

// The failure column of guardTurnsFailuresIntoTheErrorBox holds callables. Test data passes
// through Qt's meta-type system, so the type is declared to it here, at global scope and before
// its first use in addColumn and QFETCH.
Q_DECLARE_METATYPE(std::function<void()>)

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Built anew by init for each test and each data row. The form works with files in this
    // folder, such as output.txt, so the folder is made before the form and dropped after it.
    std::unique_ptr<WorkingFolder> folder;
    std::unique_ptr<TForm1> form;
    // Receives the commands the form would start, so a test compares their text and no script
    // runs. Its result is what the form is told about a launch; a test may change it after init
    // and the form sees the change.
    RecordingLauncher launches;

    // Finds a control by its object name in the current form. The pointer is good only until
    // cleanup drops that form, so fetch it afresh in each test.
    template <typename T>
    T *get(const char *name) { return control<T>(form.get(), name); }
    QTabWidget *pages() { return get<QTabWidget>("PageControl1"); }
    // Factor from design pixels to the form's real pixels. Expected positions and sizes are
    // multiplied by it, so the geometry tests hold on screens of differing density.
    qreal scale() const { return designmetrics::scaleOf(form.get()); }
    // Needed before a test reads QApplication::focusWidget() or relies on keyboard focus. Focus
    // belongs to the active window, and activation comes from the window system some time after
    // show(), hence the wait.
    void showAndActivate()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

private Q_SLOTS:
    // Qt Test runs this once, before the first init, so the application is prepared before any
    // form exists.
    void initTestCase() { application::prepare(); }

    // Qt Test calls this before every test function and again before every data row, so no row
    // sees text, ticks or launches left by the one before.
    void init()
    {
        folder = std::make_unique<WorkingFolder>();
        form = std::make_unique<TForm1>();
        // Drops both the recorded commands and any result a test has set. Without it the
        // scriptMissing flag from launchThatCannotStartIsReported would reach later tests.
        launches = {};
        form->setLauncher(launches.launcher());
        // The relay file emptied, as start-up asks.
        QTRY_VERIFY(relayIdle(form.get()));
    }

    // Runs after each row, also when a check in it failed. The form goes first, while its folder
    // and the recorder it was given still exist.
    void cleanup()
    {
        form.reset();
        folder.reset();
    }

    // The icon comes after the first paint (tst_startup).
    void applicationTitle() { QCOMPARE(QApplication::applicationName(), QStringLiteral("Torvane GUI")); }

    // Equal minimum and maximum sizes mean the user cannot resize the window, which agrees with
    // the absent maximize button.
    void windowFrame()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Torvane GUI v1.1 (script >= v1.6)"));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        // Each side is scaled and rounded on its own. At a scale of 1.25, 562 gives 702.5 and so
        // 703, and 269 gives 336.25 and so 336.
        QCOMPARE(form->size(), QSize(qRound(562 * scale()), qRound(269 * scale())));
        QVERIFY(scale() >= 1.0);
        const Qt::WindowFlags flags = form->windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(get<QStatusBar>("StatusBar1")->findChild<QLabel *>()->text().startsWith(
            QStringLiteral("Coder: ")));
        // QRect::bottom() is the last row inside the rectangle, top + height - 1, hence the - 1 on
        // the right. At scale 1 the bar starts at 250 and is 19 high, so its bottom is 268 in a
        // window 269 high.
        QCOMPARE(get<QStatusBar>("StatusBar1")->geometry().bottom(), form->height() - 1);
    }

    // Rectangles are x, y, width and height in unscaled design pixels, each relative to the
    // control's own parent. That is why PageControl1 and Memo1 can both start at 8, 8.
    void controlsKeepTheirDesignPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("design");
        QTest::newRow("PageControl1") << "PageControl1" << QRect(8, 8, 545, 233);
        QTest::newRow("StatusBar1") << "StatusBar1" << QRect(0, 250, 562, 19);
        QTest::newRow("Memo1") << "Memo1" << QRect(8, 8, 513, 185);
        QTest::newRow("Edit1") << "Edit1" << QRect(8, 24, 521, 21);
        QTest::newRow("Button1") << "Button1" << QRect(448, 56, 75, 25);
        QTest::newRow("ComboBox1") << "ComboBox1" << QRect(344, 56, 97, 22);
        QTest::newRow("CheckBox1") << "CheckBox1" << QRect(8, 80, 97, 17);
        QTest::newRow("Edit2") << "Edit2" << QRect(24, 120, 401, 21);
        QTest::newRow("CheckBox2") << "CheckBox2" << QRect(24, 152, 265, 17);
        QTest::newRow("Button2") << "Button2" << QRect(431, 117, 75, 25);
    }

    void controlsKeepTheirDesignPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QRect, design);
        const QWidget *widget = form->findChild<QWidget *>(name);
        QVERIFY(widget);
        // Scales one edge, not a length. Rounding edges keeps neighbours that share an edge in the
        // design touching at every scale.
        const auto s = [this](int v) { return qRound(v * scale()); };
        // QRect::right() and bottom() lie one pixel inside the edge, so 1 is added before scaling
        // and taken off after. Button2 at 1.25: top 117 gives 146, the lower edge 142 gives 177.5
        // and so 178, a height of 32. Scaling the height 25 by itself would give 31.
        QCOMPARE(widget->geometry(),
                 QRect(QPoint(s(design.left()), s(design.top())),
                       QPoint(s(design.right() + 1) - 1, s(design.bottom() + 1) - 1)));
    }

    // The order matters beyond the captions: other tests pick pages by index, with 1 for Url and 3
    // for New. Object names count from 1, so index 0 is TabSheet1.
    void pagesInOrderFirstOnTop()
    {
        const QStringList captions = {"Inicio", "Url", "File", "New", "Search", "Categorie", "List",
                                      "Info / Link"};
        QCOMPARE(pages()->count(), captions.size());
        for (int i = 0; i < captions.size(); ++i) {
            QCOMPARE(pages()->tabText(i), captions[i]);
            QCOMPARE(pages()->widget(i)->objectName(), QStringLiteral("TabSheet%1").arg(i + 1));
        }
        QCOMPARE(pages()->currentIndex(), 0);
    }

    void aboutTextExactAndReadOnly()
    {
        auto *memo = get<QPlainTextEdit>("Memo1");
        // Splits at real line breaks only. The memo also wraps long lines to its width, but
        // wrapping adds no breaks to toPlainText(), so the count of 10 does not depend on the
        // font.
        const QStringList lines = memo->toPlainText().split(u'\n');
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines[0], QStringLiteral("Esse é um modo grafico meio generico para ser usado em "
                                          "conjunto com o script \"torvane\", esse "));
        QCOMPARE(lines[1], QStringLiteral("modo grafico apenas automatiza os comandos usado pelo "
                                          "script e nao usa o proprio modulo para baixar os "));
        QCOMPARE(lines[2], QStringLiteral("animes, sendo assim é necessario que tenha o script "
                                          "funcionando (o script precisa esta na mesma pasta "));
        QCOMPARE(lines[3], QStringLiteral("que o executavel com o nome script.pl), esse programa foi "
                                          "criado com quase todas as opçoes do script na "));
        QCOMPARE(lines[4], QStringLiteral("versao v1.6 e funciona nas versões mais recente e anterior "
                                          "tirando algumas opçoes exclusiva da versao "));
        QCOMPARE(lines[5], QString());
        const QStringList labels = {"autor: ", "facebook: ", "site: ", "forum: "};
        for (int i = 0; i < labels.size(); ++i)
            QVERIFY2(lines[6 + i].startsWith(labels[i]) && lines[6 + i].size() > labels[i].size(),
                     qPrintable(lines[6 + i]));
        QVERIFY(memo->isReadOnly());
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);

        showAndActivate();
        // The scroll bar is hidden, so a memo that opened scrolled down would give no sign of the
        // lines above. Value 0 means the first line is on top.
        QCOMPARE(memo->verticalScrollBar()->value(), 0);
        // Tries the read-only state with a real key press, besides asking for the property; the
        // text must come out the same.
        QTest::keyClicks(memo, QStringLiteral("x"));
        QCOMPARE(memo->toPlainText().split(u'\n'), lines);
    }

    // The scratch list belongs to the form but must stay out of the user's reach: unseen, disabled
    // and never a stop of the Tab key.
    void focusStartsOnTheTabStripAndScratchListStaysOut()
    {
        showAndActivate();
        QCOMPARE(QApplication::focusWidget(), pages()->tabBar());
        auto *scratch = get<QPlainTextEdit>("Memo4");
        QVERIFY(!scratch->isVisible());
        QVERIFY(!scratch->isEnabled());
        for (int i = 0; i < 40; ++i) {
            // The key goes to whatever holds the focus at that moment, so the walk moves on from
            // stop to stop. Sending it to one fixed widget would not follow the focus.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget() != scratch);
        }
    }

    void tabClickGivesTheTabStripTheFocus()
    {
        showAndActivate();
        pages()->setCurrentIndex(1);
        // Moves the focus into a page first. The tab strip has it from the start, so without this
        // step the last check would pass even if the click moved nothing.
        get<QLineEdit>("Edit1")->setFocus();
        QTabBar *tabs = pages()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
        QCOMPARE(pages()->currentIndex(), 2);
        QCOMPARE(QApplication::focusWidget(), tabs);
    }

    // The page keys from the tab strip and from every kind of control a
    // page holds; leaving a listing page from inside runs its exit handler,
    // which empties the relay file.
    void pageKeys_data()
    {
        QTest::addColumn<QString>("start"); // a control's name, or "" for the tab strip
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("back");
        QTest::addColumn<int>("expected");
        // True only where the focus starts on a control inside a listing page. From the tab strip
        // of page 3 no control in the page is left, so the file keeps its text. Rows 0 to 7 and 7
        // to 0 check that the page order wraps at both ends.
        QTest::addColumn<bool>("emptied");
        const auto row = [](const char *name, const char *start, int page, bool back, int expected,
                            bool emptied) {
            QTest::newRow(name) << QString::fromLatin1(start) << page << back << expected << emptied;
        };
        row("tab strip", "", 1, false, 2, false);
        row("tab strip, back", "", 1, true, 0, false);
        row("tab strip on a listing page", "", 3, false, 4, false);
        row("about memo, back past the first page", "Memo1", 0, true, 7, false);
        row("line edit", "Edit1", 1, false, 2, false);
        row("drop-down list", "ComboBox1", 1, false, 2, false);
        row("drop-down list, back", "ComboBox2", 2, true, 1, false);
        row("check box", "CheckBox1", 1, true, 0, false);
        row("button", "Button3", 2, false, 3, false);
        row("listing page: line edit", "Edit5", 3, false, 4, true);
        row("listing page: button", "Button7", 3, true, 2, true);
        row("listing page: output memo", "Memo3", 4, false, 5, true);
        row("listing page: mode list", "ComboBox4", 6, false, 7, true);
        row("listing page: mode list, back", "ComboBox4", 6, true, 5, true);
        row("listing page: kind list, past the last page", "ComboBox3", 7, false, 0, true);
    }

    void pageKeys()
    {
        QFETCH(QString, start);
        QFETCH(int, page);
        QFETCH(bool, back);
        QFETCH(int, expected);
        QFETCH(bool, emptied);
        showAndActivate();
        pages()->setCurrentIndex(page);
        QWidget *from = start.isEmpty() ? static_cast<QWidget *>(pages()->tabBar())
                                        : get<QWidget>(qPrintable(start));
        from->setFocus(Qt::MouseFocusReason);
        QCOMPARE(QApplication::focusWidget(), from);
        // Written only after the page is chosen and the focus is set, so whatever happens to the
        // file later is the work of the page key and not of the preparation.
        writeBytes(folder->file(QStringLiteral("output.txt")), "listing\n");

        MessageBoxCatcher catcher;
        // Qt reports Shift+Tab as Key_Backtab, so the backward shortcut is sent as that key with
        // both modifiers still set, as a keyboard would deliver it.
        if (back)
            QTest::keyClick(from, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        else
            QTest::keyClick(from, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(pages()->currentIndex(), expected);
        QCOMPARE(QApplication::focusWidget(), pages()->tabBar());
        // The emptying may still be under way when the key press returns. Reading the file before
        // the relay is idle could find the old listing.
        QTRY_VERIFY(relayIdle(form.get()));
        QCOMPARE(readBytes(folder->file(QStringLiteral("output.txt"))),
                 emptied ? QByteArray() : QByteArray("listing\n"));
        QCOMPARE(catcher.boxes.size(), 0u);
        // The lists start at entry 0. A page key pressed inside one must turn the page without
        // also changing the chosen entry.
        if (auto *combo = qobject_cast<QComboBox *>(from))
            QCOMPARE(combo->currentIndex(), 0);
    }

    // The wheel over the tab strip neither changes the page nor moves the
    // focus into one, so the relay file keeps its listing.
    void wheelOverTheTabStripChangesNothing()
    {
        showAndActivate();
        pages()->setCurrentIndex(3);
        QTabBar *tabs = pages()->tabBar();
        QCOMPARE(QApplication::focusWidget(), tabs);
        writeBytes(folder->file(QStringLiteral("output.txt")), "listing\n");
        // One wheel notch is 120 units. The steps are two one way and one back, so their effects
        // cannot cancel: if the strip reacted, page 3 would go to 4, 5 and back to 4. Page 3 also
        // has neighbours on both sides.
        for (const int delta : {-120, -120, 120}) {
            const QPointF at = tabs->tabRect(3).center();
            QWheelEvent wheel(at, tabs->mapToGlobal(at), {}, {0, delta}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // sendEvent delivers the event before it returns, so the checks below need no waiting.
            QApplication::sendEvent(tabs, &wheel);
        }
        QCOMPARE(pages()->currentIndex(), 3);
        QCOMPARE(QApplication::focusWidget(), tabs);
        QCOMPARE(readBytes(folder->file(QStringLiteral("output.txt"))), QByteArray("listing\n"));
    }

    // Keys as on Windows: Enter (or Space) on a focused button presses it;
    // Enter and Esc in a field or on a check box press nothing, since no
    // button is the window's default or cancel button.
    void keysOnControls_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("started"); // "" for nothing
        // Compared character for character, so the leading blank counts. The download command has
        // one; the listing command has none and sends its output to output.txt.
        const QString url = QStringLiteral(" cmd.exe /c perl script.pl --url \"http://v/1\" --down");
        const QString recent = QStringLiteral("cmd.exe /c perl script.pl --new --page 1 > output.txt");
        QTest::newRow("Enter in a field") << 1 << "Edit1" << int(Qt::Key_Return) << "";
        QTest::newRow("keypad Enter in a field") << 1 << "Edit1" << int(Qt::Key_Enter) << "";
        QTest::newRow("Esc in a field") << 1 << "Edit1" << int(Qt::Key_Escape) << "";
        QTest::newRow("Enter on a check box") << 1 << "CheckBox1" << int(Qt::Key_Return) << "";
        QTest::newRow("Enter on Baixar") << 1 << "Button1" << int(Qt::Key_Return) << url;
        QTest::newRow("keypad Enter on Baixar") << 1 << "Button1" << int(Qt::Key_Enter) << url;
        QTest::newRow("Space on Baixar") << 1 << "Button1" << int(Qt::Key_Space) << url;
        QTest::newRow("Esc on Baixar") << 1 << "Button1" << int(Qt::Key_Escape) << "";
        QTest::newRow("Enter on Recente") << 3 << "Button7" << int(Qt::Key_Return) << recent;
        QTest::newRow("Enter in the page field") << 3 << "Edit5" << int(Qt::Key_Return) << "";
    }

    void keysOnControls()
    {
        QFETCH(int, page);
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QString, started);
        showAndActivate();
        pages()->setCurrentIndex(page);
        // An address is set for every row, because Button1 refuses an empty one with a message box
        // and would then start nothing even when the key does press it.
        get<QLineEdit>("Edit1")->setText(QStringLiteral("http://v/1"));
        auto *widget = form->findChild<QWidget *>(control);
        widget->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), widget);
        QTest::keyClick(widget, Qt::Key(key));
        QTRY_VERIFY(relayIdle(form.get()));
        // A button that was pressed leaves exactly one command. An empty started column demands an
        // empty list, so a stray press on any button that launches fails the row.
        QCOMPARE(launches.texts(), started.isEmpty() ? QStringList() : QStringList{started});
        // Enter on a check box must not tick it either. The box starts unticked, so a toggle would
        // show here.
        if (auto *box = qobject_cast<QCheckBox *>(widget))
            QVERIFY(!box->isChecked());
    }

    void messageBox_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }

    void messageBox()
    {
        QFETCH(int, key);
        // Must exist before the message is shown, since it records the box and answers it with the
        // given key. The checks follow without a wait, so the box has to be recorded by the time
        // showMessage returns.
        MessageBoxCatcher catcher{Qt::Key(key)};
        messages::showMessage(QStringLiteral("url vazia"));
        QCOMPARE(catcher.boxes.size(), 1u);
        const ShownBox &box = catcher.boxes.front();
        QCOMPARE(box.title, QStringLiteral("Torvane GUI"));
        QCOMPARE(box.text, QStringLiteral("url vazia"));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttonCount, 1);
        QVERIFY(box.okIsDefault);
        QVERIFY(box.okIsEscape);
    }

    // The last character decides. The rows close in on the border at the full stop, code 46: 44,
    // 45 and 46 get nothing added, while 47 does, so "a/" becomes "a/.". Blank and closing quote
    // lie below the border, letters, digits and non-ASCII above it. An empty message stays empty.
    void errorBoxAddsFullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Cannot open file \"/a\". No such file or directory"
                                << "Cannot open file \"/a\". No such file or directory.";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("blank") << "Done " << "Done ";
        QTest::newRow("comma (44)") << "a," << "a,";
        QTest::newRow("hyphen (45)") << "a-" << "a-";
        QTest::newRow("slash (47)") << "a/" << "a/.";
        QTest::newRow("digit") << "error 5" << "error 5.";
        QTest::newRow("closing quote (34)") << "file \"x\"" << "file \"x\"";
        QTest::newRow("non-ASCII") << "ação" << "ação.";
        QTest::newRow("empty") << "" << "";
    }

    void errorBoxAddsFullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        MessageBoxCatcher catcher;
        messages::showError(message);
        QCOMPARE(catcher.boxes.size(), 1u);
        QCOMPARE(catcher.boxes.front().title, QStringLiteral("Torvane GUI"));
        QCOMPARE(catcher.boxes.front().icon, QMessageBox::Critical);
        QCOMPARE(catcher.boxes.front().text, shown);
    }

    // What escapes a handler is said in the error box, in words a user
    // reads: the failure's own message, else Portuguese.
    void guardTurnsFailuresIntoTheErrorBox_data()
    {
        // Three kinds of failure: an exception with a message of its own, one whose text is
        // replaced by a Portuguese sentence, and a thrown int that carries no message. The first
        // also gains its full stop, as in errorBoxAddsFullStop.
        QTest::addColumn<std::function<void()>>("failure");
        QTest::addColumn<QString>("shown");
        QTest::newRow("file layer") << std::function<void()>([] { throw std::runtime_error("Stream write error"); })
                                    << QStringLiteral("Stream write error.");
        QTest::newRow("out of memory") << std::function<void()>([] { throw std::bad_alloc(); })
                                       << QStringLiteral("Não há memória suficiente para concluir a operação.");
        QTest::newRow("not an exception") << std::function<void()>([] { throw 42; })
                                          << QStringLiteral("Erro desconhecido.");
    }

    void guardTurnsFailuresIntoTheErrorBox()
    {
        QFETCH(std::function<void()>, failure);
        QFETCH(QString, shown);
        MessageBoxCatcher catcher;
        // guarded returns false when the callable threw, so a caller can tell that the work was
        // not finished.
        QVERIFY(!messages::guarded(failure));
        // swallowed stops the exception as well but says nothing. The count of one box below
        // covers both calls, so a box from this one would make it two.
        messages::swallowed([] { throw std::runtime_error("never shown"); });
        QCOMPARE(catcher.boxes.size(), 1u);
        QCOMPARE(catcher.boxes.front().text, shown);
    }

    // Qt's own texts speak Portuguese, as the program does, whatever the
    // system's language (the tests run in the C locale): the right-click
    // menu of every text field of both windows, the failure note's
    // included, and Qt's file dialog, which Linux's "Localizar" and the
    // viewer's "Salvar" open.
    void qtsOwnTextsArePortuguese()
    {
        QVERIFY(application::translateQt());
        // The second window is built on the form's file name field. As a local object it is gone
        // before cleanup drops the form.
        TForm2 viewer(form->fileNameField());
        // The entries allowed in a menu, not ones that each menu must have: a read-only field may
        // offer fewer, so the check below asks only that nothing else turns up.
        const QSet<QString> portuguese = {QStringLiteral("Desfazer"), QStringLiteral("Refazer"),
                                          QStringLiteral("Recortar"), QStringLiteral("Copiar"),
                                          QStringLiteral("Colar"), QStringLiteral("Excluir"),
                                          QStringLiteral("Selecionar tudo")};
        QList<QWidget *> fields;
        for (QWidget *window : {static_cast<QWidget *>(form.get()), static_cast<QWidget *>(&viewer)}) {
            for (QLineEdit *field : window->findChildren<QLineEdit *>())
                fields << field;
            for (QPlainTextEdit *field : window->findChildren<QPlainTextEdit *>())
                fields << field;
        }
        QStringList names;
        for (const QWidget *field : fields)
            names << field->objectName();
        // Makes sure the search really reached these fields. Without it, a field that was renamed
        // or not found would simply be left out of the loop below and the test would still pass.
        for (const char *name : {"Edit1", "Edit11", "Memo2", "ListingFailureNoteText", "Memo1"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
        for (QWidget *field : fields) {
            // createStandardContextMenu() leaves the new menu to its caller, so the unique_ptr
            // deletes it at the end of each round.
            const std::unique_ptr<QMenu> menu(qobject_cast<QLineEdit *>(field)
                                                  ? qobject_cast<QLineEdit *>(field)->createStandardContextMenu()
                                                  : qobject_cast<QPlainTextEdit *>(field)->createStandardContextMenu());
            QStringList entries;
            for (const QAction *action : menu->actions()) {
                // An action's text may hold a shortcut after a tab and an ampersand before the
                // access key. "&Copiar" followed by a tab and "Ctrl+C" is reduced to "Copiar"
                // before it is compared.
                if (!action->isSeparator())
                    entries << action->text().section(u'\t', 0, 0).remove(u'&');
            }
            // An empty menu would pass the loop below without a single comparison, so one known
            // entry is required first.
            QVERIFY2(entries.contains(QStringLiteral("Copiar")), qPrintable(field->objectName()));
            for (const QString &entry : entries)
                QVERIFY2(portuguese.contains(entry), qPrintable(field->objectName() + QStringLiteral(": ") + entry));
        }

        // Each mode gets a new dialog that is never shown; its captions are read straight from the
        // child widgets. The accept button's caption depends on the mode, Abrir for opening and
        // Salvar for saving.
        for (const QFileDialog::AcceptMode mode : {QFileDialog::AcceptOpen, QFileDialog::AcceptSave}) {
            QFileDialog dialog;
            dialog.setAcceptMode(mode);
            QStringList labels;
            for (const QLabel *label : dialog.findChildren<QLabel *>())
                labels << label->text().remove(u'&');
            for (const QString &label : {QStringLiteral("Procurar em:"), QStringLiteral("Nome do arquivo:"),
                                         QStringLiteral("Arquivos do tipo:")})
                QVERIFY2(labels.contains(label), qPrintable(labels.join(u'|')));
            QStringList buttons;
            for (const QPushButton *button : dialog.findChildren<QPushButton *>())
                buttons << button->text().remove(u'&');
            QVERIFY2(buttons.contains(mode == QFileDialog::AcceptOpen ? QStringLiteral("Abrir") : QStringLiteral("Salvar")),
                     qPrintable(buttons.join(u'|')));
            QVERIFY2(buttons.contains(QStringLiteral("Cancelar")), qPrintable(buttons.join(u'|')));
        }
    }

    void urlPageStartState()
    {
        QVERIFY(get<QLineEdit>("Edit1")->text().isEmpty());
        auto *mode = get<QComboBox>("ComboBox1");
        QCOMPARE(mode->count(), 2);
        QCOMPARE(mode->itemText(0), QStringLiteral("Down"));
        QCOMPARE(mode->itemText(1), QStringLiteral("Wget"));
        QCOMPARE(mode->currentIndex(), 0);
        QVERIFY(!mode->isEditable());
        QVERIFY(!get<QCheckBox>("CheckBox1")->isChecked());
        QCOMPARE(get<QLabel>("Label1")->text(), QStringLiteral("url:"));
        QCOMPARE(get<QLabel>("Label1")->buddy(), get<QLineEdit>("Edit1"));
        QCOMPARE(get<QLabel>("Label2")->buddy(), get<QLineEdit>("Edit2"));
        QCOMPARE(get<QPushButton>("Button1")->text(), QStringLiteral("Baixar"));
        QCOMPARE(get<QPushButton>("Button2")->text(), QStringLiteral("Atual"));
        QCOMPARE(get<QCheckBox>("CheckBox1")->text(), QStringLiteral("Avançado"));
        QCOMPARE(get<QCheckBox>("CheckBox2")->text(),
                 QStringLiteral("baixar video HD (nao recomendado)"));
        QCOMPARE(get<QLabel>("Label2")->text(), QStringLiteral("Salva no diretorio:"));
        // isHidden() tells whether the control itself was hidden. The form is not shown in this
        // test, so isVisible() would be false for every control and prove nothing.
        for (const char *name : {"Label2", "Edit2", "CheckBox2", "Button2"}) {
            QVERIFY2(get<QWidget>(name)->isHidden(), name);
            QVERIFY2(!get<QWidget>(name)->isEnabled(), name);
        }
    }

    void urlPageTabOrder()
    {
        showAndActivate();
        pages()->setCurrentIndex(1);
        // Edit2, CheckBox2 and Button2 are hidden and disabled until this box is ticked, and Tab
        // skips such controls.
        get<QCheckBox>("CheckBox1")->setChecked(true);
        QWidget *focus = get<QLineEdit>("Edit1");
        focus->setFocus();
        QStringList order;
        for (int i = 0; i < 7; ++i) {
            // The name is noted before Tab is pressed, so seven rounds list seven stops, and where
            // the last press leads is not checked. Button1 comes before ComboBox1 although it
            // stands to its right.
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(order, QStringList({"Edit1", "Button1", "ComboBox1", "CheckBox1", "Edit2",
                                     "CheckBox2", "Button2"}));
    }

    void advancedShowsAndHidesItsControls()
    {
        auto *advanced = get<QCheckBox>("CheckBox1");
        get<QLineEdit>("Edit2")->setText(QStringLiteral("/srv/videos"));
        get<QCheckBox>("CheckBox2")->setChecked(true);
        // Ticks, unticks and ticks again, so both directions are tried. The folder and the HD tick
        // set beforehand must survive the hiding, as the checks after the loop show.
        for (const bool ticked : {true, false, true}) {
            advanced->setChecked(ticked);
            for (const char *name : {"Label2", "Edit2", "CheckBox2", "Button2"}) {
                QCOMPARE(get<QWidget>(name)->isHidden(), !ticked);
                QCOMPARE(get<QWidget>(name)->isEnabled(), ticked);
            }
        }
        QCOMPARE(get<QLineEdit>("Edit2")->text(), QStringLiteral("/srv/videos"));
        QVERIFY(get<QCheckBox>("CheckBox2")->isChecked());
    }

    void currentFolderIsTheOneAtThatMoment()
    {
        get<QCheckBox>("CheckBox1")->setChecked(true);
        // Becomes the current folder after the form was built, so a path remembered at start-up
        // would fail the check. It is destroyed at the end of this test, before cleanup drops the
        // outer folder.
        WorkingFolder elsewhere;
        QTest::mouseClick(get<QPushButton>("Button2"), Qt::LeftButton);
        // As the system names it: with backslashes on Windows.
        QCOMPARE(get<QLineEdit>("Edit2")->text(), QDir::toNativeSeparators(elsewhere.path()));
    }

    void downloadCommand_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("hd");
        QTest::addColumn<QString>("expected");
        // The options follow in a fixed order: --down or --wget, then --directory with the quoted
        // folder, then --hd. Folder "/home/a b" with HD gives --down --directory "/home/a b" --hd.
        // An empty folder leaves --directory out, and the address is not trimmed, so three blanks
        // count as an address.
        const QString prefix = QStringLiteral(" cmd.exe /c perl script.pl --url ");
        QTest::newRow("defaults") << "http://v/1" << 0 << false << "" << false
                                  << prefix + "\"http://v/1\" --down";
        QTest::newRow("wget") << "http://v/1" << 1 << false << "" << false
                              << prefix + "\"http://v/1\" --wget";
        QTest::newRow("advanced unticked ignores folder and HD")
            << "u" << 0 << false << "/d" << true << prefix + "\"u\" --down";
        QTest::newRow("advanced, empty folder, HD")
            << "u" << 1 << true << "" << true << prefix + "\"u\" --wget --hd";
        QTest::newRow("advanced, folder, HD")
            << "u" << 0 << true << "/home/a b" << true
            << prefix + "\"u\" --down --directory \"/home/a b\" --hd";
        QTest::newRow("advanced, folder, no HD")
            << "u" << 0 << true << "/srv/" << false << prefix + "\"u\" --down --directory \"/srv/\"";
        QTest::newRow("address of blanks") << "   " << 0 << false << "" << false
                                           << prefix + "\"   \" --down";
        QTest::newRow("non-ASCII") << "http://v/ação" << 0 << false << "" << false
                                   << prefix + "\"http://v/ação\" --down";
    }

    void downloadCommand()
    {
        QFETCH(QString, address);
        QFETCH(int, mode);
        QFETCH(bool, advanced);
        // Hides the member of the same name inside this function; here it is the text for Edit2.
        QFETCH(QString, folder);
        QFETCH(bool, hd);
        QFETCH(QString, expected);
        // Ticked first so that the folder and HD are set while their controls are usable, then put
        // to the row's own state. An unticked row thus keeps values in hidden controls, which the
        // command must ignore.
        get<QCheckBox>("CheckBox1")->setChecked(true);
        get<QLineEdit>("Edit2")->setText(folder);
        get<QCheckBox>("CheckBox2")->setChecked(hd);
        get<QCheckBox>("CheckBox1")->setChecked(advanced);
        get<QLineEdit>("Edit1")->setText(address);
        get<QComboBox>("ComboBox1")->setCurrentIndex(mode);

        MessageBoxCatcher catcher;
        QTest::mouseClick(get<QPushButton>("Button1"), Qt::LeftButton);
        QTRY_VERIFY(relayIdle(form.get()));

        QCOMPARE(catcher.boxes.size(), 0u);
        QCOMPARE(launches.texts(), QStringList{expected});
        QCOMPARE(launches.commands.front().window, script::Window::Visible);
        // Nothing is cleared: the same download can start again at once.
        QTest::mouseClick(get<QPushButton>("Button1"), Qt::LeftButton);
        QTRY_VERIFY(relayIdle(form.get()));
        // The recorder keeps adding, so the second click must give the same command again next to
        // the first.
        QCOMPARE(launches.texts(), QStringList({expected, expected}));
    }

    // The form is new and its address still empty. The click must end in the message box alone,
    // with no command handed to the launcher.
    void emptyAddressIsRefused()
    {
        MessageBoxCatcher catcher;
        QTest::mouseClick(get<QPushButton>("Button1"), Qt::LeftButton);
        QCOMPARE(catcher.boxes.size(), 1u);
        QCOMPARE(catcher.boxes.front().title, QStringLiteral("Torvane GUI"));
        QCOMPARE(catcher.boxes.front().text, QStringLiteral("url vazia"));
        QCOMPARE(catcher.boxes.front().icon, QMessageBox::NoIcon);
        QCOMPARE(launches.commands.size(), 0u);
    }

    void launchThatCannotStartIsReported()
    {
        // Set before the click, because the launcher gives this result back to the form as the
        // outcome of the launch.
        launches.result.scriptMissing = true;
        launches.result.folder = "/home/user/videos";
        get<QLineEdit>("Edit1")->setText(QStringLiteral("http://v/1"));
        MessageBoxCatcher catcher;
        QTest::mouseClick(get<QPushButton>("Button1"), Qt::LeftButton);
        QTRY_VERIFY(relayIdle(form.get()));
        QCOMPARE(catcher.boxes.size(), 1u);
        // Compared with what script::describe makes of the same result, so a change of wording
        // there needs none here. The folder is checked separately, since the user needs to see
        // where the script was looked for.
        QCOMPARE(catcher.boxes.front().text,
                 QString::fromUtf8(script::describe(launches.result).c_str()));
        QVERIFY(catcher.boxes.front().text.contains(QStringLiteral("/home/user/videos")));
    }
};

// The class uses Q_OBJECT inside a source file, so the generated moc code is included below, after
// the class is complete. Without that include its meta-object would not be built into this
// program.
TORVANE_TEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
