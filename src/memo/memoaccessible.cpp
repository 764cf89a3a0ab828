#include "memoaccessible.h"

#include "memoaccessibleplatform.h"
#include "memomap.h"
#include "memotext.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <optional>
#include <utility>

using memotext::TextMap;

namespace {

// Words and sentences are looked for this far around the offset asked
// about, so that one in a line of megabytes is found at once.
constexpr int kBoundaryReach = 1 << 14;

// The user's text as an assistive program reads it.
QString readable(QString text)
{
    text.replace(QChar(0), QChar(0x2400));
    return text;
}

bool continuesLine(const QTextBlock &block)
{
    return block.isValid() && block.blockFormat().boolProperty(memotext::kContinuesLine);
}

using Range = std::pair<int, int>;

class MemoInterface : public QAccessibleWidget,
                      public QAccessibleTextInterface,
                      public QAccessibleEditableTextInterface {
public:
    explicit MemoInterface(QPlainTextEdit *memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = memo()->isReadOnly();
        state.editable = !state.readOnly;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return text(0, characterCount());
        return QAccessibleWidget::text(kind);
    }

    void setText(QAccessible::Text kind, const QString &text) override
    {
        if (kind == QAccessible::Value)
            replaceText(0, characterCount(), text);
        else
            QAccessibleObject::setText(kind, text);
    }

    // --- Editing: only what typing could do ------------------------------

    void deleteText(int start, int end) override { replaceText(start, end, QString()); }

    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }

    void replaceText(int start, int end, const QString &text) override
    {
        if (!editable())
            return;
        QString typed = text;
        memotext::unifyLineBreaks(typed);
        QTextCursor cursor(memo()->document());
        const int from = units(std::min(at(start), at(end)));
        const int to = units(std::max(at(start), at(end)));
        map()->select(cursor, from, to);
        map()->insert(cursor, typed);
    }

    // --- Reading ---------------------------------------------------------
    //
    // Offsets and counts are in characters (code points), as assistive
    // programs count them: a character beyond the first plane is one, though
    // the user's text holds it as two UTF-16 units.

    int characterCount() const override { return map()->characters(); }

    QString text(int start, int end) const override
    {
        start = at(start);
        end = at(end);
        if (end < start)
            std::swap(start, end);
        end = std::min(end, start + memoaccessible::kLongestReply);
        return readable(map()->textBetween(units(start), units(end)));
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return answer(rangeAt(at(offset), type), start, end);
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                             int *end) const override
    {
        const Range here = rangeAt(at(offset), type);
        if (type == QAccessible::NoBoundary || here.first == 0)
            return answer({-1, -1}, start, end);
        return answer(rangeAt(here.first - 1, type), start, end);
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                            int *end) const override
    {
        const Range here = rangeAt(at(offset), type);
        if (type == QAccessible::NoBoundary || here.second >= characterCount())
            return answer({-1, -1}, start, end);
        return answer(rangeAt(here.second, type), start, end);
    }

    // --- Selection and cursor ----------------------------------------------

    void selection(int index, int *start, int *end) const override
    {
        const QTextCursor cursor = memo()->textCursor();
        *start = *end = 0;
        if (index == 0 && cursor.hasSelection()) {
            *start = characterAtPosition(cursor.selectionStart());
            *end = characterAtPosition(cursor.selectionEnd());
        }
    }

    int selectionCount() const override { return memo()->textCursor().hasSelection() ? 1 : 0; }

    void addSelection(int start, int end) override { setSelection(0, start, end); }

    void removeSelection(int index) override
    {
        if (index != 0)
            return;
        QTextCursor cursor = memo()->textCursor();
        cursor.clearSelection();
        memo()->setTextCursor(cursor);
    }

    void setSelection(int index, int start, int end) override
    {
        if (index == 0)
            memo()->setTextCursor(cursorFor(start, end));
    }

    int cursorPosition() const override { return characterAtPosition(memo()->textCursor().position()); }

    void setCursorPosition(int position) override { memo()->setTextCursor(cursorFor(position, position)); }

    // --- Geometry ----------------------------------------------------------

    QRect characterRect(int offset) const override
    {
        QRect rect = memo()->cursorRect(cursorFor(offset, offset));
        const QString character = map()->textBetween(units(at(offset)), units(at(offset) + 1));
        rect.setWidth(character.isEmpty() || character == QStringLiteral("\n")
                          ? 1
                          : QFontMetrics(memo()->font()).horizontalAdvance(character));
        return QRect(memo()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }

    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint inside = memo()->viewport()->mapFromGlobal(point);
        if (!memo()->viewport()->rect().contains(inside))
            return -1;
        return characterAtPosition(memo()->cursorForPosition(inside).position());
    }

    void scrollToSubstring(int start, int end) override
    {
        memo()->setTextCursor(cursorFor(start, end));
        memo()->ensureCursorVisible();
    }

    QString attributes(int offset, int *start, int *end) const override
    {
        *start = at(offset);
        *end = std::min(*start + 1, characterCount());
        return QString();
    }

private:
    QPlainTextEdit *memo() const { return static_cast<QPlainTextEdit *>(widget()); }
    TextMap *map() const { return TextMap::of(memo()->document()); }

    bool editable() const { return !memo()->isReadOnly() && memo()->isEnabled(); }

    // A character's offset within the text; -2 names the cursor's, as
    // assistive programs use it.
    int at(int offset) const
    {
        if (offset == -2)
            offset = cursorPosition();
        return std::clamp(offset, 0, characterCount());
    }

    // Between characters and the user's UTF-16 offsets.
    int units(int character) const { return map()->offsetOfCharacter(character); }
    int characterAtPosition(int position) const { return map()->characterAt(map()->offsetAt(position)); }

    QTextCursor cursorFor(int start, int end) const
    {
        QTextCursor cursor(memo()->document());
        map()->select(cursor, units(at(start)), units(at(end)));
        return cursor;
    }

    // The range's text, as much of it as one reply holds: the range then
    // ends there, so that a reader asks for the rest next.
    QString answer(Range range, int *start, int *end) const
    {
        if (range.first >= 0)
            range.second = std::min(range.second, range.first + memoaccessible::kLongestReply);
        *start = range.first;
        *end = range.second;
        return range.first < 0 ? QString() : text(range.first, range.second);
    }

    // The same range of characters the user's offsets make.
    Range inCharacters(Range range) const
    {
        return {map()->characterAt(range.first), map()->characterAt(range.second)};
    }

    // The piece of text of the given kind that holds the character at
    // offset, with the line break that ends it. Lines are the lines on
    // screen; paragraphs the lines of the text.
    Range rangeAt(int offset, QAccessible::TextBoundaryType type) const
    {
        const int count = characterCount();
        switch (type) {
        case QAccessible::CharBoundary:
            return {offset, std::min(offset + 1, count)};
        case QAccessible::NoBoundary:
            return {0, count};
        default:
            break;
        }
        return inCharacters(unitRangeAt(units(offset), type));
    }

    // The same in the user's offsets, for lines, paragraphs, words and
    // sentences.
    Range unitRangeAt(int offset, QAccessible::TextBoundaryType type) const
    {
        if (type == QAccessible::LineBoundary) {
            if (const std::optional<Range> line = screenLineAt(offset))
                return *line;
            return paragraphAt(offset);
        }
        if (type == QAccessible::ParagraphBoundary)
            return paragraphAt(offset);
        const Range paragraph = paragraphAt(offset);
        const int from = std::max(paragraph.first, offset - kBoundaryReach);
        const int to = std::min(paragraph.second, offset + kBoundaryReach);
        const QString text = map()->textBetween(from, to);
        QTextBoundaryFinder finder(type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                     : QTextBoundaryFinder::Sentence,
                                   text);
        finder.setPosition(offset - from);
        const qsizetype before = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
        finder.setPosition(offset - from);
        const qsizetype after = finder.toNextBoundary();
        return {from + int(std::max<qsizetype>(before, 0)), after < 0 ? to : from + int(after)};
    }

    // The line on screen: within one block, which is laid out when it has
    // not been yet; the last line of a block takes the line break after it.
    std::optional<Range> screenLineAt(int offset) const
    {
        const int position = map()->positionOf(offset);
        const QTextBlock block = memo()->document()->findBlock(position);
        if (!block.isValid())
            return std::nullopt;
        memo()->document()->documentLayout()->blockBoundingRect(block);
        const QTextLayout *layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            return std::nullopt;
        const QTextLine line = layout->lineForTextPosition(position - block.position());
        if (!line.isValid())
            return std::nullopt;
        const int start = map()->offsetAt(block.position() + line.textStart());
        if (line.lineNumber() < layout->lineCount() - 1)
            return Range{start, map()->offsetAt(block.position() + line.textStart() + line.textLength())};
        const QTextBlock next = block.next();
        const int end = map()->offsetAt(block.position() + block.length() - 1);
        return Range{start, next.isValid() && !continuesLine(next) ? end + 1 : end};
    }

    Range paragraphAt(int offset) const
    {
        const int end = map()->lineEnd(offset);
        return {map()->lineStart(offset), end < map()->length() ? end + 1 : end};
    }
};

QAccessibleInterface *memoInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("QPlainTextEdit") && object && object->isWidgetType()) {
        memoaccessible::keepInsertionsWhole();
        return new MemoInterface(static_cast<QPlainTextEdit *>(object));
    }
    return nullptr;
}

// The handler that was in place before ours; events go on to it, or to the
// platform when there was none.
QAccessible::UpdateHandler &previousHandler()
{
    static QAccessible::UpdateHandler previous = nullptr;
    return previous;
}

void forward(QAccessibleEvent *event)
{
    if (QAccessible::UpdateHandler previous = previousHandler()) {
        previous(event);
        return;
    }
    // Qt has told the table of a change of its model before it handed the
    // event on, and platforms make nothing of it: a second telling would
    // move the table's cells twice.
    if (event->type() == QAccessible::TableModelChanged)
        return;
    // Qt tells the platform only while no handler is installed.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(memoaccessible::notify);
}

// A change of a memo's text, which Qt tells in the document's positions and
// characters: told as the change of the user's text it was.
void forwardChange(QPlainTextEdit *memo, const QAccessibleEvent *event)
{
    int position = 0;
    int charsRemoved = 0;
    int charsAdded = 0;
    if (event->type() == QAccessible::TextInserted) {
        const auto *inserted = static_cast<const QAccessibleTextInsertEvent *>(event);
        position = inserted->changePosition();
        charsAdded = int(inserted->textInserted().size());
    } else if (event->type() == QAccessible::TextRemoved) {
        const auto *removed = static_cast<const QAccessibleTextRemoveEvent *>(event);
        position = removed->changePosition();
        charsRemoved = int(removed->textRemoved().size());
    } else {
        const auto *updated = static_cast<const QAccessibleTextUpdateEvent *>(event);
        position = updated->changePosition();
        charsRemoved = int(updated->textRemoved().size());
        charsAdded = int(updated->textInserted().size());
    }
    TextMap *map = TextMap::of(memo->document());
    const TextMap::Change &change = map->lastChange();
    // Qt tells no more than up to the document's end.
    const int last = memo->document()->characterCount() - 1;
    int offset = 0;
    int added = 0;
    int at = 0;
    int removed = 0;
    if (change.position == position && change.charsRemoved == charsRemoved &&
        std::min(change.charsAdded, last - change.position) == charsAdded) {
        offset = change.offset;
        added = change.added;
        const TextMap::CharacterChange inCharacters = map->lastCharacterChange();
        at = inCharacters.at;
        removed = inCharacters.removed;
    } else {
        // A document the map has not followed from its start: the change
        // as far as the document now tells it.
        offset = map->offsetAt(position);
        added = map->offsetAt(position + charsAdded) - offset;
        at = map->characterAt(offset);
        removed = charsRemoved;
    }
    const QString gone(std::min(removed, memoaccessible::kLongestReply), u' ');
    const QString come =
        readable(map->textBetween(offset, offset + std::min(added, memoaccessible::kLongestReply)));
    // Told where it happened in characters, as the interface counts.
    if (!gone.isEmpty() && !come.isEmpty()) {
        QAccessibleTextUpdateEvent told(memo, at, gone, come);
        forward(&told);
    } else if (!come.isEmpty()) {
        QAccessibleTextInsertEvent told(memo, at, come);
        forward(&told);
    } else if (!gone.isEmpty()) {
        QAccessibleTextRemoveEvent told(memo, at, gone);
        forward(&told);
    }
}

} // namespace

namespace memoaccessible {

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(memoInterface);
        previousHandler() = QAccessible::installUpdateHandler(notify);
        return true;
    }();
    (void)installed;
}

void notify(QAccessibleEvent *event)
{
    auto *memo = qobject_cast<QPlainTextEdit *>(event->object());
    if (!memo) {
        forward(event);
        return;
    }
    // The bridge may have come after the memo's interface was made.
    keepInsertionsWhole();
    const TextMap *map = TextMap::of(memo->document());
    switch (event->type()) {
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
        forwardChange(memo, event);
        return;
    case QAccessible::TextSelectionChanged: {
        auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
        const auto character = [map](int position) { return map->characterAt(map->offsetAt(position)); };
        selection->setSelection(character(selection->selectionStart()), character(selection->selectionEnd()));
        selection->setCursorPosition(character(selection->cursorPosition()));
        break;
    }
    case QAccessible::TextCaretMoved: {
        auto *caret = static_cast<QAccessibleTextCursorEvent *>(event);
        caret->setCursorPosition(map->characterAt(map->offsetAt(caret->cursorPosition())));
        break;
    }
    default:
        break;
    }
    forward(event);
}

} // namespace memoaccessible
