// The way between the user's text and a memo's document.
//
// A memo's document holds the user's text in its own form (memotext.h):
// a long line in pieces, each piece after the first continuing the line
// before; short lines several to a block, parted by line separators; and
// stand-ins for the characters the document takes for its own. So the
// document's positions are not the user's offsets, nor its characters the
// user's. A TextMap, kept with each document, leads from one to the other,
// and whatever shows, copies, reads out or edits the text asks it: the
// clipboard, drag and drop, assistive programs, the editing keys, the save.
//
// Offsets are in UTF-16 units of the user's text, as QString counts them.
// Where a long line goes on in the next block, one offset has two
// positions: the end of one piece and the start of the next. Assistive
// programs count characters (code points) instead, a character beyond the
// first plane being two units: the map leads between the two as well.
#pragma once

#include "memoblocks.h"

#include <QObject>
#include <QString>
#include <QStringView>
#include <QTextCursor>

#include <optional>
#include <vector>

class QTextBlock;
class QTextCursor;
class QTextDocument;

namespace memotext {

class TextMap : public QObject {
    Q_OBJECT

public:
    // The map of a memo's document, made on first use; documentOf() makes
    // it as it builds the document.
    static TextMap *of(const QTextDocument *document);

    // A map of document, which owns it, with the stand-ins its text holds.
    // Where the text is known to hold no character beyond the first plane,
    // the map need not read the blocks' text to count them. With a row cut
    // (rowCutOf()), the map keeps every piece of a long line ending where
    // the memo ends a row of the whole line: after each edit, the pieces
    // around it are cut again, in the edit's own step of undo, and that
    // is no change of the user's text.
    TextMap(QTextDocument *document, StandIns standIns, bool mayHoldPairs = true, RowCut rowCut = {});

    const StandIns &standIns() const { return m_standIns; }

    // Whether the pieces of a long line after an edit are still to be cut
    // again at rows: they are, a few at a time, as the event loop comes back.
    bool cutsLeft() const { return !m_rest.empty(); }
    // How many changes of the user's text the document has had; cutting
    // the pieces again, or mending a line break, changes none.
    int edits() const { return m_edits; }

    // --- Offsets and positions --------------------------------------------

    // The length of the user's text.
    int length() const;
    // The offset in the user's text of a position of the document; a
    // position inside a stand-in counts as before it.
    int offsetAt(int position) const;
    // Which of an offset's two positions, where it has two.
    enum class Side { EndOfPiece, StartOfPiece };
    // The position of the document where an offset of the user's text is.
    int positionOf(int offset, Side side = Side::StartOfPiece) const;

    // The user's text between two positions of the document.
    QString text(int from, int to) const;
    // The user's text between two of its offsets.
    QString textBetween(int from, int to) const;

    // Where the line of the user's text that holds offset starts, and
    // where it ends (before its "\n").
    int lineStart(int offset) const;
    int lineEnd(int offset) const;

    // --- Characters -----------------------------------------------------------

    // How many characters (code points) the user's text holds.
    int characters() const;
    // How many characters begin before an offset of the user's text.
    int characterAt(int offset) const;
    // The offset at which a character begins.
    int offsetOfCharacter(int character) const;

    // Puts the cursor's anchor at one offset of the user's text and its
    // position at another.
    void select(QTextCursor &cursor, int anchor, int position) const;

    // --- Editing ------------------------------------------------------------

    // Replaces the cursor's selection with the user's text (lines parted by
    // "\n") in one step of undo, as typing it would; the cursor ends after
    // it. A long line goes in in pieces, a character the document takes for
    // its own as a stand-in.
    void insert(QTextCursor &cursor, QStringView text);
    // Removes the user's text between two offsets with the cursor, in one
    // step of undo; the cursor ends where the text was.
    void remove(QTextCursor &cursor, int from, int to);

    // --- Changes ------------------------------------------------------------

    // The document's last change (contentsChange) and what it was to the
    // user's text.
    struct Change {
        int position = -1;
        int charsRemoved = 0;
        int charsAdded = 0;
        int offset = 0;
        int removed = 0; // of the user's text
        int added = 0;
        int pairsBefore = 0; // surrogate pairs the user's text held before it
    };
    const Change &lastChange() const { return m_lastChange; }
    // The last change in characters: where, how many went, how many came.
    struct CharacterChange {
        int at = 0;
        int removed = 0;
        int added = 0;
    };
    CharacterChange lastCharacterChange() const;

private:
    // What the map keeps of each block of the document.
    struct Block {
        int length = 0;   // characters, without the block's end
        int standIns = 0; // stand-ins among them
        int extra = 0;    // units of stand-ins beyond those they stand for
        int pairs = 0;    // the user's characters beyond the first plane
        bool continues = false;
        int userLength() const { return length - extra; }
    };

    Block blockOf(const QTextBlock &block, bool countPairs) const;
    int pairsBefore(int offset) const;
    void rebuild() const;
    void changed(int position, int charsRemoved, int charsAdded);
    void mend();
    // Cuts the long lines an edit touched again (recut) where their pieces
    // no longer end at rows of the whole line.
    void afterChange();
    void recut(int firstPosition, int lastPosition);
    void recutLine(const QTextBlock &from, int fromInBlock, int lastChanged);
    // Cuts again, a reach at a time, the rest of the lines a recut left.
    void recutRest();
    // The starts of the blocks, in the document and in the user's text,
    // made again after a change. Unless during a change, the map is checked
    // against the document, and made afresh should it not match.
    void settle(bool check = true) const;
    int total() const; // the document's characters, as the map has them
    int blockAtPosition(int position) const;
    int blockAtOffset(int offset, Side side) const;
    // User's units of a block's text before a position inside it.
    int unitsBefore(QStringView text, int inBlock) const;
    int separatorBefore(std::size_t block) const;

    QTextDocument *m_document;
    StandIns m_standIns;
    mutable std::vector<Block> m_blocks;
    mutable std::vector<int> m_positions; // where each block starts
    mutable std::vector<int> m_offsets;   // the user's offset there
    mutable std::vector<int> m_pairs;     // the surrogate pairs before it
    mutable bool m_settled = false;
    // Whether a block may hold a surrogate pair of the user's: until then
    // the blocks' text need not be read to count them.
    bool m_mayHoldPairs;
    Change m_lastChange;
    // A block whose line break before it a removal changed (Qt keeps the
    // format of the last block of the text it removes when that text begins
    // a block), and what it was; mended once the change is complete.
    struct Mend {
        int block;
        bool continues;
    };
    std::optional<Mend> m_mend;
    bool m_mending = false;
    RowCut m_rowCut;
    // Where the last edits changed the document (positions), whose lines
    // are cut again once the document has finished with them.
    struct Touched {
        int first;
        int last;
    };
    std::optional<Touched> m_touched;
    bool m_recutting = false;
    // Where a recut stopped short of a line's end: the start of a piece, a
    // row start, after which the line's pieces may no longer meet at rows
    // (a line without blanks, in characters of one width, never comes back
    // to its former rows); and the start of the first block after the edit,
    // before which no piece is where it was. Cursors, so that edits made
    // meanwhile move them.
    struct Rest {
        QTextCursor at;
        QTextCursor afterEdit;
    };
    std::vector<Rest> m_rest;
    bool m_restPosted = false;
    int m_edits = 0;
};

// What the keys that delete act on, in the user's text. Each looks no
// further than kEditReach from the caret, so that the caret's line may be
// megabytes long; the same functions serve the model of the tests.
inline constexpr int kEditReach = 4096;

struct Span {
    qsizetype start;
    qsizetype end;
};
// The part of the line that holds at and lies within kEditReach of it.
Span lineAround(QStringView text, qsizetype at);
// Backspace: the character before at, a surrogate pair as one; a line
// break before it.
qsizetype characterStartBefore(QStringView text, qsizetype at);
// Delete: the grapheme cluster after at; a line break after it.
qsizetype characterEndAfter(QStringView text, qsizetype at);
// Ctrl+Backspace, Ctrl+Delete: where the word before at starts, or the
// next word after at (as Qt's moves by words go); the line break before or
// after at.
qsizetype previousWordStart(QStringView text, qsizetype at);
qsizetype nextWordStart(QStringView text, qsizetype at);

} // namespace memotext
