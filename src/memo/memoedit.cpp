/*
 * Turns keys, input method commits, pastes and drops into edits of the user's text, and a
 * selection into that text for copying. Most edits take a copy of the widget's cursor, pass it
 * through the TextMap and hand it back with setTextCursor(); plain typing and the removal of a
 * selection edit with the cursor itself. What needs no such care goes to QPlainTextEdit. Positions
 * count in the document, offsets in the user's text, and offsetAt() leads from the first to the
 * second.
 */
#include "memoedit.h"

#include "memomap.h"
#include "memotext.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

#include <algorithm>

using memotext::TextMap;

namespace {

bool matchesAny(const QKeyEvent *event, std::initializer_list<QKeySequence::StandardKey> keys)
{
    return std::any_of(keys.begin(), keys.end(), [event](QKeySequence::StandardKey key) { return event->matches(key); });
}

} // namespace

MemoEdit::MemoEdit(QWidget *parent) : QPlainTextEdit(parent) {}

TextMap *MemoEdit::map() const { return TextMap::of(document()); }

void MemoEdit::keyPressEvent(QKeyEvent *event)
{
    if (isReadOnly()) {
        moveOverPieceEnds(event);
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Enter and Shift+Enter make a line break, as in Windows' edit control,
    // never a line separator character.
    if (event->matches(QKeySequence::InsertParagraphSeparator) ||
        event->matches(QKeySequence::InsertLineSeparator)) {
        replaceSelection(QStringLiteral("\n"));
    } else if (event->key() == Qt::Key_Backspace && !(modifiers & ~Qt::ShiftModifier)) {
        deleteTo(memotext::characterStartBefore);
    } else if (event->matches(QKeySequence::Delete)) {
        deleteTo(memotext::characterEndAfter);
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        deleteTo(memotext::previousWordStart);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        deleteTo(memotext::nextWordStart);
    } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
        // Unlike deleteTo(), this looks at the caret alone, so a selection does not decide what
        // goes.
        const int caret = map()->offsetAt(textCursor().position());
        deleteBetween(caret, map()->lineEnd(caret));
    } else if (event->matches(QKeySequence::DeleteCompleteLine)) {
        const int caret = map()->offsetAt(textCursor().position());
        deleteBetween(map()->lineStart(caret), map()->lineEnd(caret));
    } else if (!event->text().isEmpty() && !(modifiers & (Qt::ControlModifier | Qt::MetaModifier)) &&
               map()->standIns().needed(event->text())) {
        // A character the document holds as a stand-in.
        replaceSelection(event->text());
    } else if (!event->text().isEmpty() && event->text().front().isPrint() &&
               !(modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))) {
        type(event);
    } else {
        moveOverPieceEnds(event);
        return;
    }
    // Reached only by keys handled here; the branch above returns first, so that a key
    // QPlainTextEdit ignores stays ignored.
    event->accept();
}

void MemoEdit::moveOverPieceEnds(QKeyEvent *event)
{
    const bool movesOver =
        matchesAny(event, {QKeySequence::MoveToNextChar, QKeySequence::MoveToPreviousChar,
                           QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
                           QKeySequence::SelectNextChar, QKeySequence::SelectPreviousChar,
                           QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord});
    const int before = textCursor().position();
    QPlainTextEdit::keyPressEvent(event);
    if (!movesOver)
        return;
    // Pieces left empty by edits may follow one another.
    const int offset = map()->offsetAt(before);
    // The end of one piece and the start of the next are two positions with one offset, so an
    // unchanged offset means the user saw no move. The loop also ends when a key no longer moves
    // the caret, as at the end of the document.
    for (int position = before; textCursor().position() != position && map()->offsetAt(textCursor().position()) == offset;) {
        position = textCursor().position();
        QPlainTextEdit::keyPressEvent(event);
    }
}

void MemoEdit::type(QKeyEvent *event)
{
    QTextCursor cursor = textCursor();
    // If typing left offset 6 and the caret is still there with no edit since, the next character
    // joins that undo step. The initial -1 values match nothing, so the first one begins its own.
    const bool goesOn = !cursor.hasSelection() && map()->edits() == m_typed.edits &&
                        map()->offsetAt(cursor.position()) == m_typed.offset;
    // Inserted here rather than by Qt's own typing, which looks at the
    // layout while the step is still open.
    if (goesOn)
        cursor.joinPreviousEditBlock();
    else
        cursor.beginEditBlock();
    cursor.insertText(event->text());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    // Read after the step is closed and the caret set, so that this key's own edit is counted.
    m_typed = {map()->offsetAt(textCursor().position()), map()->edits()};
    event->accept();
}

void MemoEdit::inputMethodEvent(QInputMethodEvent *event)
{
    QString commit = event->commitString();
    if (isReadOnly() || commit.isEmpty() ||
        !(commit.contains(u'\n') || commit.contains(u'\r') || map()->standIns().needed(commit))) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // What is composed goes on as the input method says; what it commits
    // goes in as the user's text.
    QInputMethodEvent composing(event->preeditString(), event->attributes());
    // Carries no commit string, or the text would go in twice.
    QPlainTextEdit::inputMethodEvent(&composing);
    memotext::unifyLineBreaks(commit);
    replaceSelection(commit);
    event->accept();
}

QMimeData *MemoEdit::createMimeDataFromSelection() const
{
    // These are document positions, which text() takes, while textBetween() is given offsets.
    const QTextCursor cursor = textCursor();
    auto *data = new QMimeData;
    data->setText(map()->text(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

void MemoEdit::insertFromMimeData(const QMimeData *source)
{
    if (isReadOnly() || !source || !source->hasText())
        return;
    // Nothing to put in leaves the selection as it is, as in Qt's own.
    QString text = source->text();
    if (text.isEmpty())
        return;
    memotext::unifyLineBreaks(text);
    replaceSelection(std::move(text));
}

void MemoEdit::replaceSelection(QString text)
{
    QTextCursor cursor = textCursor();
    map()->insert(cursor, text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void MemoEdit::deleteTo(qsizetype (*edge)(QStringView text, qsizetype at))
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        cursor.removeSelectedText();
        setTextCursor(cursor);
        ensureCursorVisible();
        return;
    }
    // The text around the caret, as far as the keys look.
    TextMap *map = this->map();
    const int caret = map->offsetAt(cursor.position());
    const int from = std::max(0, caret - memotext::kEditReach);
    const QString around = map->textBetween(from, std::min(map->length(), caret + memotext::kEditReach));
    // The edge is an index into the excerpt, so from is added back. With the caret at 3, from is
    // 0, and an edge of 2 deletes offsets 2 to 3.
    const int other = from + int(edge(around, caret - from));
    deleteBetween(std::min(caret, other), std::max(caret, other));
}

void MemoEdit::deleteBetween(int from, int to)
{
    QTextCursor cursor = textCursor();
    map()->remove(cursor, from, to);
    setTextCursor(cursor);
    ensureCursorVisible();
}
