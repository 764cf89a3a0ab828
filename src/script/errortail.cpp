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
        const std::size_t rest = length - taken;
        const std::size_t kept = std::min(rest, kKeptLineEnd);
        m_lineLength += rest - kept;
        for (std::size_t i = rest - kept; i < rest; ++i)
            m_tail[std::size_t((m_lineLength++ - kKeptLineEnd) % kKeptLineEnd)] = bytes[taken + i];
        if (!lineBreak)
            return;
        endLine();
        bytes += length + 1;
        size -= length + 1;
    }
}

// How many bytes of the line being written are kept at its end, after its head.
std::size_t ErrorTail::lineEndLength() const noexcept
{
    if (m_lineLength <= kKeptLineEnd)
        return 0;
    const std::uint64_t beyond = m_lineLength - kKeptLineEnd;
    return std::size_t(beyond < kKeptLineEnd ? beyond : kKeptLineEnd);
}

void ErrorTail::endLine() noexcept
{
    const std::size_t head = std::size_t(m_lineLength < kKeptLineEnd ? m_lineLength : kKeptLineEnd);
    const std::size_t end = lineEndLength();
    while (kErrorTailSize - m_size < head + end + 1)
        dropOldestLine();
    store(m_head.data(), head);
    if (m_lineLength > 2 * kKeptLineEnd) {
        if (m_omissionCount == kMaxOmissions) {
            m_firstOmission = (m_firstOmission + 1) % kMaxOmissions;
            --m_omissionCount;
        }
        m_omissions[(m_firstOmission + m_omissionCount++) % kMaxOmissions] = m_stored;
    }
    // The last bytes of the line, oldest first: the ring's next place is
    // the oldest once it has gone round.
    const std::uint64_t beyond = m_lineLength - head;
    const std::size_t first = beyond > kKeptLineEnd ? std::size_t(beyond % kKeptLineEnd) : 0;
    store(m_tail.data() + first, std::min(end, kKeptLineEnd - first));
    if (first + end > kKeptLineEnd)
        store(m_tail.data(), first + end - kKeptLineEnd);
    store("\n", 1);
    m_lineLength = 0;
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
    const std::size_t head = std::size_t(m_lineLength < kKeptLineEnd ? m_lineLength : kKeptLineEnd);
    const std::size_t lineLength = head + lineEndLength();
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
    for (std::size_t i = 0; i < head; ++i)
        text[layout.size++] = m_head[i];
    if (m_lineLength > 2 * kKeptLineEnd && layout.omissions < kMaxOmissions)
        omissions[layout.omissions++] = std::uint32_t(layout.size);
    const std::uint64_t beyond = m_lineLength - head;
    const std::size_t first = beyond > kKeptLineEnd ? std::size_t(beyond % kKeptLineEnd) : 0;
    for (std::size_t i = 0; i < lineEndLength(); ++i)
        text[layout.size++] = m_tail[(first + i) % kKeptLineEnd];
    return layout;
}

} // namespace script
