#include "errortail.h"

#include <algorithm>
#include <cstring>

namespace script {

static_assert(kErrorTailSize >= 2 * kKeptLineEnd + 1, "a whole kept line must fit the room");

void ErrorTail::append(const char *bytes, std::size_t size) noexcept
{
    while (size > 0) {
        const char *lineBreak = static_cast<const char *>(std::memchr(bytes, '\n', size));
        const std::size_t length = lineBreak ? std::size_t(lineBreak - bytes) : size;
        // Its first bytes while the head has room, then only the last ones.
        std::size_t taken = 0;
        if (m_lineLength < kKeptLineEnd) {
            taken = std::min(length, kKeptLineEnd - std::size_t(m_lineLength));
            std::memcpy(m_head.data() + m_lineLength, bytes, taken);
            m_lineLength += taken;
        }
        for (std::size_t i = taken; i < length; ++i) {
            // The byte that leaves the last kKeptLineEnd is read for the
            // clusters: the head's, or the one whose place this takes.
            const std::uint64_t leaving = m_lineLength - kKeptLineEnd;
            const int found = m_passed.feed(lineByte(leaving));
            for (int k = 0; k < found; ++k) {
                if (m_passed.boundary(k) <= kKeptLineEnd)
                    m_headBoundary = std::size_t(m_passed.boundary(k));
            }
            m_tail[std::size_t(m_lineLength++ % kKeptLineEnd)] = bytes[i];
        }
        if (!lineBreak)
            return;
        endLine();
        bytes += length + 1;
        size -= length + 1;
    }
}

unsigned char ErrorTail::lineByte(std::uint64_t at) const noexcept
{
    return static_cast<unsigned char>(at < kKeptLineEnd ? m_head[std::size_t(at)]
                                                         : m_tail[std::size_t(at % kKeptLineEnd)]);
}

// How many bytes of the line being written are kept at its end, after its head.
std::size_t ErrorTail::lineEndLength() const noexcept
{
    if (m_lineLength <= kKeptLineEnd)
        return 0;
    const std::uint64_t beyond = m_lineLength - kKeptLineEnd;
    return std::size_t(beyond < kKeptLineEnd ? beyond : kKeptLineEnd);
}

ErrorTail::Ends ErrorTail::lineEnds() const noexcept
{
    const std::size_t head = std::size_t(m_lineLength < kKeptLineEnd ? m_lineLength : kKeptLineEnd);
    if (m_lineLength <= 2 * kKeptLineEnd)
        return {head, head};
    // The clusters of the bytes kept at the end, read on from where the
    // line's reading has come, up to the first boundary among them: the
    // line's end is one, as its text ends there. Until then, the boundary
    // just after the head may still come to be known.
    GraphemeBreaks reading = m_passed;
    Ends ends{m_headBoundary, m_lineLength};
    const std::uint64_t first = m_lineLength - kKeptLineEnd;
    for (std::uint64_t at = first; at < m_lineLength; ++at) {
        const int found = reading.feed(lineByte(at));
        for (int k = 0; k < found; ++k) {
            const std::uint64_t boundary = reading.boundary(k);
            if (boundary <= kKeptLineEnd)
                ends.headEnd = std::size_t(boundary);
            if (boundary >= first)
                return {ends.headEnd, boundary};
        }
    }
    return ends;
}

void ErrorTail::storeLineBytes(std::uint64_t from, std::uint64_t to) noexcept
{
    while (from < to) {
        const std::size_t at = std::size_t(from % kKeptLineEnd);
        const std::size_t span = std::size_t(std::min<std::uint64_t>(to - from, kKeptLineEnd - at));
        store(m_tail.data() + at, span);
        from += span;
    }
}

void ErrorTail::endLine() noexcept
{
    const Ends ends = lineEnds();
    const std::size_t end = std::size_t(m_lineLength - ends.endStart);
    while (kErrorTailSize - m_size < ends.headEnd + end + 1)
        dropOldestLine();
    store(m_head.data(), ends.headEnd);
    if (m_lineLength > 2 * kKeptLineEnd) {
        if (m_omissionCount == kMaxOmissions) {
            m_firstOmission = (m_firstOmission + 1) % kMaxOmissions;
            --m_omissionCount;
        }
        m_omissions[(m_firstOmission + m_omissionCount++) % kMaxOmissions] = m_stored;
    }
    storeLineBytes(ends.endStart, m_lineLength);
    store("\n", 1);
    m_lineLength = 0;
    m_passed = GraphemeBreaks();
    m_headBoundary = 0;
}

void ErrorTail::store(const char *bytes, std::size_t size) noexcept
{
    const std::size_t at = (m_start + m_size) % kErrorTailSize;
    const std::size_t before = std::min(size, kErrorTailSize - at);
    std::memcpy(m_ring.data() + at, bytes, before);
    std::memcpy(m_ring.data(), bytes + before, size - before);
    m_size += size;
    m_stored += size;
}

void ErrorTail::dropOldestLine() noexcept
{
    while (m_size > 0) {
        // Up to the line break, or the ring's end, whichever comes first.
        const std::size_t span = std::min(m_size, kErrorTailSize - m_start);
        const void *lineBreak = std::memchr(m_ring.data() + m_start, '\n', span);
        const std::size_t dropped =
            lineBreak ? std::size_t(static_cast<const char *>(lineBreak) - (m_ring.data() + m_start)) + 1 : span;
        m_start = (m_start + dropped) % kErrorTailSize;
        m_size -= dropped;
        m_dropped += dropped;
        if (lineBreak)
            break;
    }
    while (m_omissionCount > 0 && m_omissions[m_firstOmission] < m_dropped) {
        m_firstOmission = (m_firstOmission + 1) % kMaxOmissions;
        --m_omissionCount;
    }
}

ErrorTail::Layout ErrorTail::copyTo(char (&text)[kErrorTailSize],
                                    std::uint32_t (&omissions)[kMaxOmissions]) const noexcept
{
    const Ends ends = lineEnds();
    const std::size_t lineLength = ends.headEnd + std::size_t(m_lineLength - ends.endStart);
    // The oldest complete lines that leave no room for the line being written.
    std::size_t skipped = 0;
    while (m_size - skipped + lineLength > kErrorTailSize) {
        while (skipped < m_size && m_ring[(m_start + skipped++) % kErrorTailSize] != '\n') {
        }
    }
    Layout layout;
    for (std::size_t i = skipped; i < m_size; ++i)
        text[layout.size++] = m_ring[(m_start + i) % kErrorTailSize];
    const std::uint64_t firstCopied = m_dropped + skipped;
    for (std::size_t i = 0; i < m_omissionCount; ++i) {
        const std::uint64_t at = m_omissions[(m_firstOmission + i) % kMaxOmissions];
        if (at >= firstCopied && layout.omissions < kMaxOmissions)
            omissions[layout.omissions++] = std::uint32_t(at - firstCopied);
    }
    for (std::size_t i = 0; i < ends.headEnd; ++i)
        text[layout.size++] = m_head[i];
    if (m_lineLength > 2 * kKeptLineEnd && layout.omissions < kMaxOmissions)
        omissions[layout.omissions++] = std::uint32_t(layout.size);
    for (std::uint64_t at = ends.endStart; at < m_lineLength; ++at)
        text[layout.size++] = char(lineByte(at));
    return layout;
}

} // namespace script
