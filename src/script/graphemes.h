// Where text may be cut without parting a character as the user sees it:
// the boundaries of grapheme clusters (Unicode's rules of UAX #29, version
// 15.0), in UTF-8 read a byte at a time. A flag (two regional indicators),
// a letter with its combining marks, emoji joined by a zero-width joiner,
// an emoji with its skin tone or variation selector, a Hangul syllable
// written in jamo, and CR LF each stay one cluster.
//
// It allocates nothing and calls nothing, so that the error output's keeper
// may use it in a process forked from a program with threads. Its state is
// a few bytes however long the text: the rules look back over any number of
// regional indicators and of marks between an emoji and a joiner, counting
// them rather than keeping them. Bytes that are no UTF-8 (text in an 8-bit
// code page) are each a cluster of their own, so text of that kind may be
// cut anywhere, as before.
#pragma once

#include <cstdint>

namespace script {

enum class GraphemeKind : std::uint8_t {
    Other,
    CR,
    LF,
    Control,
    Extend,
    Zwj,
    RegionalIndicator,
    Prepend,
    SpacingMark,
    HangulL,
    HangulV,
    HangulT,
    HangulLV,
    HangulLVT,
    Pictographic, // Extended_Pictographic, which has no break kind of its own
};

GraphemeKind graphemeKindOf(char32_t c);

class GraphemeBreaks {
public:
    // Takes the text's next byte, and tells how many cluster boundaries it
    // made known (0, 1, or 2 when it ends a sequence that is no UTF-8 and
    // begins a character): boundary(0) and boundary(1), in bytes from the
    // text's start, in order. A boundary lies before a character, and is
    // known once the character is complete. The text's start is a boundary
    // that is never told.
    int feed(unsigned char byte) noexcept;
    std::uint64_t boundary(int i) const noexcept { return m_found[i]; }
    // Bytes taken so far.
    std::uint64_t position() const noexcept { return m_position; }

private:
    void take(GraphemeKind kind, std::uint64_t start) noexcept;

    std::uint64_t m_position = 0;
    std::uint64_t m_found[2] = {};
    int m_told = 0;
    // The character being read: where it began, what it holds so far, how
    // many bytes it still lacks.
    std::uint64_t m_start = 0;
    char32_t m_code = 0;
    int m_missing = 0;
    bool m_begun = false; // a character has been read before this one
    GraphemeKind m_previous = GraphemeKind::Control;
    bool m_oddIndicators = false; // an odd run of regional indicators ends here
    bool m_afterPictographic = false; // an emoji, then marks only, ends here
    bool m_joinsPictographic = false; // ... and then a zero-width joiner
};

} // namespace script
