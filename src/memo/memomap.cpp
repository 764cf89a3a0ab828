#include "memomap.h"

#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace memotext {
namespace {

bool continuesLine(const QTextBlock &block)
{
    return block.blockFormat().boolProperty(kContinuesLine);
}

} // namespace

TextMap *TextMap::of(const QTextDocument *document)
{
    for (QObject *child : document->children()) {
        if (auto *map = qobject_cast<TextMap *>(child))
            return map;
    }
    // A document the program did not build: it holds no stand-ins, and its
    // private-use characters are none to be made.
    auto *own = const_cast<QTextDocument *>(document);
    return new TextMap(own, StandIns(own->toRawText()));
}

TextMap::TextMap(QTextDocument *document, StandIns standIns, bool mayHoldPairs, RowCut rowCut)
    : QObject(document), m_document(document), m_standIns(std::move(standIns)), m_mayHoldPairs(mayHoldPairs),
      m_rowCut(std::move(rowCut))
{
    rebuild();
    connect(document, &QTextDocument::contentsChange, this, &TextMap::changed, Qt::DirectConnection);
    // Told once the document has finished with a change, when it may be
    // changed again.
    connect(document, &QTextDocument::contentsChanged, this, &TextMap::afterChange, Qt::DirectConnection);
}

TextMap::Block TextMap::blockOf(const QTextBlock &block, bool countPairs) const
{
    Block kept;
    kept.length = block.length() - 1;
    kept.continues = block.blockNumber() > 0 && continuesLine(block);
    // The block's text is read only where it may hold a stand-in or a
    // surrogate pair: for most text, the map costs no pass over it.
    if (m_standIns.empty() && !countPairs)
        return kept;
    const QString text = block.text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (const int units = m_standIns.unitsAt(text, i)) {
            ++kept.standIns;
            kept.extra += 2 - units;
            kept.pairs += units == 2 ? 1 : 0;
            ++i;
        } else if (countPairs && text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++kept.pairs;
            ++i;
        }
    }
    return kept;
}

void TextMap::rebuild() const
{
    m_blocks.clear();
    m_blocks.reserve(std::size_t(m_document->blockCount()));
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
        m_blocks.push_back(blockOf(block, m_mayHoldPairs));
    m_settled = false;
    settle(false);
}

int TextMap::separatorBefore(std::size_t block) const
{
    return block > 0 && !m_blocks[block].continues ? 1 : 0;
}

int TextMap::total() const { return m_positions.back() + m_blocks.back().length + 1; }

void TextMap::settle(bool check) const
{
    if (!m_settled) {
        m_positions.resize(m_blocks.size());
        m_offsets.resize(m_blocks.size());
        m_pairs.resize(m_blocks.size());
        int position = 0;
        int offset = 0;
        int pairs = 0;
        for (std::size_t k = 0; k < m_blocks.size(); ++k) {
            offset += separatorBefore(k);
            m_positions[k] = position;
            m_offsets[k] = offset;
            m_pairs[k] = pairs;
            position += m_blocks[k].length + 1;
            offset += m_blocks[k].userLength();
            pairs += m_blocks[k].pairs;
        }
        m_settled = true;
    }
    // A change the map did not see (a document without a layout tells
    // none): it is made afresh.
    if (check && total() != m_document->characterCount())
        rebuild();
}

int TextMap::blockAtPosition(int position) const
{
    const auto after = std::upper_bound(m_positions.begin(), m_positions.end(), position);
    return int(std::max<std::ptrdiff_t>(after - m_positions.begin() - 1, 0));
}

int TextMap::blockAtOffset(int offset, Side side) const
{
    if (side == Side::StartOfPiece) {
        const auto after = std::upper_bound(m_offsets.begin(), m_offsets.end(), offset);
        return int(std::max<std::ptrdiff_t>(after - m_offsets.begin() - 1, 0));
    }
    // The first block whose text ends at offset or after it.
    std::size_t low = 0;
    std::size_t high = m_blocks.size() - 1;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (m_offsets[middle] + m_blocks[middle].userLength() >= offset)
            high = middle;
        else
            low = middle + 1;
    }
    return int(low);
}

int TextMap::unitsBefore(QStringView text, int inBlock) const
{
    if (m_standIns.empty())
        return inBlock;
    int units = 0;
    for (qsizetype i = 0; i < inBlock; ++i) {
        if (const int standsFor = m_standIns.unitsAt(text, i)) {
            // A position inside a stand-in is before it.
            if (i + 1 < inBlock)
                units += standsFor;
            ++i;
        } else {
            ++units;
        }
    }
    return units;
}

int TextMap::length() const
{
    settle();
    return m_offsets.back() + m_blocks.back().userLength();
}

int TextMap::offsetAt(int position) const
{
    settle();
    position = std::clamp(position, 0, total() - 1);
    const int k = blockAtPosition(position);
    const int inBlock = position - m_positions[std::size_t(k)];
    if (m_blocks[std::size_t(k)].standIns == 0)
        return m_offsets[std::size_t(k)] + inBlock;
    return m_offsets[std::size_t(k)] + unitsBefore(m_document->findBlockByNumber(k).text(), inBlock);
}

int TextMap::positionOf(int offset, Side side) const
{
    settle();
    offset = std::clamp(offset, 0, length());
    const auto k = std::size_t(blockAtOffset(offset, side));
    const int inUser = offset - m_offsets[k];
    if (m_blocks[k].standIns == 0)
        return m_positions[k] + inUser;
    const QString text = m_document->findBlockByNumber(int(k)).text();
    int inBlock = 0;
    for (int units = 0; units < inUser;) {
        const int standsFor = m_standIns.unitsAt(text, inBlock);
        // An offset inside what a stand-in stands for is before it.
        if (units + std::max(standsFor, 1) > inUser)
            break;
        units += std::max(standsFor, 1);
        inBlock += standsFor > 0 ? 2 : 1;
    }
    return m_positions[k] + inBlock;
}

QString TextMap::text(int from, int to) const
{
    const int last = m_document->characterCount() - 1;
    from = std::clamp(from, 0, last);
    to = std::clamp(to, 0, last);
    QString text;
    if (to <= from)
        return text;
    for (QTextBlock block = m_document->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int start = block.position();
        const QString own = block.text();
        int begin = std::max(from, start) - start;
        int end = std::min<int>(to - start, int(own.size()));
        // A position inside a stand-in is before it.
        if (begin > 0 && m_standIns.unitsAt(own, begin - 1) > 0)
            --begin;
        if (end > 0 && end < own.size() && m_standIns.unitsAt(own, end - 1) > 0)
            --end;
        if (end > begin) {
            QString piece = own.sliced(begin, end - begin);
            piece.replace(QChar::LineSeparator, u'\n');
            m_standIns.restore(piece);
            text += piece;
        }
        // The block's end: a line break, or where the line goes on.
        const QTextBlock next = block.next();
        if (to > start + own.size() && next.isValid() && !continuesLine(next))
            text += u'\n';
    }
    return text;
}

QString TextMap::textBetween(int from, int to) const
{
    if (to <= from)
        return QString();
    // An offset inside a character a stand-in stands for is the stand-in's
    // start: its whole character is taken, and the units asked for cut out.
    const int start = positionOf(from, Side::StartOfPiece);
    int end = positionOf(to, Side::EndOfPiece);
    if (offsetAt(end) < to)
        end += 2;
    return text(start, end).mid(from - offsetAt(start), to - from);
}

namespace {

// Low surrogates that end a pair in text, which is where the pairs end.
int pairsIn(QStringView text)
{
    int pairs = 0;
    for (qsizetype i = 1; i < text.size(); ++i)
        pairs += text[i].isLowSurrogate() && text[i - 1].isHighSurrogate() ? 1 : 0;
    return pairs;
}

} // namespace

int TextMap::pairsBefore(int offset) const
{
    const auto k = std::size_t(blockAtOffset(offset, Side::StartOfPiece));
    if (m_blocks[k].pairs == 0 || offset <= m_offsets[k])
        return m_pairs[k];
    // The pairs that end before offset; the text from the block's start
    // holds the first unit of a pair that offset parts.
    return m_pairs[k] + pairsIn(textBetween(m_offsets[k], offset));
}

int TextMap::characters() const
{
    settle();
    return length() - m_pairs.back() - m_blocks.back().pairs;
}

int TextMap::characterAt(int offset) const
{
    settle();
    offset = std::clamp(offset, 0, length());
    return offset - pairsBefore(offset);
}

int TextMap::offsetOfCharacter(int character) const
{
    settle();
    character = std::clamp(character, 0, characters());
    // The last block that begins at or before the character.
    std::size_t low = 0;
    std::size_t high = m_blocks.size() - 1;
    while (low < high) {
        const std::size_t middle = (low + high + 1) / 2;
        if (m_offsets[middle] - m_pairs[middle] <= character)
            low = middle;
        else
            high = middle - 1;
    }
    const int inBlock = character - (m_offsets[low] - m_pairs[low]);
    if (m_blocks[low].pairs == 0)
        return m_offsets[low] + inBlock;
    const QString text = textBetween(m_offsets[low], m_offsets[low] + m_blocks[low].userLength());
    qsizetype at = 0;
    int left = inBlock;
    for (; left > 0 && at < text.size(); --left)
        at += text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
    // Past the block's text: the line break after it.
    return m_offsets[low] + int(at) + left;
}

TextMap::CharacterChange TextMap::lastCharacterChange() const
{
    const Change &change = m_lastChange;
    const int at = characterAt(change.offset);
    const int newEnd = change.offset + change.added;
    // The text after the change is as it was: so are its pairs.
    const int pairsAfter = (length() - characters()) - pairsBefore(newEnd);
    const int oldEnd = change.offset + change.removed;
    const int oldCharactersToEnd = oldEnd - (change.pairsBefore - pairsAfter);
    return {at, oldCharactersToEnd - at, characterAt(newEnd) - at};
}

int TextMap::lineStart(int offset) const
{
    const int position = positionOf(offset, Side::StartOfPiece);
    QTextBlock block = m_document->findBlock(position);
    int inBlock = position - block.position();
    while (true) {
        const QString own = block.text();
        const qsizetype separator = inBlock > 0 ? own.lastIndexOf(QChar::LineSeparator, inBlock - 1) : -1;
        if (separator >= 0)
            return offsetAt(block.position() + int(separator) + 1);
        if (!continuesLine(block) || !block.previous().isValid())
            return offsetAt(block.position());
        block = block.previous();
        inBlock = block.length() - 1;
    }
}

int TextMap::lineEnd(int offset) const
{
    const int position = positionOf(offset, Side::EndOfPiece);
    QTextBlock block = m_document->findBlock(position);
    int inBlock = position - block.position();
    while (true) {
        const QString own = block.text();
        const qsizetype separator = own.indexOf(QChar::LineSeparator, inBlock);
        if (separator >= 0)
            return offsetAt(block.position() + int(separator));
        const QTextBlock next = block.next();
        if (!next.isValid() || !continuesLine(next))
            return offsetAt(block.position() + int(own.size()));
        block = next;
        inBlock = 0;
    }
}

void TextMap::select(QTextCursor &cursor, int anchor, int position) const
{
    // The ends lie on the text between them, not across a piece's end.
    cursor.setPosition(positionOf(anchor, anchor <= position ? Side::StartOfPiece : Side::EndOfPiece));
    cursor.setPosition(positionOf(position, anchor < position ? Side::EndOfPiece : Side::StartOfPiece),
                       QTextCursor::KeepAnchor);
}

void TextMap::insert(QTextCursor &cursor, QStringView text)
{
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const Pieces pieces = blocksOf(m_standIns.shown(text), kBlockLength, budgeted(m_rowCut));
    QTextBlockFormat continuing;
    continuing.setProperty(kContinuesLine, true);
    // The first piece goes on the line the cursor is in; each block after it
    // begins a line, or continues one where it is a piece of a long line.
    auto nextContinuing = pieces.continuing.begin();
    int block = 0;
    for (const QStringView piece : QStringView(pieces.shown).tokenize(u'\n')) {
        if (block > 0) {
            const bool continues = nextContinuing != pieces.continuing.end() && *nextContinuing == block;
            if (continues)
                ++nextContinuing;
            cursor.insertBlock(continues ? continuing : QTextBlockFormat(), cursor.charFormat());
        }
        if (!piece.isEmpty())
            cursor.insertText(piece.toString());
        ++block;
    }
    cursor.endEditBlock();
}

void TextMap::remove(QTextCursor &cursor, int from, int to)
{
    if (to <= from)
        return;
    select(cursor, from, to);
    cursor.removeSelectedText();
}

void TextMap::changed(int position, int charsRemoved, int charsAdded)
{
    if (!m_recutting && !m_mending)
        ++m_edits;
    // The map still holds the document as it was before the change.
    settle(false);
    const int oldTotal = total();
    const int newTotal = m_document->characterCount();
    const int oldLength = m_offsets.back() + m_blocks.back().userLength();
    const int oldPairs = m_pairs.back() + m_blocks.back().pairs;
    const auto afresh = [&] {
        // The change may have brought pairs anywhere.
        m_mayHoldPairs = true;
        rebuild();
        m_lastChange = {position, charsRemoved, charsAdded, 0, oldLength, length(), oldPairs};
        m_touched.reset();
    };
    position = std::clamp(position, 0, std::min(oldTotal, newTotal) - 1);
    const int oldEnd = std::min(position + charsRemoved, oldTotal - 1);
    const int newEnd = std::min(position + charsAdded, newTotal - 1);
    const auto first = std::size_t(blockAtPosition(position));
    const auto lastOld = std::size_t(blockAtPosition(oldEnd));
    const QTextBlock firstNew = m_document->findBlock(position);
    const QTextBlock lastNew = m_document->findBlock(newEnd);
    if (!firstNew.isValid() || !lastNew.isValid() || std::size_t(firstNew.blockNumber()) != first ||
        firstNew.position() != m_positions[first]) {
        afresh();
        return;
    }
    // The text before the change and after it is as it was: the user's
    // offsets of the change's ends come from the map before it and after.
    const QString head = firstNew.text().left(position - firstNew.position());
    const QString tail = lastNew.text().mid(newEnd - lastNew.position());
    const int tailUnits = unitsBefore(tail, int(tail.size()));
    int from = m_offsets[first] + unitsBefore(head, int(head.size()));
    const int oldEndOffset = m_offsets[lastOld] + m_blocks[lastOld].userLength() - tailUnits;

    std::vector<Block> fresh;
    for (QTextBlock block = firstNew;; block = block.next()) {
        // What is typed or pasted may hold pairs: changed blocks are read.
        fresh.push_back(blockOf(block, true));
        m_mayHoldPairs = m_mayHoldPairs || fresh.back().pairs > 0;
        if (block == lastNew)
            break;
    }
    // A block that now continues the line before, or no longer does, has
    // changed the user's text before the change: its line break. No edit
    // does that but removing text from a block's start into a block of the
    // other kind, where Qt keeps the later block's format: it is mended.
    if (first > 0 && fresh.front().continues != m_blocks[first].continues) {
        from = m_offsets[first] - separatorBefore(first);
        if (!m_mending)
            m_mend = Mend{int(first), m_blocks[first].continues};
    }
    m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(first), m_blocks.begin() + std::ptrdiff_t(lastOld) + 1);
    m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(first), fresh.begin(), fresh.end());
    m_settled = false;
    settle(false);
    if (total() != newTotal) {
        afresh();
        return;
    }
    const auto lastNewNumber = std::size_t(lastNew.blockNumber());
    const int newEndOffset = m_offsets[lastNewNumber] + m_blocks[lastNewNumber].userLength() - tailUnits;
    if (m_recutting) {
        // Only where pieces meet moved: the user's text is as it was.
        m_lastChange = {position, charsRemoved, charsAdded, from, 0, 0, oldPairs};
        return;
    }
    m_lastChange = {position, charsRemoved, charsAdded, from, oldEndOffset - from, newEndOffset - from, oldPairs};
    if (!m_mending && m_rowCut) {
        const int end = position + charsAdded;
        m_touched = m_touched ? Touched{std::min(m_touched->first, position), std::max(m_touched->last, end)}
                              : Touched{position, end};
    }
}

void TextMap::afterChange()
{
    if (m_recutting || m_mending)
        return;
    mend();
    if (const std::optional<Touched> touched = std::exchange(m_touched, std::nullopt))
        recut(touched->first, touched->last);
}

void TextMap::mend()
{
    if (!m_mend)
        return;
    const Mend mend = *std::exchange(m_mend, std::nullopt);
    const QTextBlock block = m_document->findBlockByNumber(mend.block);
    if (!block.isValid() || continuesLine(block) == mend.continues)
        return;
    QTextBlockFormat format = block.blockFormat();
    if (mend.continues)
        format.setProperty(kContinuesLine, true);
    else
        format.clearProperty(kContinuesLine);
    // Part of the step it mends, for undo.
    m_mending = true;
    QTextCursor cursor(block);
    cursor.joinPreviousEditBlock();
    cursor.setBlockFormat(format);
    cursor.endEditBlock();
    m_mending = false;
}

namespace {

// A recut begins at least this many characters before the first block an
// edit changed, where it may: the row that ends there may end elsewhere
// once the text after it changed, but no row is this long.
constexpr int kRowReach = 1024;
// How many pieces after an edit one recut cuts again at most, so that a key
// press in a line of megabytes stays quick. Text with blanks comes back to
// its former rows within a few; a line without blanks, in characters of one
// width, never does, and the rest of its pieces are cut again after the
// key, as many at a time, each time the event loop comes back.
constexpr int kRecutReach = 8;

} // namespace

void TextMap::recut(int firstPosition, int lastPosition)
{
    // Undo and redo give back text with the pieces it had then, which met
    // at rows already; a cut now would end what redo can give back.
    if (m_document->availableRedoSteps() > 0)
        return;
    const int last = m_document->characterCount() - 1;
    firstPosition = std::clamp(firstPosition, 0, last);
    lastPosition = std::clamp(lastPosition, firstPosition, last);
    // Where the line that holds a position starts: the block and the place
    // in it, after a line separator where lines share the block.
    const auto lineStart = [this](int position) {
        QTextBlock block = m_document->findBlock(position);
        int before = position - block.position();
        while (true) {
            const qsizetype separator = before > 0 ? block.text().lastIndexOf(QChar::LineSeparator, before - 1) : -1;
            if (separator >= 0)
                return std::pair(block, int(separator) + 1);
            if (!continuesLine(block) || !block.previous().isValid())
                return std::pair(block, 0);
            block = block.previous();
            before = block.length() - 1;
        }
    };
    const int lastChanged = m_document->findBlock(lastPosition).blockNumber();
    const auto [firstLine, firstInBlock] = lineStart(firstPosition);
    const auto [lastLine, lastInBlock] = lineStart(lastPosition);
    m_recutting = true;
    // The later line first: cutting it moves no block before it. Lines
    // between the two came whole from the edit, cut as they went in.
    if (lastLine.blockNumber() != firstLine.blockNumber() || lastInBlock != firstInBlock)
        recutLine(lastLine, lastInBlock, lastChanged);
    // From a piece's start well before the edit, where the line has one.
    QTextBlock from = m_document->findBlock(firstPosition);
    int before = firstPosition - from.position();
    while (from.blockNumber() > firstLine.blockNumber() && before < kRowReach) {
        from = from.previous();
        before += from.length() - 1;
    }
    recutLine(from, from.blockNumber() == firstLine.blockNumber() ? firstInBlock : 0, lastChanged);
    m_recutting = false;
}

void TextMap::recutLine(const QTextBlock &from, int fromInBlock, int lastChanged)
{
    // The line's text from a row start on, as far as needed, and where its
    // pieces begin in it now (an empty piece begins where the next does).
    const int begin = from.position() + fromInBlock;
    QString text = from.text().mid(fromInBlock);
    bool ended = text.contains(QChar::LineSeparator);
    if (ended)
        text.truncate(text.indexOf(QChar::LineSeparator));
    std::vector<int> starts;
    std::vector<int> numbers;
    QTextBlock next = from.next();
    const auto extend = [&] {
        if (ended || !next.isValid() || !continuesLine(next)) {
            ended = true;
            return;
        }
        starts.push_back(int(text.size()));
        numbers.push_back(next.blockNumber());
        QString own = next.text();
        const qsizetype separator = own.indexOf(QChar::LineSeparator);
        if (separator >= 0) {
            own.truncate(separator);
            ended = true;
        }
        text += own;
        next = next.next();
    };

    // Pieces cut as the document builder cuts them, until one ends where a
    // piece after the edit begins: from there on, the line is as it was.
    std::vector<int> cuts;
    qsizetype at = 0;
    int end = -1;  // where the pieces cut again end
    bool kept = false; // whether a piece begins there and stays
    bool leftShort = false; // whether the rest of the line is left for later
    while (end < 0) {
        while (!ended && text.size() - at <= kLongestPiece)
            extend();
        if (text.size() - at <= kBlockLength) {
            end = int(text.size());
            break;
        }
        const qsizetype piece = pieceEnd(QStringView(text).sliced(at), kBlockLength, m_rowCut, ended);
        if (at + piece == text.size()) {
            end = int(text.size());
            break;
        }
        at += piece;
        for (std::size_t k = 0; k < starts.size(); ++k) {
            if (starts[k] == at && numbers[k] > lastChanged) {
                end = int(at);
                kept = true;
                break;
            }
        }
        if (end >= 0)
            break;
        cuts.push_back(int(at));
        if (int(cuts.size()) >= kRecutReach) {
            // As far as one recut goes: the piece that holds the last cut
            // ends where it did.
            while (!ended && (starts.empty() || starts.back() <= at))
                extend();
            const auto after = std::upper_bound(starts.begin(), starts.end(), int(at));
            if (after == starts.end()) {
                end = int(text.size());
            } else {
                end = *after;
                kept = true;
                leftShort = true;
            }
        }
    }

    // The pieces that begin at or before the end now, one of them kept
    // where the end is kept; and where the new ones begin.
    std::vector<int> olds;
    for (const int start : starts) {
        if (start <= end)
            olds.push_back(start);
    }
    if (kept) {
        const auto last = std::find(olds.rbegin(), olds.rend(), end);
        olds.erase(std::next(last).base());
    }
    // What goes and what comes, both in order; the same start in both stays.
    std::vector<std::pair<int, int>> gone;  // start, its place among olds
    std::vector<int> come;
    {
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < olds.size() || j < cuts.size()) {
            if (j == cuts.size() || (i < olds.size() && olds[i] < cuts[j])) {
                gone.emplace_back(olds[i], int(i));
                ++i;
            } else if (i == olds.size() || cuts[j] < olds[i]) {
                come.push_back(cuts[j]);
                ++j;
            } else {
                ++i;
                ++j;
            }
        }
    }
    // The rest of the line after the last cut, once the breaks before it
    // are those of the cuts.
    QTextCursor afterEdit(m_document);
    if (leftShort) {
        // Set before the cuts, which move it with the text. A rest left by
        // an earlier rest has no edit in the line: its last block is
        // numbered as none.
        const QTextBlock after = lastChanged < std::numeric_limits<int>::max()
                                     ? m_document->findBlockByNumber(lastChanged + 1)
                                     : QTextBlock();
        afterEdit.setPosition(after.isValid() ? after.position() : m_document->characterCount() - 1);
    }
    const auto leaveRest = [&] {
        if (!leftShort)
            return;
        QTextCursor rest(m_document);
        rest.setPosition(begin + cuts.back() + int(cuts.size()));
        m_rest.push_back({rest, afterEdit});
        if (!std::exchange(m_restPosted, true))
            QMetaObject::invokeMethod(this, &TextMap::recutRest, Qt::QueuedConnection);
    };
    if (gone.empty() && come.empty()) {
        leaveRest();
        return;
    }
    // From the line's end back, so that what is yet to be done keeps its
    // place: a start's line break follows the text and the breaks before it.
    QTextBlockFormat continuing;
    continuing.setProperty(kContinuesLine, true);
    QTextCursor cursor(m_document);
    // Part of the edit's step of undo, so that undo and redo give back the
    // pieces with the text. No change of the user's text: a text saved
    // since the edit stays saved.
    const bool modified = m_document->isModified();
    cursor.joinPreviousEditBlock();
    auto g = gone.rbegin();
    auto c = come.rbegin();
    while (g != gone.rend() || c != come.rend()) {
        if (c == come.rend() || (g != gone.rend() && g->first >= *c)) {
            // The line break before the piece, at the end of the one before,
            // whose format stays: Qt keeps the later block's where the one
            // before is empty.
            const int position = begin + g->first + g->second;
            const QTextBlockFormat format = m_document->findBlock(position).blockFormat();
            cursor.setPosition(position);
            cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            if (cursor.blockFormat() != format)
                cursor.setBlockFormat(format);
            ++g;
        } else {
            const int breaksBefore = int(std::lower_bound(olds.begin(), olds.end(), *c) - olds.begin());
            cursor.setPosition(begin + *c + breaksBefore);
            cursor.insertBlock(continuing, cursor.charFormat());
            ++c;
        }
    }
    cursor.endEditBlock();
    if (!modified)
        m_document->setModified(false);
    leaveRest();
}

void TextMap::recutRest()
{
    m_restPosted = false;
    std::vector<Rest> rest = std::exchange(m_rest, {});
    // After undo the pieces are those the step had, and a cut now would end
    // what redo can give back.
    if (m_document->availableRedoSteps() > 0)
        return;
    // Each line once, from the earliest place left in it, and as the line
    // was no sooner than after the latest edit and place: the pieces before
    // them may not meet at rows yet. Later lines first: cutting a line moves
    // no block before it.
    struct Left {
        int line;  // the number of the line's first block
        int first; // the block the earliest place begins
        int last;  // the last block no piece may stay in
    };
    const auto lineOf = [](QTextBlock block) {
        while (continuesLine(block))
            block = block.previous();
        return block.blockNumber();
    };
    std::vector<Left> lefts;
    for (const Rest &left : rest) {
        const QTextBlock block = m_document->findBlock(left.at.position());
        // Cut again since, the place may now be inside a piece whose start
        // is a row start all the same.
        if (!block.isValid() || !continuesLine(block))
            continue;
        const int line = lineOf(block);
        // The edit may have reached past the line's end.
        const QTextBlock after = m_document->findBlock(left.afterEdit.position());
        const int last = after.isValid() && continuesLine(after) && lineOf(after) == line
                             ? std::max(block.blockNumber(), after.blockNumber() - 1)
                             : std::numeric_limits<int>::max();
        const auto same =
            std::find_if(lefts.begin(), lefts.end(), [&](const Left &other) { return other.line == line; });
        if (same == lefts.end()) {
            lefts.push_back({line, block.blockNumber(), last});
        } else {
            same->first = std::min(same->first, block.blockNumber());
            same->last = std::max(same->last, last);
        }
    }
    std::sort(lefts.begin(), lefts.end(), [](const Left &a, const Left &b) { return a.line > b.line; });
    m_recutting = true;
    for (const Left &left : lefts)
        recutLine(m_document->findBlockByNumber(left.first), 0, left.last);
    m_recutting = false;
}

Span lineAround(QStringView text, qsizetype at)
{
    Span span{std::max<qsizetype>(0, at - kEditReach), std::min(text.size(), at + kEditReach)};
    const qsizetype before = at > span.start ? text.sliced(span.start, at - span.start).lastIndexOf(u'\n') : -1;
    if (before >= 0)
        span.start += before + 1;
    const qsizetype after = text.sliced(at, span.end - at).indexOf(u'\n');
    if (after >= 0)
        span.end = at + after;
    return span;
}

qsizetype characterStartBefore(QStringView text, qsizetype at)
{
    if (at <= 0)
        return 0;
    if (at >= 2 && text[at - 1].isLowSurrogate() && text[at - 2].isHighSurrogate())
        return at - 2;
    return at - 1;
}

qsizetype characterEndAfter(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return text.size();
    if (text[at] == u'\n')
        return at + 1;
    const Span line = lineAround(text, at);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.sliced(line.start, line.end - line.start));
    graphemes.setPosition(at - line.start);
    const qsizetype next = graphemes.toNextBoundary();
    return next < 0 ? line.end : line.start + next;
}

qsizetype previousWordStart(QStringView text, qsizetype at)
{
    if (at <= 0)
        return 0;
    if (text[at - 1] == u'\n')
        return at - 1;
    const Span line = lineAround(text, at);
    const QTextLayout layout(text.sliced(line.start, line.end - line.start).toString());
    return line.start + layout.previousCursorPosition(int(at - line.start), QTextLayout::SkipWords);
}

qsizetype nextWordStart(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return text.size();
    if (text[at] == u'\n')
        return at + 1;
    const Span line = lineAround(text, at);
    const QTextLayout layout(text.sliced(line.start, line.end - line.start).toString());
    return line.start + layout.nextCursorPosition(int(at - line.start), QTextLayout::SkipWords);
}

} // namespace memotext
