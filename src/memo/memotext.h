// The user's text and a file's bytes, and the way a memo holds that text.
//
// A file's bytes become the user's text losing no byte: files keep their
// encoding, their byte-order mark and, once saved, have the platform's
// line breaks. Line breaks are turned into "\n" and back as characters of
// the file's encoding, never as bytes.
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

#include "textcodec.h"

#include <QString>
#include <QFont>
#include <QTextFormat>
#include <QTextBlock>
#include <QTextOption>

#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class QPlainTextEdit;
class QTextCursor;
class QTextDocument;
class QThread;

namespace memotext {

// How a file's text was stored, so that a save writes it back the same way.
struct FileForm {
    files::Encoding encoding = files::Encoding::Utf8;
    bool byteOrderMark = false;
    // The text stands for the file's bytes one for one (files::Decoded::
    // asBytes): its line breaks stay as they are, a CR of its own included,
    // rather than become the platform's.
    bool asBytes = false;
    // False while the file's bytes tell no encoding (it is empty, or plain
    // ASCII, which every encoding stores alike): a save then stores the
    // text as new text is stored.
    bool settled = true;
};

struct Text {
    QString text;
    FileForm form;
};

// A file's bytes as read into the user's text, in the one encoding the
// whole file fits, every line break one "\n".
Text fromFile(const std::string &bytes);

// Listing output into memo text, for display only: valid UTF-8 as such and
// each stray byte on its own, so one bad byte garbles nothing around it.
QString fromListing(const std::string &bytes);

// The user's text into file content in the file's form, lines separated by
// the platform's line break.
std::string toFile(const QString &text, const FileForm &form = {});

// Every CR LF, lone CR and lone LF of text made one "\n", as a load makes
// them; in place.
void unifyLineBreaks(QString &text);

// Whether every character of text can be stored in the encoding.
bool fits(const QString &text, files::Encoding encoding);

// Blocks hold at most this many characters.
inline constexpr int kBlockLength = 4096;

// The block format property of a block that continues the line before.
inline constexpr int kContinuesLine = QTextFormat::UserProperty + 1;

// Characters a memo's document takes for its own: CR (a line break to it),
// the line and paragraph separators U+2028 and U+2029 (it parts lines and
// blocks with them) and U+FDD0 and U+FDD1 (the marks of its frames). Where
// the user's text holds one, the document holds a stand-in for it instead:
// a private-use character of planes 15 and 16 that no text of this document
// holds. A character of the user's that is itself a stand-in gets a
// stand-in of its own, so each stand-in in a document means one character
// and no other character means one.
class StandIns {
public:
    // Stand-ins for text and what is later put into it; none is made yet.
    explicit StandIns(QStringView text = {});

    bool empty() const { return m_pairs.empty(); }
    // Whether the text so far holds a character that needs a stand-in.
    bool anyNeeded() const { return m_anyNeeded || !m_pairs.empty(); }
    // Whether text must go into the document through shown(): it holds a
    // character that takes a stand-in, or a private-use character that
    // must never be one.
    bool needed(QStringView text) const;
    // The document's form of the user's text, stand-ins made as needed.
    QString shown(QStringView text);
    // The user's character a stand-in stands for; 0 when c is none.
    char32_t originalOf(char32_t c) const;
    // When the two units at text[i] are a stand-in, how many units the
    // character it stands for has in the user's text (1, or 2 for one
    // beyond the first plane); else 0.
    int unitsAt(QStringView text, qsizetype i) const;
    // The document's text made the user's again: each stand-in (two
    // UTF-16 units) its character (one). Line separators stay.
    void restore(QString &text) const;

private:
    bool takes(char32_t c) const;
    char32_t standInFor(char32_t c);
    void note(QStringView text);

    std::vector<std::pair<char32_t, char32_t>> m_pairs; // character, stand-in
    // The private-use characters of planes 15 and 16 the text holds, which
    // can be no stand-ins; empty until the text holds one.
    std::vector<bool> m_held;
    char32_t m_next;
    bool m_anyNeeded = false;
};

// How text is held in blocks: the text with a line break between blocks
// and a line separator between lines that share one, and the numbers of
// the blocks that continue a line. A line is cut after a blank where one is
// near the block's end, never inside a character.
struct Pieces {
    QString shown;
    std::vector<int> continuing;
};
Pieces blocksOf(const QString &text, int blockLength = kBlockLength);

// The same a part at a time, so that a text of many megabytes never needs a
// second whole copy. A part other than the last ends just after a line
// break, or inside a line longer than a block.
class BlockCutter {
public:
    explicit BlockCutter(int blockLength = kBlockLength) : m_blockLength(blockLength) {}
    // Appends the part's shown form to shown.
    void add(QStringView part, bool last, QString &shown);
    const std::vector<int> &continuing() const { return m_continuing; }

private:
    void beginLine(qsizetype length, QString &shown);

    int m_blockLength;
    int m_block = 0;
    qsizetype m_inBlock = 0; // characters in the block being filled
    bool m_first = true;
    bool m_atLineStart = true;
    std::vector<int> m_continuing;
};

// Work on a worker thread that the GUI thread may call off, as when the
// window closes: the work looks at the flag between slices and, once it is
// set, gives up by throwing Stopped.
using StopFlag = std::atomic<bool>;
struct Stopped {};

// How a memo lays its text out: taken from the memo on the GUI thread, so
// that a document built elsewhere is laid out for it already.
struct Look {
    QFont font;
    QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
};
Look lookOf(const QPlainTextEdit *memo);

// A memo's document holding the user's text in blocks as blocksOf() puts
// it, with stand-ins and a TextMap, made for a memo of that look, a slice at
// a time. Safe to build on a worker thread; undo is off. Throws Stopped
// once stop is set.
std::unique_ptr<QTextDocument> documentOf(const QString &text, const Look &look = {},
                                          const StopFlag *stop = nullptr);

// A memo's document of a listing's bytes, read as fromListing() reads them
// a slice at a time, so that only the bytes and the document are ever whole
// in memory. Throws Stopped once stop is set.
std::unique_ptr<QTextDocument> listingDocument(std::string_view bytes, const Look &look,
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
