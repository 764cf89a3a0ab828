// The way a memo holds the user's text, and the memos' documents.
//
// The memo holds text in blocks of a few thousand characters: laying out
// one block of megabytes (one long line) would hold the window up for
// seconds or minutes, and a block for every short line makes the memo walk
// hundreds of thousands of them whenever it takes a document in. So short
// lines share a block, parted by line separators (U+2028), and a long line
// is cut into several blocks, each after the first marked as continuing the
// line before. All of it wraps as lines do (word wrap is on). Characters a
// document takes for its own are held as stand-ins (see StandIns). None of
// this is the user's: memomap.h leads between the two, and everything that
// takes text out of the memo or edits it goes through it.
#pragma once

#include "memoblocks.h"

#include <QString>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextOption>

#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class QPlainTextEdit;
class QTextDocument;
class QThread;

namespace memotext {

// Work on a worker thread that the GUI thread may call off, as when the
// window closes: the work looks at the flag between slices and, once it is
// set, gives up by throwing Stopped.
using StopFlag = std::atomic<bool>;
struct Stopped {};

// How a memo lays its text out: taken from the memo on the GUI thread, so
// that a document built elsewhere is laid out for it already. The width is
// the one the memo wraps its rows at (its viewport's); 0 where not known,
// and then the pieces of a long line are cut as if none were.
struct Look {
    QFont font;
    QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
    int width = 0;
};
Look lookOf(const QPlainTextEdit *memo);
// The width the memo lays its rows out at, shown or not yet.
int rowsWidthOf(const QPlainTextEdit *memo);

// Where the pieces of a long line are cut in a document of that look, so
// that each piece ends where the memo would end a row of the whole line:
// the piece is laid out as the memo lays a block out, and cut at the start
// of its last row but one (the last row of a piece cut short may end
// otherwise than in the whole line, the one before it cannot). Empty where
// the look wraps at no known width.
RowCut rowCutOf(const Look &look, const QTextDocument *document);

// Builds a memo's document from text given a part at a time (parts as
// BlockCutter takes them), holding no more than a slice of it besides the
// document, with stand-ins and a TextMap, made for a memo of that look.
// Safe to use on a worker thread; undo is off. Throws Stopped once stop is
// set.
class DocumentBuilder {
public:
    DocumentBuilder(const Look &look, const StopFlag *stop, StandIns standIns);
    ~DocumentBuilder();

    void add(QStringView part, bool last);
    std::unique_ptr<QTextDocument> finish();

private:
    void flush();

    std::unique_ptr<QTextDocument> m_document;
    QTextCursor m_cursor;
    StandIns m_standIns;
    RowCut m_rowCut;
    BlockCutter m_cutter;
    QString m_pending;
    const StopFlag *m_stop;
    bool m_mayHoldPairs = false; // a part held a surrogate
};

// A memo's document holding the user's text in blocks as blocksOf() puts
// it, with stand-ins and a TextMap, made for a memo of that look, a slice at
// a time. Safe to build on a worker thread; undo is off. Throws Stopped
// once stop is set.
std::unique_ptr<QTextDocument> documentOf(const QString &text, const Look &look = {},
                                          const StopFlag *stop = nullptr);

// A document built on a worker thread, handed to the GUI thread: it is
// deleted there unless a memo has adopted it by then.
std::shared_ptr<QTextDocument> handOver(std::unique_ptr<QTextDocument> document, QThread *gui);

// Gives the memo a document made by documentOf(), which the memo then owns;
// the document it showed before is deleted on a worker thread, since taking
// a large one apart takes a while.
void adopt(QPlainTextEdit *memo, QTextDocument *document);

// The user's text of the memo, each line whole, each character as the user
// put it; unlike toPlainText(), no-break spaces stay what they are.
QString textOf(const QPlainTextEdit *memo);
QString textOf(const QTextDocument *document);

// The same in two steps, so that the GUI thread only copies the text and
// it is put together elsewhere: the document's blocks, each marked when it
// continues the line before, and its stand-ins. The copy is taken a slice
// at a time, so that a text of many megabytes holds the window up for no
// slice long.
struct Snapshot {
    std::vector<QString> blocks;
    std::vector<bool> continuing;
    StandIns standIns;
};
class SnapshotTaker {
public:
    explicit SnapshotTaker(const QTextDocument *document);
    // Copies blocks for about the given time; true once all are copied.
    bool takeFor(std::chrono::milliseconds time);
    Snapshot &result() { return m_snapshot; }

private:
    QTextBlock m_next;
    Snapshot m_snapshot;
};
QString textOf(const Snapshot &snapshot);

} // namespace memotext
