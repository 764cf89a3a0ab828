#include "memoblocks.h"

#include <algorithm>

namespace memotext {
namespace {

// The characters a document takes for its own.
constexpr char32_t kTaken[] = {u'\r', 0x2028, 0x2029, 0xFDD0, 0xFDD1};
// The private-use characters of planes 15 and 16, from which stand-ins are
// taken.
constexpr char32_t kFirstPrivate = 0xF0000;
constexpr char32_t kPastPrivate = 0x110000;

bool isPrivateHigh(char16_t unit) { return unit >= 0xDB80 && unit <= 0xDBFF; }

char32_t codePointAt(QStringView text, qsizetype i)
{
    if (QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text[i + 1].unicode()))
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    return text[i].unicode();
}

void appendCharacter(QString &text, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        text.append(QChar(QChar::highSurrogate(c)));
        text.append(QChar(QChar::lowSurrogate(c)));
    } else {
        text.append(QChar(char16_t(c)));
    }
}

} // namespace

void unifyLineBreaks(QString &text)
{
    const qsizetype first = text.indexOf(u'\r');
    if (first < 0)
        return;
    QChar *data = text.data();
    qsizetype to = first;
    for (qsizetype from = first; from < text.size(); ++from) {
        if (data[from] == u'\r') {
            data[to++] = u'\n';
            if (from + 1 < text.size() && data[from + 1] == u'\n')
                ++from;
        } else {
            data[to++] = data[from];
        }
    }
    text.truncate(to);
}

StandIns::StandIns(QStringView text) : m_next(kFirstPrivate) { note(text); }

void StandIns::note(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x2028 && unit != u'\r')
            continue;
        if (unit == u'\r' || unit == 0x2028 || unit == 0x2029 || unit == 0xFDD0 || unit == 0xFDD1)
            m_anyNeeded = true;
        if (!isPrivateHigh(unit))
            continue;
        const char32_t c = codePointAt(text, i);
        if (c < kFirstPrivate)
            continue;
        if (m_held.empty())
            m_held.resize(kPastPrivate - kFirstPrivate);
        m_held[c - kFirstPrivate] = true;
        ++i;
    }
}

bool StandIns::takes(char32_t c) const
{
    if (std::find(std::begin(kTaken), std::end(kTaken), c) != std::end(kTaken))
        return true;
    return c >= kFirstPrivate && originalOf(c) != 0;
}

char32_t StandIns::originalOf(char32_t c) const
{
    for (const auto &[original, standIn] : m_pairs) {
        if (standIn == c)
            return original;
    }
    return 0;
}

int StandIns::unitsAt(QStringView text, qsizetype i) const
{
    if (m_pairs.empty() || !isPrivateHigh(text[i].unicode()))
        return 0;
    const char32_t original = originalOf(codePointAt(text, i));
    return original == 0 ? 0 : QChar::requiresSurrogates(original) ? 2 : 1;
}

bool StandIns::needed(QStringView text) const
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x2028 && unit != u'\r')
            continue;
        if (unit == u'\r' || unit == 0x2028 || unit == 0x2029 || unit == 0xFDD0 || unit == 0xFDD1)
            return true;
        // A private-use character that is no stand-in yet must not become
        // one: shown() notes it.
        if (isPrivateHigh(unit) && codePointAt(text, i) >= kFirstPrivate)
            return true;
    }
    return false;
}

char32_t StandIns::standInFor(char32_t c)
{
    for (const auto &[original, standIn] : m_pairs) {
        if (original == c)
            return standIn;
    }
    // The next private-use character that the text holds not, and that is
    // no character at all (U+FFFFE, U+FFFFF, U+10FFFE, U+10FFFF) neither.
    while (m_next < kPastPrivate &&
           ((m_next & 0xFFFE) == 0xFFFE || (!m_held.empty() && m_held[m_next - kFirstPrivate])))
        ++m_next;
    // Every one taken: a text that holds all 131,068 of them. The character
    // then stays as it is, as it did before stand-ins.
    if (m_next >= kPastPrivate)
        return c;
    m_pairs.emplace_back(c, m_next);
    return m_next++;
}

QString StandIns::shown(QStringView text)
{
    note(text);
    if (!needed(text))
        return text.toString();
    QString shown;
    shown.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = codePointAt(text, i);
        if (QChar::requiresSurrogates(c))
            ++i;
        appendCharacter(shown, takes(c) ? standInFor(c) : c);
    }
    return shown;
}

void StandIns::restore(QString &text) const
{
    if (m_pairs.empty())
        return;
    QChar *data = text.data();
    qsizetype to = 0;
    for (qsizetype from = 0; from < text.size(); ++from) {
        if (unitsAt(text, from) > 0) {
            // Two units make way for one, or two: the text never grows.
            const char32_t original = originalOf(codePointAt(text, from));
            if (QChar::requiresSurrogates(original)) {
                data[to++] = QChar(QChar::highSurrogate(original));
                data[to++] = QChar(QChar::lowSurrogate(original));
            } else {
                data[to++] = QChar(char16_t(original));
            }
            ++from;
        } else {
            data[to++] = data[from];
        }
    }
    text.truncate(to);
}

void BlockCutter::beginLine(qsizetype length, QString &shown)
{
    // The line break before this line: inside the block while it has room,
    // else between blocks. A line whose length is not known yet (it goes on
    // in the next part) is longer than a block, so it never joins.
    if (!m_first) {
        const bool joins = length >= 0 && m_inBlock > 0 && m_inBlock + 1 + length <= m_blockLength;
        shown.append(joins ? QChar(QChar::LineSeparator) : QChar(u'\n'));
        if (joins) {
            m_inBlock += 1;
        } else {
            ++m_block;
            m_inBlock = 0;
        }
    }
    m_first = false;
    m_atLineStart = false;
}

RowCut budgeted(const RowCut &rowCut, qsizetype budget)
{
    if (!rowCut)
        return {};
    return [rowCut, left = budget](QStringView piece) mutable -> qsizetype {
        if (left <= 0)
            return 0;
        left -= piece.size();
        return rowCut(piece);
    };
}

qsizetype pieceEnd(QStringView text, int blockLength, const RowCut &rowCut, bool toLineEnd)
{
    if (text.size() <= blockLength)
        return text.size();
    if (rowCut) {
        // Characters that take little room or none (marks that join the one
        // before, invisible ones) may fill a piece without a row's start in
        // it: the piece then grows, as far as kLongestPiece; the rest of a
        // line that holds none is one piece.
        for (qsizetype length = blockLength; length <= kLongestPiece; length *= 2) {
            const bool whole = length >= text.size();
            if (whole && !toLineEnd)
                break;
            qsizetype at = rowCut(text.first(std::min(length, text.size())));
            if (at > 0 && at < std::min(length, text.size())) {
                if (at > 1 && text[at - 1].isHighSurrogate())
                    --at;
                return at;
            }
            if (whole)
                return text.size();
        }
    }
    // After a blank near the end of the piece, so that the cut falls where
    // word wrap would break the line anyway.
    const QStringView piece = text.first(blockLength);
    qsizetype at = blockLength;
    for (qsizetype k = at; k > at - blockLength / 8; --k) {
        if (piece[k - 1] == u' ' || piece[k - 1] == u'\t') {
            at = k;
            break;
        }
    }
    if (at > 1 && piece[at - 1].isHighSurrogate())
        --at;
    return at;
}

void BlockCutter::add(QStringView part, bool last, QString &shown)
{
    if (m_held.isEmpty()) {
        addPart(part, last, shown);
        return;
    }
    // The held start of a piece goes on with this part; its line has begun.
    QString joined = std::exchange(m_held, QString());
    joined.append(part);
    addPart(joined, last, shown);
}

void BlockCutter::addPart(QStringView part, bool last, QString &shown)
{
    qsizetype start = 0;
    while (true) {
        const qsizetype lineBreak = part.indexOf(u'\n', start);
        const qsizetype end = lineBreak < 0 ? part.size() : lineBreak;
        if (m_atLineStart) {
            // A line with nothing in this part begins with the next one.
            if (lineBreak < 0 && end == start && !last)
                return;
            beginLine(lineBreak < 0 && !last ? -1 : end - start, shown);
        }
        qsizetype from = start;
        while (end - from > m_blockLength - m_inBlock) {
            // A long line begins a block of its own, so m_inBlock is 0 here
            // but for a block filled before this cutter held pieces back.
            const qsizetype at = from + pieceEnd(part.sliced(from, end - from), int(m_blockLength - m_inBlock),
                                                 m_rowCut, lineBreak >= 0 || last);
            if (at == end)
                break;
            shown.append(part.sliced(from, at - from));
            shown.append(u'\n');
            m_continuing.push_back(++m_block);
            m_inBlock = 0;
            from = at;
        }
        if (lineBreak < 0 && !last && m_inBlock == 0 && end > from) {
            // The line goes on in the next part: where this piece ends is
            // not known yet.
            m_held = part.sliced(from, end - from).toString();
            return;
        }
        shown.append(part.sliced(from, end - from));
        m_inBlock += end - from;
        if (lineBreak < 0)
            return;
        m_atLineStart = true;
        start = lineBreak + 1;
    }
}

Pieces blocksOf(const QString &text, int blockLength, const RowCut &rowCut)
{
    Pieces pieces;
    pieces.shown.reserve(text.size() + text.size() / blockLength + 1);
    BlockCutter cutter(blockLength, rowCut);
    cutter.add(text, true, pieces.shown);
    pieces.continuing = cutter.continuing();
    return pieces;
}

} // namespace memotext
