#include "listingfailurenote.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>

namespace {

constexpr int kGap = 4;

// Screen readers announce an alert when it appears.
QAccessibleInterface *alertRole(const QString &className, QObject *object)
{
    if (className == QLatin1String("ListingFailureNote") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::AlertMessage);
    return nullptr;
}

} // namespace

ListingFailureNote::ListingFailureNote(QWidget *parent)
    : QFrame(parent), m_icon(new QLabel(this)), m_text(new QLabel(this)), m_close(new QToolButton(this))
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
    // A pale warning yellow, with the text in the window's own colour.
    colours.setColor(QPalette::Window, QColor(0xff, 0xf4, 0xce));
    colours.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    setPalette(colours);

    // The warning sign is fetched when the note first shows (see showBelow()).
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    m_icon->setFixedSize(iconSize, iconSize);
    m_icon->setAlignment(Qt::AlignTop);
    m_icon->setObjectName(QStringLiteral("ListingFailureNoteIcon"));
    m_text->setObjectName(QStringLiteral("ListingFailureNoteText"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_close->setObjectName(QStringLiteral("ListingFailureNoteClose"));
    m_close->setAutoRaise(true);
    m_close->setText(QStringLiteral("✕"));
    m_close->setToolTip(QStringLiteral("Fechar o aviso"));
    m_close->setAccessibleName(QStringLiteral("Fechar o aviso"));
    for (QWidget *part : std::initializer_list<QWidget *>{this, m_icon, m_text, m_close})
        part->setFocusPolicy(Qt::NoFocus);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 2, 4);
    layout->setSpacing(6);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_close, 0, Qt::AlignTop);

    connect(m_close, &QToolButton::clicked, this, [this] {
        putAway();
        Q_EMIT dismissed();
    });
    hide();
}

QString ListingFailureNote::text() const { return isHidden() ? QString() : m_text->text(); }

void ListingFailureNote::showBelow(const QString &text, QPlainTextEdit *memo)
{
    if (text.isEmpty() || !memo) {
        putAway();
        return;
    }
    const bool appears = isHidden() || text != m_text->text();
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
    m_text->setText(text);
    setAccessibleName(text);
    setParent(memo->parentWidget());

    // As high as the text needs, leaving the memo at least a third of its room.
    const QRect room = m_memoGeometry;
    const int wanted = hasHeightForWidth() ? heightForWidth(room.width()) : sizeHint().height();
    const int height = std::min(wanted, room.height() * 2 / 3);
    setGeometry(room.left(), room.bottom() + 1 - height, room.width(), height);
    memo->setGeometry(room.left(), room.top(), room.width(), room.height() - height - kGap);
    QFrame::show();
    raise();
    if (appears) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

void ListingFailureNote::putAway()
{
    hide();
    if (m_memo)
        m_memo->setGeometry(m_memoGeometry);
    m_memo = nullptr;
}
