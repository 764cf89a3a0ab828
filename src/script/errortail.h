// The last lines of a listing's error output, kept in a fixed room however
// much the script prints.
//
// A line is never cut at its start, where Perl says what went wrong: a line
// longer than 2 * kKeptLineEnd bytes keeps its first and its last
// kKeptLineEnd bytes, and where its middle was left out is told beside the
// text. Each end is cut between whole characters as the user sees them
// (grapheme clusters, graphemes.h), so it may keep a little less: a flag,
// a letter with its accents or joined emoji are kept whole or not at all.
// To make room for new lines the oldest are dropped, whole.
//
// It allocates nothing and calls nothing: on Linux it runs in a process
// forked from a program with threads, where only async-signal-safe calls
// may run.
#pragma once

#include "graphemes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace script {

// How much of a listing's error output is kept: its last lines, up to this
// many bytes, however much it prints.
inline constexpr std::size_t kErrorTailSize = 16 * 1024;

// How much of each end of a long line is kept.
inline constexpr std::size_t kKeptLineEnd = 2 * 1024;

// How many lines of the kept text can have lost their middle: each such
// line keeps both its ends whole.
inline constexpr std::size_t kMaxOmissions = kErrorTailSize / (2 * kKeptLineEnd) + 1;

class ErrorTail {
public:
    void append(const char *bytes, std::size_t size) noexcept;

    // What is kept, laid out: the text, and the offsets in it where a
    // line's middle was left out, in order. A last line without a line
    // break is there as far as it has come.
    struct Layout {
        std::size_t size = 0;      // bytes of text, at most kErrorTailSize
        std::size_t omissions = 0; // offsets, at most kMaxOmissions
    };
    Layout copyTo(char (&text)[kErrorTailSize], std::uint32_t (&omissions)[kMaxOmissions]) const noexcept;

private:
    void endLine() noexcept;
    void store(const char *bytes, std::size_t size) noexcept;
    void dropOldestLine() noexcept;
    std::size_t lineEndLength() const noexcept;
    // Where the kept ends of the line being written lie: its head is
    // [0, headEnd), its end [endStart, the line's length), each cut between
    // clusters when the line loses its middle.
    struct Ends {
        std::size_t headEnd;
        std::uint64_t endStart;
    };
    Ends lineEnds() const noexcept;
    unsigned char lineByte(std::uint64_t at) const noexcept;
    void storeLineBytes(std::uint64_t from, std::uint64_t to) noexcept;

    // Complete lines, each ending in a line break, as a ring.
    std::array<char, kErrorTailSize> m_ring{};
    std::size_t m_start = 0; // where the oldest kept byte lies in the ring
    std::size_t m_size = 0;
    // Bytes put into the ring and dropped from it since the start: the
    // omissions are told by these positions, which never move.
    std::uint64_t m_stored = 0;
    std::uint64_t m_dropped = 0;
    std::array<std::uint64_t, kMaxOmissions> m_omissions{}; // a ring too
    std::size_t m_firstOmission = 0;
    std::size_t m_omissionCount = 0;

    // The line being written: its first bytes, and its last ones as a ring.
    std::array<char, kKeptLineEnd> m_head{};
    std::array<char, kKeptLineEnd> m_tail{};
    std::uint64_t m_lineLength = 0;
    // The line's clusters as far as its bytes have left the last
    // kKeptLineEnd, and the last boundary among its first kKeptLineEnd bytes.
    GraphemeBreaks m_passed;
    std::size_t m_headBoundary = 0;
};

} // namespace script
