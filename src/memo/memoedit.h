// The viewer's memo: a plain text area whose text is the user's, whatever
// its document holds inside (memomap.h). What the clipboard and drag and
// drop take out of it is the user's text, what they put in goes in as the
// user's text, and the editing keys act on the user's text at any place,
// where a long line goes on in its next piece too.
#pragma once

#include <QPlainTextEdit>

class QMimeData;

namespace memotext {
class TextMap;
}

class MemoEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit MemoEdit(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    memotext::TextMap *map() const;
    // Replaces the selection with the user's text, as typing it would.
    void replaceSelection(QString text);
    // Deletes the selection, or else the user's text between the caret and
    // the offset edge finds from it in the text around it.
    void deleteTo(qsizetype (*edge)(QStringView text, qsizetype at));
    void deleteBetween(int from, int to);
    // A move by characters or words that only went from the end of one
    // piece of a long line to the start of the next goes on once more, so
    // that each such key moves over the user's text.
    void moveOverPieceEnds(QKeyEvent *event);
    // Typing, one step of undo with the characters typed just before it, as
    // Qt's own typing is: the map cuts the pieces of a long line again after
    // each key, which would part the steps.
    void type(QKeyEvent *event);

    // Where the last typed character left the caret, and how many edits the
    // user's text had then (pieces cut again after a key are none); typing
    // goes on from there while both are as they were.
    struct Typed {
        int offset = -1;
        int edits = -1;
    };
    Typed m_typed;
};
