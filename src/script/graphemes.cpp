#include "graphemes.h"

#include <algorithm>
#include <iterator>

namespace script {
namespace {

using Kind = GraphemeKind;

struct Range {
    char32_t first;
    char32_t last;
    Kind kind;
};

constexpr Range kRanges[] = {
#include "graphemetable.inc"
};

constexpr char32_t kFirstSyllable = 0xAC00;
constexpr char32_t kLastSyllable = 0xD7A3;
constexpr char32_t kSyllablesPerLeading = 28; // each vowel with its 27 trailing consonants, or none

// Whether a boundary lies between two characters of these kinds, the rules
// that look further back told by the state before them.
bool breaksBetween(Kind before, Kind after, bool oddIndicators, bool joinsPictographic)
{
    if (before == Kind::CR && after == Kind::LF)
        return false; // GB3
    if (before == Kind::CR || before == Kind::LF || before == Kind::Control)
        return true; // GB4
    if (after == Kind::CR || after == Kind::LF || after == Kind::Control)
        return true; // GB5
    if (before == Kind::HangulL &&
        (after == Kind::HangulL || after == Kind::HangulV || after == Kind::HangulLV || after == Kind::HangulLVT))
        return false; // GB6
    if ((before == Kind::HangulLV || before == Kind::HangulV) && (after == Kind::HangulV || after == Kind::HangulT))
        return false; // GB7
    if ((before == Kind::HangulLVT || before == Kind::HangulT) && after == Kind::HangulT)
        return false; // GB8
    if (after == Kind::Extend || after == Kind::Zwj || after == Kind::SpacingMark)
        return false; // GB9, GB9a
    if (before == Kind::Prepend)
        return false; // GB9b
    if (before == Kind::Zwj && after == Kind::Pictographic && joinsPictographic)
        return false; // GB11
    if (before == Kind::RegionalIndicator && after == Kind::RegionalIndicator && oddIndicators)
        return false; // GB12, GB13
    return true; // GB999
}

} // namespace

GraphemeKind graphemeKindOf(char32_t c)
{
    if (c >= kFirstSyllable && c <= kLastSyllable)
        return (c - kFirstSyllable) % kSyllablesPerLeading == 0 ? Kind::HangulLV : Kind::HangulLVT;
    const Range *after = std::upper_bound(std::begin(kRanges), std::end(kRanges), c,
                                          [](char32_t value, const Range &range) { return value < range.first; });
    if (after != std::begin(kRanges) && c <= std::prev(after)->last)
        return std::prev(after)->kind;
    return Kind::Other;
}

void GraphemeBreaks::take(Kind kind, std::uint64_t start) noexcept
{
    // The text's start is no boundary to tell.
    if (m_begun && breaksBetween(m_previous, kind, m_oddIndicators, m_joinsPictographic))
        m_found[m_told++] = start;
    m_joinsPictographic = kind == Kind::Zwj && m_afterPictographic;
    m_afterPictographic = kind == Kind::Pictographic || (kind == Kind::Extend && m_afterPictographic);
    m_oddIndicators = kind == Kind::RegionalIndicator && !m_oddIndicators;
    m_previous = kind;
    m_begun = true;
}

int GraphemeBreaks::feed(unsigned char byte) noexcept
{
    const std::uint64_t at = m_position++;
    m_told = 0;
    if (m_missing > 0) {
        if ((byte & 0xC0) == 0x80) {
            m_code = (m_code << 6) | (byte & 0x3F);
            if (--m_missing > 0)
                return 0;
            // Overlong forms, surrogates and numbers past Unicode's last
            // are no characters: bytes that are none, as one cluster.
            const std::uint64_t length = at - m_start + 1;
            const bool valid = m_code <= 0x10FFFF && !(m_code >= 0xD800 && m_code <= 0xDFFF) &&
                               !(length == 3 && m_code < 0x800) && !(length == 4 && m_code < 0x10000);
            take(valid ? graphemeKindOf(m_code) : Kind::Control, m_start);
            return m_told;
        }
        // A sequence left unfinished: its bytes are none, and this byte
        // begins afresh.
        m_missing = 0;
        take(Kind::Control, m_start);
    }
    if (byte < 0x80) {
        take(graphemeKindOf(byte), at);
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        m_start = at;
        m_missing = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        m_code = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
    } else {
        take(Kind::Control, at);
    }
    return m_told;
}

} // namespace script
