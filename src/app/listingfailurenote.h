// A note below the output memo of the listing page on top that tells why
// the last listing failed. It appears without a click and without taking
// the keyboard from the field the user types in, and screen readers
// announce it as an alert. All of its text can be read: it wraps, long
// words too, and scrolls; it can be selected and copied, and reached with
// Tab after the page's last control, before Tab leaves the page; the note
// is put away with its close button, or with Esc from inside it. While it shows, the memo gives up the room it
// takes.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QRect>

class QLabel;
class QPlainTextEdit;
class QToolButton;

class ListingFailureNote : public QFrame {
    Q_OBJECT

public:
    explicit ListingFailureNote(QWidget *parent = nullptr);

    // Shows text below memo, or moves the note there when it shows
    // elsewhere; an empty text, or no memo, puts it away.
    void showBelow(const QString &text, QPlainTextEdit *memo);
    // What the note shows; empty while it is put away.
    QString text() const;

Q_SIGNALS:
    // The user closed it.
    void dismissed();

private:
    void putAway();
    void dismissByUser();
    int heightFor(int width) const;

    QLabel *m_icon;
    QPlainTextEdit *m_text;
    QToolButton *m_close;
    QPointer<QPlainTextEdit> m_memo;
    QRect m_memoGeometry;
};
