#include "memoaccessible.h"

#include "memotext.h"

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

namespace {

// The memo's text from start to end as it reads: its own line breaks as
// the line breaks they stand for, and the cut where a long line goes on in
// the next block as a zero-width space, so that the line reads as one.
QString readable(const QTextDocument *document, int start, int end)
{
    QString text;
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        const int from = std::max(start, block.position()) - block.position();
        const int to = std::min(end, block.position() + block.length()) - block.position();
        const QString own = block.text();
        text += QStringView(own).mid(from, std::min(to, int(own.size())) - from);
        if (to > own.size()) {
            const QTextBlock next = block.next();
            text += next.isValid() && next.blockFormat().boolProperty(memotext::kContinuesLine)
                        ? QChar(0x200B)
                        : QChar(u'\n');
        }
    }
    text.replace(QChar::LineSeparator, u'\n');
    return text;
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
        QTextCursor cursor = cursorFor(start, end);
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        memotext::insertTyped(cursor, text);
        cursor.endEditBlock();
    }

    // --- Reading ---------------------------------------------------------

    int characterCount() const override { return memo()->document()->characterCount() - 1; }

    QString text(int start, int end) const override
    {
        start = at(start);
        end = at(end);
        return readable(memo()->document(), std::min(start, end), std::max(start, end));
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        const Range range = rangeAt(at(offset), type);
        return answer(range, start, end);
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
            *start = cursor.selectionStart();
            *end = cursor.selectionEnd();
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

    int cursorPosition() const override { return memo()->textCursor().position(); }

    void setCursorPosition(int position) override { memo()->setTextCursor(cursorFor(position, position)); }

    // --- Geometry ----------------------------------------------------------

    QRect characterRect(int offset) const override
    {
        QRect rect = memo()->cursorRect(cursorFor(offset, offset));
        const QString character = text(offset, offset + 1);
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
        return memo()->cursorForPosition(inside).position();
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

    bool editable() const { return !memo()->isReadOnly() && memo()->isEnabled(); }

    // An offset within the text; -2 names the cursor's, as assistive
    // programs use it.
    int at(int offset) const
    {
        if (offset == -2)
            offset = cursorPosition();
        return std::clamp(offset, 0, characterCount());
    }

    QTextCursor cursorFor(int start, int end) const
    {
        QTextCursor cursor(memo()->document());
        cursor.setPosition(at(start));
        cursor.setPosition(at(end), QTextCursor::KeepAnchor);
        return cursor;
    }

    QString answer(Range range, int *start, int *end) const
    {
        *start = range.first;
        *end = range.second;
        return range.first < 0 ? QString() : text(range.first, range.second);
    }

    // The piece of text of the given kind that holds offset, with the line
    // break that ends it. Lines are the lines on screen; paragraphs the
    // lines of the text, which the memo may hold several to a block.
    Range rangeAt(int offset, QAccessible::TextBoundaryType type) const
    {
        const int count = characterCount();
        switch (type) {
        case QAccessible::CharBoundary:
            return {offset, std::min(offset + 1, count)};
        case QAccessible::NoBoundary:
            return {0, count};
        case QAccessible::LineBoundary:
            if (const std::optional<Range> line = screenLineAt(offset))
                return *line;
            return paragraphAt(offset);
        case QAccessible::ParagraphBoundary:
            return paragraphAt(offset);
        case QAccessible::WordBoundary:
        case QAccessible::SentenceBoundary:
            break;
        }
        const Range paragraph = paragraphAt(offset);
        const QString text = this->text(paragraph.first, paragraph.second);
        QTextBoundaryFinder finder(type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                     : QTextBoundaryFinder::Sentence,
                                   text);
        finder.setPosition(offset - paragraph.first);
        const int from = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
        finder.setPosition(offset - paragraph.first);
        const int to = finder.toNextBoundary();
        return {paragraph.first + std::max(from, 0), paragraph.first + (to < 0 ? int(text.size()) : to)};
    }

    std::optional<Range> screenLineAt(int offset) const
    {
        const QTextBlock block = memo()->document()->findBlock(offset);
        const QTextLayout *layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            return std::nullopt;
        const QTextLine line = layout->lineForTextPosition(offset - block.position());
        if (!line.isValid())
            return std::nullopt;
        const int start = block.position() + line.textStart();
        int end = start + line.textLength();
        if (line.lineNumber() == layout->lineCount() - 1)
            end = std::min(block.position() + block.length(), characterCount());
        return Range{start, end};
    }

    Range paragraphAt(int offset) const
    {
        const QTextBlock block = memo()->document()->findBlock(offset);
        const QString text = block.text();
        const int inBlock = offset - block.position();
        const qsizetype before = inBlock > 0 ? text.lastIndexOf(QChar::LineSeparator, inBlock - 1) : -1;
        const qsizetype after = text.indexOf(QChar::LineSeparator, inBlock);
        const int start = block.position() + int(before + 1);
        const int end = after >= 0 ? block.position() + int(after + 1)
                                   : std::min(block.position() + block.length(), characterCount());
        return {start, end};
    }
};

QAccessibleInterface *memoInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("QPlainTextEdit") && object && object->isWidgetType())
        return new MemoInterface(static_cast<QPlainTextEdit *>(object));
    return nullptr;
}

} // namespace

namespace memoaccessible {

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(memoInterface);
        return true;
    }();
    (void)installed;
}

} // namespace memoaccessible
