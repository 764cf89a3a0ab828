// The viewer's text is the user's text, whatever the memo holds inside: long
// lines in pieces, short lines sharing a block, stand-ins. Random edits of
// random files (keys, the clipboard, an assistive program, Undo and Redo,
// saves) are made to the viewer and to a plain string, and the two are
// compared after every step: the text, what leaves the memo, the caret and
// the selection, and the bytes a save writes.
//
// A failure names its seed; TORVANE_MODEL_SEED=<seed> runs that one alone
// (TORVANE_MODEL_STEPS sets how many steps each run takes, and
// TORVANE_MODEL_TRACE=1 tells each step).
#include "Unit2.h"
#include "filetext.h"
#include "memomap.h"
#include "memotext.h"
#include "qtsupport.h"
#include "testmain.h"
#include "textfile.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QStringEncoder>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>
#include <vector>

using namespace qtsupport;

namespace {

// How a file is stored, as far as the model needs it.
enum class Form { Utf8, Utf8Mark, Utf16LE, Utf16BE };

// Text in a form, line breaks as they are: an oracle of Qt's own encoders,
// apart from the program's.
QByteArray encoded(const QString &text, Form form)
{
    switch (form) {
    case Form::Utf8:
        return text.toUtf8();
    case Form::Utf8Mark:
        return "\xEF\xBB\xBF" + text.toUtf8();
    case Form::Utf16LE:
        return "\xFF\xFE" + QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(text));
    case Form::Utf16BE:
        return "\xFE\xFF" + QByteArray(QStringEncoder(QStringEncoder::Utf16BE)(text));
    }
    return {};
}

// The bytes a save writes for the user's text into a file of this form,
// each line with its break (tst_filetext proves which), and the form it
// leaves the file in.
QByteArray bytesOf(const QString &text, const filetext::FileForm &form, filetext::FileForm &written)
{
    filetext::Encoder encoder(form);
    while (!encoder.done()) {
        encoder.add(text);
        encoder.end();
    }
    written = encoder.writtenForm();
    QByteArray bytes;
    for (const std::string &part : encoder.takeBytes())
        bytes += QByteArray::fromStdString(part);
    return bytes;
}

// Where a long line's pieces meet other than where the memo, were the
// line one block, would begin a row (or where a piece is empty, an empty
// row): told in words; empty where they meet nowhere else.
QString piecesOffRows(const QPlainTextEdit *memo)
{
    const QTextDocument *document = memo->document();
    if (!memo->isVisible())
        return QStringLiteral("the memo is not shown");
    const qreal rowWidth = memo->viewport()->width() - 2 * document->documentMargin();
    for (QTextBlock block = document->begin(); block.isValid();) {
        // The line that ends this block, and the blocks that continue it.
        QString line = block.text();
        line.remove(0, line.lastIndexOf(QChar::LineSeparator) + 1);
        std::vector<qsizetype> meetings;
        QTextBlock next = block.next();
        for (; next.isValid() && next.blockFormat().boolProperty(memotext::kContinuesLine); next = next.next()) {
            meetings.push_back(line.size());
            line += next.text();
        }
        const int number = block.blockNumber();
        block = next;
        if (meetings.empty())
            continue;
        QTextLayout layout(line, document->defaultFont());
        layout.setTextOption(document->defaultTextOption());
        QSet<qsizetype> rows;
        layout.beginLayout();
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
            row.setLineWidth(rowWidth);
            rows.insert(row.textStart());
        }
        layout.endLayout();
        qsizetype previous = 0;
        for (const qsizetype meeting : meetings) {
            if (meeting <= previous || meeting >= line.size() || !rows.contains(meeting))
                return QStringLiteral("the line of block %1 (%2 long) has a piece at %3, not a row's start")
                    .arg(number)
                    .arg(line.size())
                    .arg(meeting);
            previous = meeting;
        }
    }
    return {};
}

// The text an assistive program reads for the user's.
QString readable(QString text)
{
    text.replace(QChar(0), QChar(0x2400));
    return text;
}

// Where two texts part, for a failure's message.
QString difference(const QString &actual, const QString &expected)
{
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    const auto around = [at](const QString &text) {
        QString shown;
        for (const QChar c : text.mid(std::max<qsizetype>(0, at - 12), 24))
            shown += c.unicode() < 0x20 || c.unicode() > 0x7E ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'))
                                                              : QString(c);
        return shown;
    };
    return QStringLiteral("lengths %1 and %2 (expected), first difference at %3: \"%4\" where \"%5\" was expected")
        .arg(actual.size())
        .arg(expected.size())
        .arg(at)
        .arg(around(actual), around(expected));
}

// Random text of the kinds the memo holds in its own way.
class TextMaker {
public:
    explicit TextMaker(QRandomGenerator &random) : m_random(random) {}

    // One character, or a few that belong together.
    QString character(bool forTyping)
    {
        static const char16_t plain[] = u"abcdefghijklmnopqrstuvwxyz ABC   ,.;-çãéü日本";
        const int kind = int(m_random.bounded(100));
        if (kind < 70)
            return QString(QChar(plain[m_random.bounded(int(std::size(plain)) - 1)]));
        if (kind < 76) {
            // Characters beyond the first plane, alone and as the user sees
            // one: a flag, emoji joined into one, a skin tone.
            static const char16_t *const astral[] = {u"😀", u"🇧🇷", u"👨\u200D👩\u200D👧", u"👍🏽", u"𝄞"};
            return QString::fromUtf16(astral[m_random.bounded(int(std::size(astral)))]);
        }
        if (kind < 79)
            return QString::fromUcs4(U"\U000F0000\U000F0001\U00100000" + m_random.bounded(3), 1);
        if (kind < 82)
            return QStringLiteral("e\u0301"); // e and a combining accent
        if (forTyping)
            return QStringLiteral(" ");
        // What cannot be typed, but files and the clipboard hold.
        static const char16_t special[] = {0x2028, 0x2029, 0xFDD0, 0xFDD1, 0x0000, u'\t', 0x00A0, 0xFEFF};
        return QString(QChar(special[m_random.bounded(int(std::size(special)))]));
    }

    QString line(int length, bool forTyping)
    {
        QString text;
        while (text.size() < length)
            text += character(forTyping);
        return text;
    }

    // Lines of every length, a few longer than several pieces, parted by
    // any kind of line break.
    QString text(int lines)
    {
        QString text;
        for (int i = 0; i < lines; ++i) {
            const int kind = int(m_random.bounded(10));
            const int length = kind < 6   ? int(m_random.bounded(60))
                               : kind < 8 ? int(m_random.bounded(memotext::kBlockLength - 50, memotext::kBlockLength + 50))
                                          : int(m_random.bounded(5000, 14000));
            text += line(length, false);
            if (i + 1 < lines) {
                static const char *const breaks[] = {"\n", "\r\n", "\r"};
                text += QLatin1String(breaks[m_random.bounded(3)]);
            }
        }
        return text;
    }

    // What another program puts on the clipboard.
    QString clipboard()
    {
        const int lines = int(m_random.bounded(1, 4));
        QString text = this->text(lines);
        if (m_random.bounded(4) == 0)
            text += QStringLiteral("\r\n");
        return text;
    }

private:
    QRandomGenerator &m_random;
};

} // namespace

class MemoModelTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkingFolder> folder;
    std::unique_ptr<QLineEdit> fileName;
    std::unique_ptr<TForm2> viewer;

    // The model: the user's text, the caret and the selection's anchor.
    QString model;
    int caret = 0;
    int anchor = 0;
    // Every text the model has had, and what Redo brings back.
    QSet<QString> history;
    QStringList redoable;
    QString clipboard;

    QRandomGenerator random;
    quint32 seed = 0;
    int step = 0;
    QString action;
    Form form = Form::Utf8;
    // The file's form as read, then as each save left it.
    filetext::FileForm fileForm;

    QPlainTextEdit *memo() { return control<QPlainTextEdit>(viewer.get(), "Memo1"); }
    memotext::TextMap *map() { return memotext::TextMap::of(memo()->document()); }
    QAccessibleInterface *accessible() { return QAccessible::queryAccessibleInterface(memo()); }
    QString where() const
    {
        return QStringLiteral("seed %1, step %2 (%3)").arg(seed).arg(step).arg(action);
    }

    // Assistive programs count characters (code points); the model's
    // offsets are UTF-16 units. A unit that parts a pair counts its
    // character as begun.
    int characters(int units) const { return int(QStringView(model).first(units).toUcs4().size()); }
    int units(int characters) const
    {
        int at = 0;
        for (; characters > 0 && at < model.size(); --characters)
            at += model[at].isHighSurrogate() && at + 1 < model.size() && model[at + 1].isLowSurrogate() ? 2 : 1;
        return at;
    }

    int selectionStart() const { return std::min(caret, anchor); }
    int selectionEnd() const { return std::max(caret, anchor); }

    // An offset that parts no surrogate pair; near where a piece of a long
    // line ends, now and then.
    int randomOffset()
    {
        int offset = int(random.bounded(model.size() + 1));
        if (random.bounded(3) == 0) {
            std::vector<int> ends;
            for (QTextBlock block = memo()->document()->begin(); block.isValid(); block = block.next())
                ends.push_back(map()->offsetAt(block.position()));
            offset = ends[random.bounded(int(ends.size()))] + int(random.bounded(5)) - 2;
        }
        offset = std::clamp(offset, 0, int(model.size()));
        if (offset > 0 && offset < model.size() && model[offset - 1].isHighSurrogate() &&
            model[offset].isLowSurrogate())
            --offset;
        return offset;
    }

    void replaceSelection(const QString &text)
    {
        model.replace(selectionStart(), selectionEnd() - selectionStart(), text);
        caret = anchor = selectionStart() + int(text.size());
    }

    void removeTo(qsizetype other)
    {
        if (caret != anchor) {
            replaceSelection(QString());
            return;
        }
        const int from = int(std::min<qsizetype>(caret, other));
        model.remove(from, std::abs(caret - int(other)));
        caret = anchor = from;
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(memo(), key, modifiers);
    }

    void key(QKeySequence::StandardKey standard)
    {
        const QKeyCombination combination = QKeySequence::keyBindings(standard).constFirst()[0];
        QTest::keyClick(memo(), combination.key(), combination.keyboardModifiers());
    }

    void adoptCaret()
    {
        int start = 0;
        int end = 0;
        accessible()->textInterface()->selection(0, &start, &end);
        const int at = accessible()->textInterface()->cursorPosition();
        caret = units(at);
        anchor = accessible()->textInterface()->selectionCount() ? units(at == start ? end : start) : caret;
    }

    // One random step, done to the viewer and to the model.
    void act()
    {
        QAccessibleTextInterface *text = accessible()->textInterface();
        QAccessibleEditableTextInterface *editable = accessible()->editableTextInterface();
        TextMaker maker(random);
        bool caretKnown = true;
        const int kind = int(random.bounded(100));
        if (kind < 12) {
            action = QStringLiteral("caret");
            caret = anchor = randomOffset();
            text->setCursorPosition(characters(caret));
        } else if (kind < 20) {
            action = QStringLiteral("selection");
            anchor = randomOffset();
            caret = randomOffset();
            text->setSelection(0, characters(anchor), characters(caret));
        } else if (kind < 34) {
            const int count = int(random.bounded(1, 4));
            action = QStringLiteral("typing");
            for (int i = 0; i < count; ++i) {
                const QString typed = maker.character(true);
                action += u' ' + typed;
                QTest::sendKeyEvent(QTest::Click, memo(), Qt::Key_A, typed, Qt::NoModifier);
                replaceSelection(typed);
                // Undo may go back to here: Qt keeps typing in steps of its own.
                history.insert(model);
            }
        } else if (kind < 38) {
            action = QStringLiteral("Enter");
            key(Qt::Key_Return, random.bounded(2) ? Qt::ShiftModifier : Qt::NoModifier);
            replaceSelection(QStringLiteral("\n"));
        } else if (kind < 45) {
            action = QStringLiteral("Backspace");
            key(Qt::Key_Backspace);
            removeTo(memotext::characterStartBefore(model, caret));
        } else if (kind < 51) {
            action = QStringLiteral("Delete");
            key(Qt::Key_Delete);
            removeTo(memotext::characterEndAfter(model, caret));
        } else if (kind < 54) {
            action = QStringLiteral("Ctrl+Backspace");
            key(QKeySequence::DeleteStartOfWord);
            removeTo(memotext::previousWordStart(model, caret));
        } else if (kind < 57) {
            action = QStringLiteral("Ctrl+Delete");
            key(QKeySequence::DeleteEndOfWord);
            removeTo(memotext::nextWordStart(model, caret));
        } else if (kind < 61) {
            action = QStringLiteral("copy");
            key(QKeySequence::Copy);
            if (caret != anchor)
                clipboard = model.mid(selectionStart(), selectionEnd() - selectionStart());
            QVERIFY2(QApplication::clipboard()->text() == clipboard,
                     qPrintable(where() + QStringLiteral(": ") + difference(QApplication::clipboard()->text(), clipboard)));
        } else if (kind < 64) {
            action = QStringLiteral("cut");
            key(QKeySequence::Cut);
            if (caret != anchor) {
                clipboard = model.mid(selectionStart(), selectionEnd() - selectionStart());
                replaceSelection(QString());
            }
            QVERIFY2(QApplication::clipboard()->text() == clipboard,
                     qPrintable(where() + QStringLiteral(": ") + difference(QApplication::clipboard()->text(), clipboard)));
        } else if (kind < 69) {
            action = QStringLiteral("paste");
            key(QKeySequence::Paste);
            QString pasted = clipboard;
            memotext::unifyLineBreaks(pasted);
            if (!clipboard.isEmpty())
                replaceSelection(pasted);
        } else if (kind < 72) {
            action = QStringLiteral("another program's text on the clipboard");
            clipboard = maker.clipboard();
            QApplication::clipboard()->setText(clipboard);
        } else if (kind < 75) {
            action = QStringLiteral("select all");
            key(QKeySequence::SelectAll);
            anchor = 0;
            caret = int(model.size());
        } else if (kind < 81) {
            const int from = randomOffset();
            const int to = randomOffset();
            QString inserted = random.bounded(3) ? maker.line(int(random.bounded(1, 8)), false) : maker.clipboard();
            switch (random.bounded(3)) {
            case 0:
                action = QStringLiteral("assistive program: insert at %1").arg(from);
                editable->insertText(characters(from), inserted);
                memotext::unifyLineBreaks(inserted);
                model.insert(from, inserted);
                break;
            case 1:
                action = QStringLiteral("assistive program: delete %1 to %2").arg(from).arg(to);
                editable->deleteText(characters(from), characters(to));
                model.remove(std::min(from, to), std::abs(to - from));
                break;
            default:
                action = QStringLiteral("assistive program: replace %1 to %2").arg(from).arg(to);
                editable->replaceText(characters(from), characters(to), inserted);
                memotext::unifyLineBreaks(inserted);
                model.replace(std::min(from, to), std::abs(to - from), inserted);
                break;
            }
            caretKnown = false;
        } else if (kind < 86) {
            action = QStringLiteral("Undo");
            const QString before = model;
            key(QKeySequence::Undo);
            model = memotext::textOf(memo());
            QVERIFY2(history.contains(model), qPrintable(where() + QStringLiteral(": a text the user never had")));
            if (model != before)
                redoable << before;
            caretKnown = false;
        } else if (kind < 90) {
            action = QStringLiteral("Redo");
            key(QKeySequence::Redo);
            // Each Redo brings back what the Undo before it took away.
            if (memotext::textOf(memo()) != model) {
                QVERIFY2(!redoable.isEmpty(), qPrintable(where() + QStringLiteral(": nothing to redo")));
                model = redoable.takeLast();
            }
            caretKnown = false;
        } else if (kind < 95) {
            action = QStringLiteral("moves");
            static const QKeySequence::StandardKey moves[] = {
                QKeySequence::MoveToNextChar, QKeySequence::MoveToPreviousChar, QKeySequence::MoveToNextWord,
                QKeySequence::MoveToPreviousWord, QKeySequence::SelectNextChar, QKeySequence::SelectPreviousChar};
            const QKeySequence::StandardKey move = moves[random.bounded(int(std::size(moves)))];
            const bool forward = move == QKeySequence::MoveToNextChar || move == QKeySequence::MoveToNextWord ||
                                 move == QKeySequence::SelectNextChar;
            // A move with the selection shown goes to its end first.
            if (move != QKeySequence::SelectNextChar && move != QKeySequence::SelectPreviousChar)
                text->setCursorPosition(characters(caret));
            const int before = text->cursorPosition();
            key(move);
            const int after = text->cursorPosition();
            // Each move moves over the user's text, also from one piece of
            // a long line to the next.
            QVERIFY2(forward ? (after > before || before == characters(int(model.size()))) : (after < before || before == 0),
                     qPrintable(where() + QStringLiteral(": the caret went from %1 to %2").arg(before).arg(after)));
            caretKnown = false;
        } else {
            action = QStringLiteral("Salvar");
            QTest::mouseClick(control<QPushButton>(viewer.get(), "Button1"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!viewer->isSaving(), 20000);
            const QByteArray written = readBytes(folder->file(QStringLiteral("file.txt")));
            filetext::FileForm next;
            const QByteArray expected = bytesOf(model, fileForm, next);
            QVERIFY2(written == expected, qPrintable(where() + QStringLiteral(": the file holds %1 bytes, %2 expected")
                                                                   .arg(written.size())
                                                                   .arg(expected.size())));
            fileForm = next;
            QVERIFY(!memo()->document()->isModified());
        }
        // An edit leaves nothing to redo.
        if (!memo()->document()->isRedoAvailable())
            redoable.clear();
        if (!caretKnown)
            adoptCaret();
        history.insert(model);
    }

    // The viewer against the model: the text, what leaves it, the caret.
    void compare()
    {
        const QString shown = memotext::textOf(memo());
        QVERIFY2(shown == model, qPrintable(where() + QStringLiteral(": ") + difference(shown, model)));
        // Nothing shows where the pieces of a long line meet, once the
        // rest of a line an edit's recut left has been cut again.
        QTRY_VERIFY_WITH_TIMEOUT(!memotext::TextMap::of(memo()->document())->cutsLeft(), 20000);
        const QString pieces = piecesOffRows(memo());
        QVERIFY2(pieces.isEmpty(), qPrintable(where() + QStringLiteral(": ") + pieces));
        QAccessibleTextInterface *text = accessible()->textInterface();
        QVERIFY2(text->characterCount() == characters(int(model.size())),
                 qPrintable(where() + QStringLiteral(": %1 characters read").arg(text->characterCount())));
        const QString read = text->text(0, text->characterCount());
        QVERIFY2(read == readable(model), qPrintable(where() + QStringLiteral(": read ") + difference(read, readable(model))));
        QVERIFY2(text->cursorPosition() == characters(caret),
                 qPrintable(where() + QStringLiteral(": the caret is at %1, not %2").arg(text->cursorPosition()).arg(characters(caret))));
        int start = 0;
        int end = 0;
        text->selection(0, &start, &end);
        if (caret != anchor)
            QVERIFY2(start == characters(selectionStart()) && end == characters(selectionEnd()),
                     qPrintable(where() + QStringLiteral(": selected %1 to %2").arg(start).arg(end)));
        else
            QVERIFY2(text->selectionCount() == 0, qPrintable(where() + QStringLiteral(": a selection")));
        // Any part, from any character to any other: never half of one.
        const int count = characters(int(model.size()));
        const int a = int(random.bounded(count + 1));
        const int b = std::min(count, a + int(random.bounded(2 * memotext::kBlockLength)));
        const QString part = readable(model.mid(units(a), units(b) - units(a)));
        QVERIFY2(text->text(a, b) == part, qPrintable(where() + QStringLiteral(": read %1 to %2: ").arg(a).arg(b) +
                                                      difference(text->text(a, b), part)));
        // Around the caret, piece by piece, as a screen reader reads.
        int at = std::min(caret, int(model.size()) - 1);
        if (at > 0 && model[at].isLowSurrogate() && model[at - 1].isHighSurrogate())
            --at;
        if (at >= 0) {
            int from = 0;
            int to = 0;
            const QString character = text->textAtOffset(characters(at), QAccessible::CharBoundary, &from, &to);
            QVERIFY2(from == characters(at) && to == from + 1 &&
                         character == readable(model.mid(at, units(to) - at)),
                     qPrintable(where() + QStringLiteral(": the character at %1").arg(at)));
            const QString line = text->textAtOffset(characters(at), QAccessible::ParagraphBoundary, &from, &to);
            const qsizetype lineStart = at == 0 ? 0 : model.lastIndexOf(u'\n', at - 1) + 1;
            qsizetype lineEnd = model.indexOf(u'\n', at);
            lineEnd = lineEnd < 0 ? model.size() : lineEnd + 1;
            QVERIFY2(from == characters(int(lineStart)) && to == characters(int(lineEnd)) &&
                         line == readable(model.mid(lineStart, lineEnd - lineStart)),
                     qPrintable(where() + QStringLiteral(": the line at %1 is %2 to %3").arg(at).arg(from).arg(to)));
        }
    }

    void run(const QByteArray &bytes, Form form, quint32 seed, int steps)
    {
        this->seed = seed;
        this->form = form;
        fileForm = filetext::fromFile(bytes.toStdString()).form;
        random.seed(seed);
        writeBytes(folder->file(QStringLiteral("file.txt")), bytes);
        fileName->setText(QStringLiteral("file.txt"));
        viewer->showFile();
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->isLoading(), 20000);
        step = 0;
        action = QStringLiteral("load");
        caret = anchor = 0;
        history = {model};
        redoable.clear();
        clipboard.clear();
        QApplication::clipboard()->clear();
        compare();
        if (QTest::currentTestFailed())
            return;
        const bool trace = qEnvironmentVariableIsSet("TORVANE_MODEL_TRACE");
        for (step = 1; step <= steps; ++step) {
            act();
            if (trace)
                qInfo("%s: %lld characters, caret %d, anchor %d", qPrintable(where()), qlonglong(model.size()),
                      caret, anchor);
            if (QTest::currentTestFailed())
                return;
            compare();
            if (QTest::currentTestFailed())
                return;
        }
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<WorkingFolder>();
        fileName = std::make_unique<QLineEdit>();
        viewer = std::make_unique<TForm2>(fileName.get());
    }

    void cleanup()
    {
        viewer.reset();
        fileName.reset();
        folder.reset();
    }

    void editsActOnTheUsersText_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<quint32>("seed");
        const QByteArray chosen = qgetenv("TORVANE_MODEL_SEED");
        const std::vector<std::pair<const char *, Form>> forms = {
            {"UTF-8", Form::Utf8}, {"UTF-8 with a mark", Form::Utf8Mark},
            {"UTF-16 LE", Form::Utf16LE}, {"UTF-16 BE", Form::Utf16BE}};
        for (quint32 run = 0; run < (chosen.isEmpty() ? 4u : 1u); ++run) {
            const quint32 seed = chosen.isEmpty() ? 1000 + run : chosen.toUInt();
            const auto &[name, form] = forms[seed % forms.size()];
            QTest::addRow("seed %u, %s", seed, name) << int(form) << seed;
        }
    }

    void editsActOnTheUsersText()
    {
        QFETCH(int, form);
        QFETCH(quint32, seed);
        const int steps = qEnvironmentVariableIsSet("TORVANE_MODEL_STEPS")
                              ? qEnvironmentVariableIntValue("TORVANE_MODEL_STEPS")
                              : 400;
        QRandomGenerator textRandom(seed);
        TextMaker maker(textRandom);
        // Beyond ASCII from the start, so that UTF-8 is told by the bytes; no
        // mark that the file does not have.
        QString text = QStringLiteral("ç") + maker.text(int(textRandom.bounded(3, 12)));
        // The file holds line breaks of every kind; the user's text has "\n".
        const QByteArray file = encoded(text, Form(form));
        memotext::unifyLineBreaks(text);
        model = text;
        run(file, Form(form), seed, steps);
    }
};

TORVANE_TEST_MAIN(MemoModelTest)
#include "tst_memomodel.moc"
