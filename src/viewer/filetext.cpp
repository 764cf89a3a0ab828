#include "filetext.h"

#include "memoblocks.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace filetext {
namespace {

// A line of Breaks::lines: the hash of its text in the upper 30 bits, its
// break in the lower two.
constexpr std::uint32_t kBreakBits = 3;
constexpr std::uint32_t kNoBreak = 3; // the last line's

std::uint32_t hashPart(std::uint32_t line) { return line & ~kBreakBits; }
std::uint32_t breakPart(std::uint32_t line) { return line & kBreakBits; }

// FNV-1a over the UTF-16 units of a line, folded to the bits a line keeps.
// Two lines of the same hash only ever lead a save to give a line the break
// of a line it read in its place: no byte of the text depends on it.
constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ULL;

void hashUnits(std::uint64_t &hash, QStringView text)
{
    for (const QChar unit : text) {
        hash ^= unit.unicode();
        hash *= 0x100000001b3ULL;
    }
}

std::uint32_t lineHash(std::uint64_t hash) { return std::uint32_t(hash ^ (hash >> 32)) & ~kBreakBits; }

using Counts = std::array<std::uint64_t, 3>;

// The break most lines end in: on a tie the platform's, then CR LF, LF and
// CR in that order; nothing when there is none.
std::optional<Break> dominantOf(const Counts &counts)
{
    std::optional<Break> best;
    for (const Break kind : {platformBreak(), Break::CrLf, Break::Lf, Break::Cr}) {
        if (counts[std::size_t(kind)] > (best ? counts[std::size_t(*best)] : 0))
            best = kind;
    }
    return best;
}

std::size_t kindsIn(const Counts &counts)
{
    return std::size_t(std::count_if(counts.begin(), counts.end(), [](std::uint64_t n) { return n > 0; }));
}

// Each line of text with its hash and the break after it.
std::vector<std::uint32_t> linesOf(QStringView text)
{
    std::vector<std::uint32_t> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit != u'\n' && unit != u'\r')
            continue;
        std::uint64_t hash = kHashStart;
        hashUnits(hash, text.sliced(start, i - start));
        Break kind = Break::Lf;
        if (unit == u'\r') {
            const bool crlf = i + 1 < text.size() && text[i + 1] == u'\n';
            kind = crlf ? Break::CrLf : Break::Cr;
            i += crlf ? 1 : 0;
        }
        lines.push_back(lineHash(hash) | std::uint32_t(kind));
        start = i + 1;
    }
    std::uint64_t hash = kHashStart;
    hashUnits(hash, text.sliced(start));
    lines.push_back(lineHash(hash) | kNoBreak);
    return lines;
}

// What the text's line breaks are, each made one "\n" in place.
Breaks takeBreaks(QString &text)
{
    Counts counts{};
    const qsizetype firstCr = text.indexOf(u'\r');
    if (firstCr < 0) {
        counts[std::size_t(Break::Lf)] = std::uint64_t(text.count(u'\n'));
    } else {
        const QChar *data = text.constData();
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size; ++i) {
            if (data[i] == u'\n') {
                ++counts[std::size_t(Break::Lf)];
            } else if (data[i] == u'\r') {
                const bool crlf = i + 1 < size && data[i + 1] == u'\n';
                ++counts[std::size_t(crlf ? Break::CrLf : Break::Cr)];
                i += crlf ? 1 : 0;
            }
        }
    }
    Breaks breaks;
    breaks.dominant = dominantOf(counts);
    if (kindsIn(counts) > 1)
        breaks.lines = std::make_shared<const std::vector<std::uint32_t>>(linesOf(text));
    if (firstCr >= 0)
        memotext::unifyLineBreaks(text);
    return breaks;
}

// How far ahead a save looks for a line it read, past lines the user typed
// or removed, before it takes the lines where it stands for changed ones.
constexpr std::size_t kLookAhead = 32;

// Gives each line to be saved (its hash in saved) a break: a line that is
// one read (in read), in the order read, keeps the break it had; any other
// takes newLines. The lines read are found as an editor's changes leave
// them: the same lines at the end, and before them, runs of typed, changed
// or removed lines no longer than kLookAhead between the lines left alone.
void chooseBreaks(std::vector<std::uint32_t> &saved, const std::vector<std::uint32_t> &read, Break newLines)
{
    const std::size_t m = saved.size();
    const std::size_t n = read.size();
    for (std::uint32_t &line : saved)
        line = hashPart(line) | std::uint32_t(newLines);
    const auto same = [&](std::size_t i, std::size_t j) { return hashPart(saved[i]) == hashPart(read[j]); };
    const auto keep = [&](std::size_t i, std::size_t j) {
        // The last line read had no break, which another line needs.
        if (breakPart(read[j]) != kNoBreak)
            saved[i] = hashPart(saved[i]) | breakPart(read[j]);
    };

    std::size_t suffix = 0;
    while (suffix < m && suffix < n && same(m - 1 - suffix, n - 1 - suffix))
        ++suffix;
    const std::size_t savedEnd = m - suffix;
    const std::size_t readEnd = n - suffix;
    std::size_t i = 0;
    std::size_t j = 0;
    // Pairs of lines i + a and j + b with a + b up to this are known to
    // differ, after a look that found nothing.
    std::size_t known = 0;
    bool anyKnown = false;
    while (i < savedEnd && j < readEnd) {
        if (!anyKnown && same(i, j)) {
            keep(i++, j++);
            continue;
        }
        // The nearest pair that is the same line: with the lines in their
        // order, the first of those both ways, and whatever lies before it
        // was typed, changed or removed.
        bool found = false;
        for (std::size_t distance = anyKnown ? known + 1 : 1; distance <= kLookAhead && !found; ++distance) {
            for (std::size_t a = 0; a <= distance; ++a) {
                const std::size_t b = distance - a;
                if (i + a < savedEnd && j + b < readEnd && same(i + a, j + b)) {
                    i += a;
                    j += b;
                    found = true;
                    break;
                }
            }
        }
        if (found) {
            anyKnown = false;
            continue;
        }
        // Taken for a changed line. One step on, every pair but the two
        // farthest rows was looked at already.
        ++i;
        ++j;
        known = kLookAhead - 2;
        anyKnown = true;
    }
    for (std::size_t k = 0; k < suffix; ++k)
        keep(savedEnd + k, readEnd + k);
    if (m > 0)
        saved[m - 1] = hashPart(saved[m - 1]) | kNoBreak;
}

QStringView breakText(Break kind)
{
    switch (kind) {
    case Break::CrLf:
        return u"\r\n";
    case Break::Cr:
        return u"\r";
    case Break::Lf:
        break;
    }
    return u"\n";
}

// The parts the bytes are held in: large enough to be written in few
// calls, small enough that the last one's unused room costs nothing.
constexpr std::size_t kPartSize = 1 << 20;

// How many units a text is given to the encoder at a time.
constexpr qsizetype kTextPart = 1 << 20;

} // namespace

Break platformBreak() { return files::kLineBreak == "\r\n" ? Break::CrLf : Break::Lf; }

Text fromFile(std::string bytes)
{
    Text loaded;
    files::Decoded decoded = files::decode(bytes);
    loaded.form.encoding = decoded.encoding;
    loaded.form.byteOrderMark = decoded.byteOrderMark;
    loaded.form.asBytes = decoded.asBytes;
    // Plain ASCII tells no encoding; the same bytes read as UTF-16 or UTF-32
    // (NUL bytes between letters) do.
    loaded.form.settled = decoded.byteOrderMark || decoded.asBytes || !files::isAscii(bytes) ||
                          decoded.encoding != files::Encoding::Utf8;
    bytes = std::string();
    // A byte-order mark after the file's own is a character of the text
    // (QString::fromUtf8 would drop it).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    loaded.text = utf8(QByteArrayView(decoded.utf8.data(), qsizetype(decoded.utf8.size())));
    decoded.utf8 = std::string();
    if (!loaded.form.asBytes)
        loaded.form.breaks = takeBreaks(loaded.text);
    return loaded;
}

Encoder::Encoder(const FileForm &form)
    : m_form(form), m_pass(form.breaks.lines && !form.asBytes ? Pass::Lines : Pass::Bytes),
      m_lineHash(kHashStart)
{
    if (m_pass == Pass::Bytes && m_form.byteOrderMark) {
        const std::string_view mark = files::byteOrderMark(m_form.encoding);
        appendBytes(mark.data(), mark.size());
    }
}

void Encoder::add(QStringView part)
{
    if (done())
        return;
    QString joined;
    if (!m_carry.isEmpty()) {
        joined = std::exchange(m_carry, {});
        joined.append(part);
        part = joined;
    }
    if (!part.isEmpty() && part.back().isHighSurrogate()) {
        m_carry = part.back();
        part.chop(1);
    }
    if (m_pass == Pass::Lines)
        addLines(part);
    else
        addBytes(part);
}

void Encoder::end()
{
    if (done())
        return;
    if (!m_carry.isEmpty()) {
        const QString last = std::exchange(m_carry, {});
        if (m_pass == Pass::Lines)
            addLines(last);
        else
            addBytes(last);
    }
    if (m_pass == Pass::Bytes) {
        m_pass = Pass::Done;
        return;
    }
    // Every line counted: the breaks are chosen, and the bytes made next.
    m_lines.push_back(lineHash(std::exchange(m_lineHash, kHashStart)));
    chooseBreaks(m_lines, *m_form.breaks.lines, m_form.breaks.forNewLines());
    m_pass = Pass::Bytes;
    if (m_form.byteOrderMark) {
        const std::string_view mark = files::byteOrderMark(m_form.encoding);
        appendBytes(mark.data(), mark.size());
    }
}

void Encoder::addLines(QStringView part)
{
    qsizetype start = 0;
    for (qsizetype end = part.indexOf(u'\n'); end >= 0; end = part.indexOf(u'\n', start)) {
        hashUnits(m_lineHash, part.sliced(start, end - start));
        m_lines.push_back(lineHash(std::exchange(m_lineHash, kHashStart)));
        start = end + 1;
    }
    hashUnits(m_lineHash, part.sliced(start));
}

Break Encoder::breakOfLine(std::size_t line) const
{
    if (line < m_lines.size() && breakPart(m_lines[line]) != kNoBreak)
        return Break(breakPart(m_lines[line]));
    return m_form.breaks.forNewLines();
}

void Encoder::addBytes(QStringView part)
{
    // Bytes as they are, or lines that all end in LF: the text as it is.
    if (m_form.asBytes || (!m_form.breaks.lines && m_form.breaks.forNewLines() == Break::Lf)) {
        m_breaksWritten += std::uint64_t(part.count(u'\n'));
        append(part);
        return;
    }
    QString staged;
    staged.reserve(part.size() + part.size() / 16 + 16);
    qsizetype start = 0;
    for (qsizetype end = part.indexOf(u'\n'); end >= 0; end = part.indexOf(u'\n', start)) {
        staged.append(part.sliced(start, end - start));
        staged.append(breakText(breakOfLine(m_line++)));
        ++m_breaksWritten;
        start = end + 1;
    }
    staged.append(part.sliced(start));
    append(staged);
}

void Encoder::append(QStringView text)
{
    if (text.isEmpty())
        return;
    switch (m_form.encoding) {
    case files::Encoding::Utf8: {
        const QByteArray bytes = text.toUtf8();
        appendBytes(bytes.constData(), std::size_t(bytes.size()));
        return;
    }
    case files::Encoding::Utf16LE:
    case files::Encoding::Utf16BE: {
        const bool little = m_form.encoding == files::Encoding::Utf16LE;
        std::string bytes(std::size_t(text.size()) * 2, '\0');
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t unit = text[i].unicode();
            bytes[std::size_t(2 * i + (little ? 0 : 1))] = char(unit & 0xFF);
            bytes[std::size_t(2 * i + (little ? 1 : 0))] = char(unit >> 8);
        }
        appendBytes(bytes.data(), bytes.size());
        return;
    }
    case files::Encoding::Utf32LE:
    case files::Encoding::Utf32BE: {
        const bool little = m_form.encoding == files::Encoding::Utf32LE;
        std::string bytes;
        bytes.reserve(std::size_t(text.size()) * 4);
        for (const char32_t c : text.toUcs4()) {
            for (int k = 0; k < 4; ++k)
                bytes += char((c >> (8 * (little ? k : 3 - k))) & 0xFF);
        }
        appendBytes(bytes.data(), bytes.size());
        return;
    }
    default:
        break;
    }
    const QByteArray utf8 = text.toUtf8();
    const std::string_view view(utf8.constData(), std::size_t(utf8.size()));
    if (m_fits && !files::fits(view, m_form.encoding))
        m_fits = false;
    const std::string bytes = files::encode(view, m_form.encoding);
    appendBytes(bytes.data(), bytes.size());
}

void Encoder::appendBytes(const char *data, std::size_t size)
{
    while (size > 0) {
        if (m_bytes.empty() || m_bytes.back().size() >= kPartSize) {
            m_bytes.emplace_back();
            m_bytes.back().reserve(std::min(kPartSize, std::max(size, std::size_t(4096))));
        }
        std::string &last = m_bytes.back();
        if (last.capacity() < kPartSize && last.size() + size > last.capacity())
            last.reserve(kPartSize);
        const std::size_t taken = std::min(size, kPartSize - last.size());
        last.append(data, taken);
        data += taken;
        size -= taken;
    }
}

files::Parts Encoder::takeBytes() { return std::move(m_bytes); }

FileForm Encoder::writtenForm() const
{
    FileForm form = m_form;
    if (form.asBytes)
        return form;
    if (!form.breaks.lines) {
        if (!form.breaks.dominant && m_breaksWritten > 0)
            form.breaks.dominant = platformBreak();
        return form;
    }
    Counts counts{};
    for (const std::uint32_t line : m_lines) {
        if (breakPart(line) != kNoBreak)
            ++counts[breakPart(line)];
    }
    // The breaks kept, with those given to lines typed, may all be one kind
    // now.
    form.breaks.dominant = dominantOf(counts).value_or(form.breaks.forNewLines());
    form.breaks.lines.reset();
    if (kindsIn(counts) > 1)
        form.breaks.lines = std::make_shared<const std::vector<std::uint32_t>>(m_lines);
    return form;
}

std::string toFile(const QString &text, const FileForm &form)
{
    Encoder encoder(form);
    while (!encoder.done()) {
        for (qsizetype at = 0; at < text.size(); at += kTextPart)
            encoder.add(QStringView(text).sliced(at, std::min(kTextPart, text.size() - at)));
        encoder.end();
    }
    std::string bytes;
    const files::Parts parts = encoder.takeBytes();
    std::size_t size = 0;
    for (const std::string &part : parts)
        size += part.size();
    bytes.reserve(size);
    for (const std::string &part : parts)
        bytes += part;
    return bytes;
}

bool fits(const QString &text, files::Encoding encoding)
{
    if (files::isUnicode(encoding))
        return true;
    const QByteArray utf8 = text.toUtf8();
    return files::fits(std::string_view(utf8.constData(), std::size_t(utf8.size())), encoding);
}

} // namespace filetext
