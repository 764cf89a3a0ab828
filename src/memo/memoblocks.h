// How a memo's document holds the user's text: long lines cut into blocks,
// short lines sharing one, and stand-ins for the characters a document
// takes for its own. Nothing here knows a memo or a document; memotext.h
// builds documents of this form and memomap.h leads between the user's
// text and them.
#pragma once

#include <QString>
#include <QStringView>
#include <QTextFormat>

#include <functional>
#include <utility>
#include <vector>

namespace memotext {

// Every CR LF, lone CR and lone LF of text made one "\n", as a load makes
// them; in place.
void unifyLineBreaks(QString &text);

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

// Where a piece of a long line may end, given the piece's text from its
// start (a row start of the line) on: a row start of that text, laid out
// as the memo lays a block out, such that the line laid out as one block
// starts a row there too. 0 or less where none is known.
using RowCut = std::function<qsizetype(QStringView piece)>;

// The same row cut for pieces of at most budget characters altogether, and
// none after. Laying a piece out takes about a millisecond: a line of many
// megabytes cut at rows all along would be shown, or pasted, seconds later.
// Beyond the budget, pieces are cut after blanks (and an edit there cuts the
// pieces around it at rows again).
inline constexpr qsizetype kRowCutBudget = qsizetype(1) << 19;
RowCut budgeted(const RowCut &rowCut, qsizetype budget = kRowCutBudget);

// Where a piece of at most blockLength characters that begins at the start
// of text should end: at rowCut's row start where it knows one, else after
// a blank near the piece's end, else anywhere; never inside a character.
// A piece with no row's start in it may grow to kLongestPiece characters to
// find one; the rest of a line (toLineEnd: text ends where the line does)
// with none in it is not cut.
inline constexpr qsizetype kLongestPiece = 16 * qsizetype(kBlockLength);
qsizetype pieceEnd(QStringView text, int blockLength, const RowCut &rowCut, bool toLineEnd = false);

// How text is held in blocks: the text with a line break between blocks
// and a line separator between lines that share one, and the numbers of
// the blocks that continue a line. A line is cut as pieceEnd() says.
struct Pieces {
    QString shown;
    std::vector<int> continuing;
};
Pieces blocksOf(const QString &text, int blockLength = kBlockLength, const RowCut &rowCut = {});

// The same a part at a time, so that a text of many megabytes never needs a
// second whole copy. A part other than the last ends just after a line
// break, or inside a line longer than a block. The unfinished piece of a
// line that goes on in the next part is held back until its end is known,
// so that each piece is cut with all of its text at hand.
class BlockCutter {
public:
    explicit BlockCutter(int blockLength = kBlockLength, RowCut rowCut = {})
        : m_blockLength(blockLength), m_rowCut(std::move(rowCut))
    {
    }
    // Appends the part's shown form to shown.
    void add(QStringView part, bool last, QString &shown);
    const std::vector<int> &continuing() const { return m_continuing; }

private:
    void beginLine(qsizetype length, QString &shown);
    void addPart(QStringView part, bool last, QString &shown);

    int m_blockLength;
    RowCut m_rowCut;
    int m_block = 0;
    qsizetype m_inBlock = 0; // characters in the block being filled
    bool m_first = true;
    bool m_atLineStart = true;
    QString m_held; // the start of a piece whose line goes on in the next part
    std::vector<int> m_continuing;
};

} // namespace memotext
