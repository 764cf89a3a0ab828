#include "listingfailurenote.h"

#include "designmetrics.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kGap = 4;
const QColor kPaper(0xff, 0xf4, 0xce); // a pale warning yellow
const QColor kInk(0x20, 0x20, 0x20);

// Screen readers announce an alert when it appears.
QAccessibleInterface *alertRole(const QString &className, QObject *object)
{
    if (className == QLatin1String("ListingFailureNote") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::AlertMessage);
    return nullptr;
}

// How many lines the text takes at a width, wrapped as the note wraps it.
int lineCount(const QString &text, const QFont &font, qreal width)
{
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int lines = 0;
    for (const QString &paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(wrapping);
        layout.beginLayout();
        int own = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++own;
        }
        layout.endLayout();
        lines += std::max(own, 1);
    }
    return lines;
}

// The beginning of a text as a screen reader announces it: whole lines, as
// many as fit in a few hundred characters (at least the first, cut), with
// "…" when there is more.
QString announced(const QString &text)
{
    constexpr int kAnnounced = 400;
    if (text.size() <= kAnnounced)
        return text;
    const int lineEnd = text.lastIndexOf(u'\n', kAnnounced);
    return text.left(lineEnd > 0 ? lineEnd : kAnnounced) + QStringLiteral("…");
}

// The control of the page that Tab reaches last before it leaves the page,
// in the window's Tab order; nothing when the page has none.
QWidget *lastTabStopOn(const QWidget *page, const QWidget *note)
{
    QWidget *const window = page->window();
    QWidget *last = nullptr;
    QWidget *widget = window;
    do {
        if (widget != note && !note->isAncestorOf(widget) && page->isAncestorOf(widget) &&
            (widget->focusPolicy() & Qt::TabFocus))
            last = widget;
        widget = widget->nextInFocusChain();
    } while (widget && widget != window);
    return last;
}

} // namespace

ListingFailureNote::ListingFailureNote(QWidget *parent)
    : QFrame(parent), m_icon(new QLabel(this)), m_text(new QPlainTextEdit(this)), m_close(new QToolButton(this))
{
    static const bool roleInstalled = [] {
        QAccessible::installFactory(alertRole);
        return true;
    }();
    Q_UNUSED(roleInstalled);

    setObjectName(QStringLiteral("ListingFailureNote"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kPaper);
    colours.setColor(QPalette::WindowText, kInk);
    colours.setColor(QPalette::Base, kPaper);
    colours.setColor(QPalette::Text, kInk);
    setPalette(colours);
    // Nothing in it takes the focus when it appears; its text and its close
    // button can be reached with Tab, after the page's last control.
    setFocusPolicy(Qt::NoFocus);
    // Named by what it says once it shows.
    setAccessibleName(QStringLiteral("Aviso da listagem"));

    // The warning sign is fetched when the note first shows (see showBelow()).
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    m_icon->setFixedSize(iconSize, iconSize);
    m_icon->setObjectName(QStringLiteral("ListingFailureNoteIcon"));
    m_icon->setAccessibleName(QStringLiteral("Aviso"));

    m_text->setObjectName(QStringLiteral("ListingFailureNoteText"));
    m_text->setAccessibleName(QStringLiteral("Mensagem de erro da listagem"));
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setTabChangesFocus(true);
    m_text->setFocusPolicy(Qt::StrongFocus);
    m_text->setContextMenuPolicy(Qt::DefaultContextMenu);

    m_close->setObjectName(QStringLiteral("ListingFailureNoteClose"));
    m_close->setAutoRaise(true);
    m_close->setText(QStringLiteral("✕"));
    m_close->setToolTip(QStringLiteral("Fechar o aviso (Esc)"));
    m_close->setAccessibleName(QStringLiteral("Fechar o aviso"));
    // Reached with Tab; a click does not take the keyboard from the field
    // the user types in.
    m_close->setFocusPolicy(Qt::TabFocus);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 2, 4);
    layout->setSpacing(4);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_close, 0, Qt::AlignTop);

    connect(m_close, &QToolButton::clicked, this, &ListingFailureNote::dismissByUser);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &ListingFailureNote::dismissByUser);
    hide();
}

QString ListingFailureNote::text() const { return isHidden() ? QString() : m_text->toPlainText(); }

void ListingFailureNote::showBelow(const QString &text, QPlainTextEdit *memo)
{
    if (text.isEmpty() || !memo) {
        putAway();
        return;
    }
    const bool appears = isHidden() || text != m_text->toPlainText();
    if (memo != m_memo) {
        putAway();
        m_memo = memo;
        m_memoGeometry = memo->geometry();
    }
    // Looking the desktop's warning sign up (in its icon theme, or the
    // system's own icons) takes long enough to be felt in the program's
    // start-up, when most notes are never shown.
    if (m_icon->pixmap().isNull())
        m_icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(m_icon->size()));
    if (text != m_text->toPlainText()) {
        m_text->setPlainText(text);
        m_text->verticalScrollBar()->setValue(0);
    }
    // Announced by its first line, which says how the listing ended, and
    // what follows it as far as an announcement should go; the rest is
    // read in the text.
    setAccessibleName(text.section(u'\n', 0, 0));
    setAccessibleDescription(announced(text.section(u'\n', 1)));
    if (parentWidget() != memo->parentWidget())
        setParent(memo->parentWidget());
    // After the page's last control, for Tab: reached before the tab
    // strip, whose focus would leave the page and empty its listing.
    QWidget *const last = lastTabStopOn(memo->parentWidget(), this);
    QWidget::setTabOrder(last ? last : memo, m_text);
    QWidget::setTabOrder(m_text, m_close);

    // As high as the text needs, leaving the memo at least a third of its
    // room; what does not fit scrolls.
    const QRect room = m_memoGeometry;
    const int most = room.height() * 2 / 3;
    const auto placeAt = [&](int wanted) {
        // The memo's length is one whose frame the theme draws whole.
        const int memoHeight = designmetrics::frameSafeLength(room.height() - wanted - kGap, devicePixelRatioF());
        const int height = room.height() - memoHeight - kGap;
        setGeometry(room.left(), room.bottom() + 1 - height, room.width(), height);
        memo->setGeometry(room.left(), room.top(), room.width(), memoHeight);
        layout()->activate();
        return height;
    };
    int height = placeAt(std::min(heightFor(room.width()), most));
    QFrame::show();
    raise();
    // The text's own layout has the last word: while a line still has to
    // be scrolled to, the note grows, as far as it may.
    for (int grown = height; m_text->verticalScrollBar()->maximum() > 0 && height < most; height = grown) {
        grown = placeAt(std::min(height + m_text->fontMetrics().lineSpacing(), most));
        if (grown <= height)
            break;
    }
    if (appears) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

// The note's height for all of its text at a width.
int ListingFailureNote::heightFor(int width) const
{
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    const int spacing = layout()->spacing();
    const qreal textWidth = width - margins.left() - margins.right() - m_icon->width() - m_close->sizeHint().width() -
                            2 * spacing - 2 * m_text->document()->documentMargin() - 2 * m_text->frameWidth();
    const int lines = lineCount(m_text->toPlainText(), m_text->font(), std::max<qreal>(textWidth, 1));
    const int textHeight = lines * m_text->fontMetrics().lineSpacing() +
                           int(2 * m_text->document()->documentMargin()) + 2 * m_text->frameWidth();
    return std::max(textHeight, m_close->sizeHint().height()) + margins.top() + margins.bottom();
}

void ListingFailureNote::dismissByUser()
{
    // The keyboard, when it was in the note, goes back to the memo above.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    QPointer<QPlainTextEdit> memo = m_memo;
    putAway();
    if (hadFocus && memo)
        memo->setFocus(Qt::OtherFocusReason);
    Q_EMIT dismissed();
}

void ListingFailureNote::putAway()
{
    hide();
    if (m_memo)
        m_memo->setGeometry(m_memoGeometry);
    m_memo = nullptr;
}
