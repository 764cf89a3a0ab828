// A note below the output memo of the listing page on top that tells why
// the last listing failed: shown without a click, never taking the
// keyboard from the field the user types in (nothing in it takes the
// focus), read by screen readers as an alert, and put away with its close
// button. While it shows, the memo gives up the room it takes.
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
    QString text() const;

Q_SIGNALS:
    // The user closed it.
    void dismissed();

private:
    void putAway();

    QLabel *m_icon;
    QLabel *m_text;
    QToolButton *m_close;
    QPointer<QPlainTextEdit> m_memo;
    QRect m_memoGeometry;
};
