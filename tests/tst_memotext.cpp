// The viewer's memo gives out and edits the user's text, whatever it holds
// inside: the clipboard, the editing keys and assistive programs, where a
// long line goes on in its next piece, and with the characters it holds as
// stand-ins. (tst_memomodel checks the same at random, step by step.)
#include "Unit2.h"
#include "listingtext.h"
#include "memoaccessible.h"
#include "memomap.h"
#include "memotext.h"
#include "qtsupport.h"
#include "testmain.h"
#include "testplatform.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>
#include <vector>

using namespace qtsupport;
using namespace testplatform;

namespace {

// What the program tells the platform of accessibility events.
struct ToldEvent {
    QAccessible::Event type;
    int position;
    QString removed;
    QString inserted;
};

// Where the memo begins each row of its document's first line, counted in
// the line's characters, over all the pieces of the line.
std::vector<int> rowsOf(const QPlainTextEdit *memo)
{
    std::vector<int> rows;
    QAbstractTextDocumentLayout *layout = memo->document()->documentLayout();
    int offset = 0;
    QTextBlock block = memo->document()->begin();
    do {
        // Laid out as the memo lays it out when it shows it.
        layout->blockBoundingRect(block);
        const QTextLayout *lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i)
            rows.push_back(offset + lines->lineAt(i).textStart());
        offset += block.length() - 1;
        block = block.next();
    } while (block.isValid() && block.blockFormat().boolProperty(memotext::kContinuesLine));
    return rows;
}

std::vector<ToldEvent> &toldEvents()
{
    static std::vector<ToldEvent> told;
    return told;
}

void recordEvent(QAccessibleEvent *event)
{
    ToldEvent told{event->type(), -1, {}, {}};
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *inserted = static_cast<const QAccessibleTextInsertEvent *>(event);
        told.position = inserted->changePosition();
        told.inserted = inserted->textInserted();
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *removed = static_cast<const QAccessibleTextRemoveEvent *>(event);
        told.position = removed->changePosition();
        told.removed = removed->textRemoved();
        break;
    }
    case QAccessible::TextUpdated: {
        const auto *updated = static_cast<const QAccessibleTextUpdateEvent *>(event);
        told.position = updated->changePosition();
        told.removed = updated->textRemoved();
        told.inserted = updated->textInserted();
        break;
    }
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
        told.position = static_cast<const QAccessibleTextCursorEvent *>(event)->cursorPosition();
        break;
    default:
        break;
    }
    toldEvents().push_back(told);
}

// A first line of 9,999 characters, held in three pieces, then short ones.
QString longFirstLine()
{
    QString line;
    for (int i = 0; line.size() < 9999; ++i)
        line += QStringLiteral("palavra%1 ").arg(i % 10);
    line.truncate(9999);
    return line + QStringLiteral("\nsegunda linha\nterceira");
}

} // namespace

class MemoTextTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkingFolder> folder;
    std::unique_ptr<QLineEdit> fileName;
    std::unique_ptr<TForm2> viewer;

    QPlainTextEdit *memo() { return control<QPlainTextEdit>(viewer.get(), "Memo1"); }
    memotext::TextMap *map() { return memotext::TextMap::of(memo()->document()); }
    QAccessibleTextInterface *reader() { return QAccessible::queryAccessibleInterface(memo())->textInterface(); }

    void show(const QByteArray &bytes)
    {
        writeBytes(folder->file(QStringLiteral("file.txt")), bytes);
        fileName->setText(QStringLiteral("file.txt"));
        viewer->showFile();
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->isLoading(), 60000);
    }

    void save()
    {
        QTest::mouseClick(control<QPushButton>(viewer.get(), "Button1"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->isSaving(), 60000);
    }

    QByteArray onDisk() { return readBytes(folder->file(QStringLiteral("file.txt"))); }

    void press(QKeySequence::StandardKey key)
    {
        const QKeyCombination combination = QKeySequence::keyBindings(key).constFirst()[0];
        QTest::keyClick(memo(), combination.key(), combination.keyboardModifiers());
    }

    // The position where the piece number piece of the text begins.
    int pieceStart(int piece) { return memo()->document()->findBlockByNumber(piece).position(); }
    // Where in the user's text it begins: a row start of the whole line.
    int meetingAt(int piece) { return map()->offsetAt(pieceStart(piece)); }

private Q_SLOTS:
    void initTestCase()
    {
        // Ahead of the program's own, so that what it tells the platform
        // comes here.
        QAccessible::installUpdateHandler(recordEvent);
    }

    void init()
    {
        folder = std::make_unique<WorkingFolder>();
        fileName = std::make_unique<QLineEdit>();
        viewer = std::make_unique<TForm2>(fileName.get());
        QApplication::clipboard()->clear();
        toldEvents().clear();
    }

    void cleanup()
    {
        viewer.reset();
        fileName.reset();
        folder.reset();
    }

    // A line longer than a piece leaves the memo whole: copied, cut and
    // pasted, dragged out and dropped in, and saved.
    void longLineLeavesTheMemoWhole_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Ctrl+A, Ctrl+C") << "copy";
        QTest::newRow("Ctrl+A, Ctrl+X, Ctrl+V, Salvar") << "cut and paste";
        QTest::newRow("Ctrl+A, Delete, dropped in, Salvar") << "drop";
    }

    void longLineLeavesTheMemoWhole()
    {
        QFETCH(QString, how);
        const QString text = longFirstLine();
        show(saved(text.toUtf8()));
        QVERIFY(memo()->document()->blockCount() > 2);
        press(QKeySequence::SelectAll);
        if (how == "copy") {
            press(QKeySequence::Copy);
            QCOMPARE(QApplication::clipboard()->text(), text);
            QCOMPARE(QApplication::clipboard()->text().count(u'\n'), 2);
            return;
        }
        if (how == "cut and paste") {
            press(QKeySequence::Cut);
            QCOMPARE(QApplication::clipboard()->text(), text);
            QCOMPARE(memotext::textOf(memo()), QString());
            press(QKeySequence::Paste);
        } else {
            QTest::keyClick(memo(), Qt::Key_Delete);
            // Dropped in from another program, with its line breaks.
            QMimeData data;
            data.setText(QString(text).replace(u'\n', QStringLiteral("\r\n")));
            const QPoint point(5, 5);
            QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(memo()->viewport(), &enter);
            QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(memo()->viewport(), &move);
            QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(memo()->viewport(), &drop);
        }
        QCOMPARE(memotext::textOf(memo()), text);
        save();
        QCOMPARE(onDisk(), saved(text.toUtf8()));
    }

    // The editing keys act on the user's text where a piece of a long line
    // ends and the next begins, at either of the two places there.
    void keysActOnTheUsersTextWherePiecesMeet_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("atNextPiece"); // the caret at the next piece's start
        for (const bool next : {false, true}) {
            const char *where = next ? "at the next piece's start" : "at the piece's end";
            for (const char *key : {"Backspace", "Delete", "Ctrl+Backspace", "Ctrl+Delete", "Enter", "typing"})
                QTest::addRow("%s %s", key, where) << key << next;
        }
    }

    void keysActOnTheUsersTextWherePiecesMeet()
    {
        QFETCH(QString, key);
        QFETCH(bool, atNextPiece);
        // No blank to cut at: the pieces meet inside a word.
        const QString line = QString(3 * memotext::kBlockLength, u'x') + QStringLiteral(" end");
        show(line.toUtf8());
        const int meeting = meetingAt(1);
        QVERIFY(meeting > memotext::kBlockLength / 2);
        QTextCursor cursor(memo()->document());
        cursor.setPosition(atNextPiece ? pieceStart(1) : pieceStart(1) - 1);
        memo()->setTextCursor(cursor);
        QCOMPARE(reader()->cursorPosition(), meeting);

        QString expected = line;
        if (key == "Backspace") {
            QTest::keyClick(memo(), Qt::Key_Backspace);
            expected.remove(meeting - 1, 1);
        } else if (key == "Delete") {
            QTest::keyClick(memo(), Qt::Key_Delete);
            expected.remove(meeting, 1);
        } else if (key == "Ctrl+Backspace") {
            // The word began at the line's start.
            press(QKeySequence::DeleteStartOfWord);
            expected.remove(0, meeting);
        } else if (key == "Ctrl+Delete") {
            // No further than the keys look.
            press(QKeySequence::DeleteEndOfWord);
            expected.remove(meeting, memotext::kEditReach);
        } else if (key == "Enter") {
            QTest::keyClick(memo(), Qt::Key_Return);
            expected.insert(meeting, u'\n');
        } else {
            QTest::keyClicks(memo(), QStringLiteral("ab"));
            expected.insert(meeting, QStringLiteral("ab"));
        }
        QCOMPARE(memotext::textOf(memo()), expected);
        QVERIFY(memo()->document()->isModified());
        // Undo takes the whole of it back.
        press(QKeySequence::Undo);
        QCOMPARE(memotext::textOf(memo()), line);
    }

    // A long line shows the rows it would show were it one block: each row
    // ends where the memo's width or a word's end ends it, none where one
    // piece meets the next; at the font and width of 96 and of 144 pixels
    // per inch, in the viewer and in a listing's memo, and after edits
    // across where pieces meet, undone and done again.
    void longLinesShowTheRowsOfOneBlock_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<bool>("listing");
        QString words;
        for (int i = 0; words.size() < 5 * memotext::kBlockLength; ++i)
            words += QStringLiteral("palavra%1 ").arg(i * 7919 % 1000).left(3 + i % 9) + QStringLiteral(" ");
        QString letters;
        for (int i = 0; letters.size() < 5 * memotext::kBlockLength; ++i)
            letters += QChar(u'a' + (i * 31 % 26)) + QString(i % 3, u'W');
        const QString same(5 * memotext::kBlockLength, u'x');
        // More pieces than an edit's own recut reaches: the rest are cut
        // again after the key.
        const QString longer(12 * memotext::kBlockLength, u'x');
        for (const qreal scale : {1.0, 1.5}) {
            for (const bool listing : {false, true}) {
                const char *memo = listing ? "listing" : "viewer";
                QTest::addRow("%s, no blank, %g", memo, scale) << same << scale << listing;
                QTest::addRow("%s, no blank, twelve pieces, %g", memo, scale) << longer << scale << listing;
                QTest::addRow("%s, letters of several widths, %g", memo, scale) << letters << scale << listing;
                QTest::addRow("%s, words, %g", memo, scale) << words << scale << listing;
            }
        }
    }

    void longLinesShowTheRowsOfOneBlock()
    {
        QFETCH(QString, line);
        QFETCH(qreal, scale);
        QFETCH(bool, listing);
        // The window grows with the screen's pixels per inch, its font too.
        QFont font = memo()->font();
        font.setPixelSize(qRound(QFontInfo(font).pixelSize() * scale));
        memo()->setFont(font);
        memo()->setFixedWidth(qRound(memo()->width() * scale));
        // The same line as one block, in a memo of the same look.
        QPlainTextEdit oneBlock;
        oneBlock.setFont(font);
        oneBlock.setVerticalScrollBarPolicy(memo()->verticalScrollBarPolicy());
        oneBlock.setFrameStyle(memo()->frameStyle());
        oneBlock.resize(memo()->width(), 200);
        oneBlock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&oneBlock));
        const auto sameRows = [&](const char *after) {
            QTRY_VERIFY_WITH_TIMEOUT(!map()->cutsLeft(), 20000);
            oneBlock.setPlainText(memotext::textOf(memo()));
            QCOMPARE(oneBlock.document()->blockCount(), 1);
            const std::vector<int> rows = rowsOf(memo());
            const std::vector<int> whole = rowsOf(&oneBlock);
            if (rows != whole) {
                std::size_t first = 0;
                while (first < std::min(rows.size(), whole.size()) && rows[first] == whole[first])
                    ++first;
                QFAIL(qPrintable(QStringLiteral("%1: row %2 begins at %3, as one block at %4").arg(after).arg(first)
                                     .arg(first < rows.size() ? rows[first] : -1)
                                     .arg(first < whole.size() ? whole[first] : -1)));
            }
        };
        if (listing) {
            viewer->show();
            QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
            // Made off the memo as a listing's is, for the memo's look.
            memotext::adopt(memo(), listingtext::listingDocument(line.toStdString(), memotext::lookOf(memo())).release());
        } else {
            show(line.toUtf8());
        }
        QVERIFY(memo()->isVisible());
        QCOMPARE(oneBlock.viewport()->width(), memo()->viewport()->width());
        QVERIFY(memo()->document()->blockCount() > 2);
        sameRows("shown");
        if (QTest::currentTestFailed() || listing)
            return;
        QCOMPARE(memotext::textOf(memo()), line);

        QString expected = line;
        const auto at = [this](int piece) {
            QTextCursor cursor(memo()->document());
            cursor.setPosition(pieceStart(piece));
            memo()->setTextCursor(cursor);
            return meetingAt(piece);
        };
        int meeting = at(1);
        QTest::keyClicks(memo(), QStringLiteral("abc"));
        expected.insert(meeting, QStringLiteral("abc"));
        sameRows("typed");
        meeting = meetingAt(2);
        QApplication::clipboard()->setText(QStringLiteral("colado aqui "));
        QTextCursor selection(memo()->document());
        map()->select(selection, meeting - 5, meeting + 5);
        memo()->setTextCursor(selection);
        press(QKeySequence::Paste);
        expected.replace(meeting - 5, 10, QStringLiteral("colado aqui "));
        sameRows("pasted");
        meeting = at(1);
        QTest::keyClick(memo(), Qt::Key_Backspace);
        QTest::keyClick(memo(), Qt::Key_Backspace);
        expected.remove(meeting - 2, 2);
        sameRows("deleted");
        QCOMPARE(memotext::textOf(memo()), expected);
        for (int i = 0; i < 4; ++i) {
            press(QKeySequence::Undo);
            sameRows("undone");
        }
        QCOMPARE(memotext::textOf(memo()), line);
        for (int i = 0; i < 4; ++i) {
            press(QKeySequence::Redo);
            sameRows("done again");
        }
        QCOMPARE(memotext::textOf(memo()), expected);
    }

    // The keys that move by characters move over the user's text, also from
    // one piece to the next.
    void movesGoOverWherePiecesMeet()
    {
        show(QByteArray(2 * memotext::kBlockLength, 'x'));
        const int meeting = meetingAt(1);
        QTextCursor cursor(memo()->document());
        cursor.setPosition(pieceStart(1) - 1);
        memo()->setTextCursor(cursor);
        for (int offset = meeting + 1; offset <= meeting + 2; ++offset) {
            press(QKeySequence::MoveToNextChar);
            QCOMPARE(reader()->cursorPosition(), offset);
        }
        for (int offset = meeting + 1; offset >= meeting - 2; --offset) {
            press(QKeySequence::MoveToPreviousChar);
            QCOMPARE(reader()->cursorPosition(), offset);
        }
    }

    // Characters the memo holds as stand-ins leave it as the file has them,
    // and characters typed or pasted that the memo would take for its own go
    // in as what they are.
    void charactersHeldAsStandInsLeaveTheMemoAsTheyAre_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("line separator") << QStringLiteral("a\u2028b");
        QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b");
        QTest::newRow("frame marks") << QStringLiteral("a\ufdd0b\ufdd1c");
        QTest::newRow("a stand-in's own character") << QStringLiteral("\U000F0000a\u2028b\U000F0001");
        // Beyond ASCII, so that the file is UTF-8 on Windows too.
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("ção");
    }

    void charactersHeldAsStandInsLeaveTheMemoAsTheyAre()
    {
        QFETCH(QString, text);
        show(text.toUtf8());
        QCOMPARE(memotext::textOf(memo()), text);
        press(QKeySequence::SelectAll);
        press(QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), text);
        // Pasted at the end, and typed there.
        QTest::keyClick(memo(), Qt::Key_End, Qt::ControlModifier);
        press(QKeySequence::Paste);
        QTest::sendKeyEvent(QTest::Click, memo(), Qt::Key_A, QStringLiteral("\U000F0000"), Qt::NoModifier);
        const QString expected = text + text + QStringLiteral("\U000F0000");
        QCOMPARE(memotext::textOf(memo()), expected);
        // Counted as characters: one beyond the first plane is one.
        QCOMPARE(reader()->characterCount(), expected.toUcs4().size());
        save();
        QCOMPARE(onDisk(), expected.toUtf8());
    }

    // An assistive program reads the user's text: no mark where a long line
    // goes on in another piece, the file's own characters where the memo
    // holds stand-ins, and a NUL as the symbol for it, the text going on
    // after it; line by line as the file holds it.
    void assistiveProgramsReadTheUsersText()
    {
        const QString longLine = QStringLiteral("word ").repeated(2000);
        const QString text = QStringLiteral("first\u2028") + QChar(0) + QStringLiteral("second\n") + longLine +
                             QStringLiteral("\nend\ufdd0");
        show(text.toUtf8());
        QAccessibleTextInterface *text_ = reader();
        QString readable = text;
        readable.replace(QChar(0), QChar(0x2400));
        QCOMPARE(text_->characterCount(), text.size());
        QCOMPARE(text_->text(0, text_->characterCount()), readable);
        QCOMPARE(QAccessible::queryAccessibleInterface(memo())->text(QAccessible::Value), readable);
        int start = -1;
        int end = -1;
        QCOMPARE(text_->textAtOffset(2, QAccessible::ParagraphBoundary, &start, &end),
                 readable.left(readable.indexOf(u'\n') + 1));
        QCOMPARE(std::make_pair(start, end), std::make_pair(0, int(readable.indexOf(u'\n') + 1)));
        const int lineStart = end;
        QCOMPARE(text_->textAfterOffset(2, QAccessible::ParagraphBoundary, &start, &end), longLine + u'\n');
        QCOMPARE(std::make_pair(start, end), std::make_pair(lineStart, lineStart + int(longLine.size()) + 1));
        QCOMPARE(text_->textAtOffset(8, QAccessible::WordBoundary, &start, &end), QStringLiteral("second"));
        QCOMPARE(text_->textAtOffset(6, QAccessible::CharBoundary, &start, &end), QStringLiteral("\u2400"));
        // Where the long line goes on in its next piece, a word reads whole.
        const int meeting = map()->offsetAt(pieceStart(2));
        QVERIFY(meeting > lineStart && meeting < lineStart + longLine.size());
        const QString word = text_->textAtOffset(meeting, QAccessible::WordBoundary, &start, &end);
        QCOMPARE(word, text.mid(start, end - start));
        // Lines on screen, one after another, read the whole line.
        QString lines;
        int at = lineStart;
        while (at < lineStart + longLine.size()) {
            lines += text_->textAtOffset(at, QAccessible::LineBoundary, &start, &end);
            QCOMPARE(start, at);
            QVERIFY(end > at);
            at = end;
        }
        QCOMPARE(lines, longLine + u'\n');
    }

    // A reply holds no more than a bus message may: a range beyond it is
    // cut, and says where it stops so that the rest is asked for next.
    void assistiveRepliesAreBounded()
    {
        const int length = memoaccessible::kLongestReply + memoaccessible::kLongestReply / 2;
        const QString line = QStringLiteral("abcd ").repeated(length / 5);
        show(line.toUtf8());
        QAccessibleTextInterface *text = reader();
        QCOMPARE(text->characterCount(), line.size());
        QCOMPARE(text->text(0, text->characterCount()), line.left(memoaccessible::kLongestReply));
        QCOMPARE(QAccessible::queryAccessibleInterface(memo())->text(QAccessible::Value).size(), memoaccessible::kLongestReply);
        int start = -1;
        int end = -1;
        for (const QAccessible::TextBoundaryType type : {QAccessible::ParagraphBoundary, QAccessible::NoBoundary}) {
            const QString read = text->textAtOffset(10, type, &start, &end);
            QCOMPARE(start, 0);
            QCOMPARE(end, memoaccessible::kLongestReply);
            QCOMPARE(read, line.left(end));
        }
        const int last = int(line.size()) - 3;
        QCOMPARE(text->textAtOffset(last, QAccessible::WordBoundary, &start, &end), QStringLiteral("abcd"));
        const QString sentence = text->textAtOffset(last, QAccessible::SentenceBoundary, &start, &end);
        QCOMPARE(sentence.size(), end - start);
        QVERIFY(start <= last && last < end);
    }

    // What the program tells the platform of a change, the caret and the
    // selection is in the user's offsets and characters, as Qt's events
    // would tell them in the document's.
    // Assistive programs count characters (code points): one beyond the
    // first plane is one, never half of one, also where a long line of them
    // goes on in another piece; what they put in keeps such characters.
    void assistiveProgramsCountCharacters()
    {
        show(QStringLiteral("a😀b🇧🇷c\n").toUtf8() + QStringLiteral("😀").repeated(5000).toUtf8());
        QAccessibleTextInterface *text = reader();
        QCOMPARE(text->characterCount(), 7 + 5000);
        QCOMPARE(text->text(1, 2), QStringLiteral("😀"));
        QCOMPARE(text->text(2, 3), QStringLiteral("b"));
        QCOMPARE(text->text(3, 5), QStringLiteral("🇧🇷"));
        int start = -1;
        int end = -1;
        QCOMPARE(text->textAtOffset(1, QAccessible::CharBoundary, &start, &end), QStringLiteral("😀"));
        QCOMPARE(std::make_pair(start, end), std::make_pair(1, 2));
        QCOMPARE(text->textAfterOffset(1, QAccessible::CharBoundary, &start, &end), QStringLiteral("b"));
        QCOMPARE(std::make_pair(start, end), std::make_pair(2, 3));
        QCOMPARE(text->textAtOffset(3, QAccessible::ParagraphBoundary, &start, &end), QStringLiteral("a😀b🇧🇷c\n"));
        QCOMPARE(std::make_pair(start, end), std::make_pair(0, 7));
        // Where the long line's pieces meet, and past them.
        QCOMPARE(text->text(7 + 2047, 7 + 2050), QStringLiteral("😀😀😀"));
        text->setCursorPosition(7 + 3000);
        QCOMPARE(text->cursorPosition(), 7 + 3000);
        QCOMPARE(memotext::TextMap::of(memo()->document())->offsetAt(memo()->textCursor().position()),
                 int(QStringLiteral("a😀b🇧🇷c\n").size()) + 6000);
        // The caret after an emoji, and an edit there, told in characters.
        text->setCursorPosition(2);
        QCOMPARE(text->cursorPosition(), 2);
        toldEvents().clear();
        QTest::keyClicks(memo(), QStringLiteral("x"));
        QAccessibleTextInsertEvent typed(memo(), memo()->textCursor().position() - 1, QStringLiteral("x"));
        memoaccessible::notify(&typed);
        QCOMPARE(toldEvents().size(), 1u);
        QCOMPARE(toldEvents().front().position, 2);
        QCOMPARE(text->text(0, 4), QStringLiteral("a😀xb"));
        // Put in and taken out through the interface.
        toldEvents().clear();
        text->setCursorPosition(0);
        QAccessible::queryAccessibleInterface(memo())->editableTextInterface()->deleteText(1, 2);
        QAccessibleTextRemoveEvent removed(memo(), 1, QStringLiteral("??"));
        memoaccessible::notify(&removed);
        QCOMPARE(toldEvents().back().position, 1);
        QCOMPARE(toldEvents().back().removed, QStringLiteral(" "));
        QAccessible::queryAccessibleInterface(memo())->editableTextInterface()->insertText(3, QStringLiteral("👍🏽"));
        QCOMPARE(text->text(0, 8), QStringLiteral("axb👍🏽🇧🇷c"));
        save();
        // The line keeps the break it was read with, on every platform.
        QCOMPARE(onDisk(), (QStringLiteral("axb👍🏽🇧🇷c\n") + QStringLiteral("😀").repeated(5000)).toUtf8());
    }

    void assistiveProgramsAreToldInTheUsersOffsets_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("position"); // from where the pieces meet in the user's text
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("inserted");
        QTest::newRow("typed at the next piece's start") << "type" << int(QAccessible::TextInserted) << 0 << "" << "a";
        QTest::newRow("a line separator pasted there")
            << "paste" << int(QAccessible::TextInserted) << 0 << "" << "\u2028x\n";
        QTest::newRow("removed over the pieces' meeting")
            << "remove" << int(QAccessible::TextRemoved) << -2 << "    " << "";
        QTest::newRow("the caret there") << "caret" << int(QAccessible::TextCaretMoved) << 0 << "" << "";
        QTest::newRow("selected over it") << "select" << int(QAccessible::TextSelectionChanged) << 2 << "" << "";
    }

    void assistiveProgramsAreToldInTheUsersOffsets()
    {
        QFETCH(QString, edit);
        QFETCH(int, type);
        QFETCH(int, position);
        QFETCH(QString, removed);
        QFETCH(QString, inserted);
        show(QByteArray(2 * memotext::kBlockLength, 'x') + "\xe2\x80\xa8\n");
        const int meeting = meetingAt(1);
        QTextCursor cursor(memo()->document());
        cursor.setPosition(pieceStart(1));
        memo()->setTextCursor(cursor);
        const int at = memo()->textCursor().position();
        toldEvents().clear();
        // Each as Qt tells it, in the document's positions and characters,
        // from within the edit's change, before the pieces around it are cut
        // again.
        QMetaObject::Connection telling;
        const auto tellOnce = [&](auto tell) {
            telling = connect(memo()->document(), &QTextDocument::contentsChange, this,
                              [&telling, tell](int position, int, int added) {
                                  disconnect(telling);
                                  tell(position, added);
                              });
        };
        if (edit == "type") {
            tellOnce([this](int position, int) {
                QAccessibleTextInsertEvent qt(memo(), position, QStringLiteral("a"));
                memoaccessible::notify(&qt);
            });
            QTest::keyClicks(memo(), QStringLiteral("a"));
        } else if (edit == "paste") {
            QApplication::clipboard()->setText(QStringLiteral("\u2028x\r\n"));
            tellOnce([this](int position, int added) {
                QAccessibleTextInsertEvent qt(memo(), position, QString(added, u'?'));
                memoaccessible::notify(&qt);
            });
            press(QKeySequence::Paste);
        } else if (edit == "remove") {
            QTextCursor selection(memo()->document());
            selection.setPosition(at - 3);
            selection.setPosition(at + 2, QTextCursor::KeepAnchor);
            memo()->setTextCursor(selection);
            tellOnce([this, at](int, int) {
                QAccessibleTextRemoveEvent qt(memo(), at - 3, QString(5, u' '));
                memoaccessible::notify(&qt);
            });
            QTest::keyClick(memo(), Qt::Key_Delete);
        } else if (edit == "caret") {
            QAccessibleTextCursorEvent qt(memo(), at);
            memoaccessible::notify(&qt);
        } else {
            QAccessibleTextSelectionEvent qt(memo(), at - 10, at + 2);
            memoaccessible::notify(&qt);
        }
        position += meeting;
        QCOMPARE(toldEvents().size(), 1u);
        const ToldEvent &told = toldEvents().front();
        QCOMPARE(int(told.type), type);
        QCOMPARE(told.position, position);
        QCOMPARE(told.removed, removed);
        QCOMPARE(told.inserted, inserted);
    }
};

TORVANE_TEST_MAIN(MemoTextTest)
#include "tst_memotext.moc"
