// The text of a failed listing's note, without a window: which lines of the
// error output are kept and how a long one is cut, how its bytes are read,
// what is made safe to read, and Perl's failures said in Portuguese.
#include "errortail.h"
#include "failuretext.h"

#include "graphemes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include <random>
#include <string>
#include <vector>

namespace {

using script::ErrorTail;
using script::kErrorTailSize;
using script::kKeptLineEnd;
using script::kMaxOmissions;
using script::Platform;
using script::TextReading;

std::string repeated(const std::string &text, std::size_t times)
{
    std::string all;
    for (std::size_t i = 0; i < times; ++i)
        all += text;
    return all;
}

// --- The kept lines ------------------------------------------------------------

struct Kept {
    // The kept lines end to end, line breaks included, with nothing marking the place where the
    // middle of a long line was dropped.
    std::string text;
    // Byte offsets into text, in rising order. Each one is the point where the start of a
    // shortened line meets its end.
    std::vector<std::size_t> omissions;
    bool operator==(const Kept &other) const { return text == other.text && omissions == other.omissions; }
};

// GoogleTest calls this when a comparison fails. It gives sizes and offsets instead of the text,
// which can be as long as the whole tail.
std::ostream &operator<<(std::ostream &out, const Kept &kept)
{
    out << kept.text.size() << " bytes, omissions at";
    for (const std::size_t at : kept.omissions)
        out << ' ' << at;
    return out;
}

// Turns what copyTo writes into plain values that can be compared. The returned layout says how
// much of each array was filled, and nothing beyond that is read.
Kept keptBy(const ErrorTail &tail)
{
    // Static, so the buffer takes no room on the stack. Each call overwrites it, which is why the
    // result is copied into a std::string before returning, and why two threads could not call
    // this at once.
    static char text[kErrorTailSize];
    std::uint32_t omissions[kMaxOmissions];
    const ErrorTail::Layout layout = tail.copyTo(text, omissions);
    return {std::string(text, layout.size), std::vector<std::size_t>(omissions, omissions + layout.omissions)};
}

// What the tail should keep of everything written so far, worked out the
// plain way: every line with its middle cut out when it is long, then as
// many of the last lines as fit whole, the last one as far as it has come.
// Where the first line kept begins in what was written goes in *firstKept.
Kept modelOf(const std::string &written, std::size_t *firstKept = nullptr)
{
    struct Line {
        // Where the line begins in what was written, before any shortening. It is what *firstKept
        // reports.
        std::size_t start;
        std::string text;
        bool cut;
    };
    std::vector<Line> lines;
    std::size_t start = 0;
    // Splits at every '\n' and stops at the piece after the last one, so there is at least one
    // line. Text ending in a line break leaves an empty last line: "um\n" gives "um\n" and "",
    // while "um\ndois" gives "um\n" and "dois".
    for (;;) {
        const std::size_t end = written.find('\n', start);
        std::string line = written.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The line break is not counted, so a line of exactly 2 * kKeptLineEnd bytes stays whole
        // and one byte more makes it lose its middle. The cut that follows counts bytes, not
        // characters, so the model holds only for text where each byte is a character of its own,
        // such as the ASCII the test below writes.
        const bool cut = line.size() > 2 * kKeptLineEnd;
        if (cut)
            line = line.substr(0, kKeptLineEnd) + line.substr(line.size() - kKeptLineEnd);
        if (end == std::string::npos) {
            lines.push_back({start, line, cut});
            break;
        }
        lines.push_back({start, line + "\n", cut});
        start = end + 1;
    }
    std::size_t first = lines.size();
    std::size_t size = 0;
    // Walks back from the newest line and stops at the first that does not fit whole. An older,
    // shorter line that would still fit is not taken, so the lines kept are always a run without
    // gaps.
    while (first > 0 && size + lines[first - 1].text.size() <= kErrorTailSize)
        size += lines[--first].text.size();
    Kept kept;
    // The offset has to be taken before the line is appended: the text so far is where the line
    // starts, and its cut lies kKeptLineEnd bytes further on.
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (lines[i].cut)
            kept.omissions.push_back(kept.text.size() + kKeptLineEnd);
        kept.text += lines[i].text;
    }
    // With no line kept, everything written so far lies before the kept part, hence
    // written.size().
    if (firstKept)
        *firstKept = first < lines.size() ? lines[first].start : written.size();
    return kept;
}

// Random writes of what scripts print: short lines, lines around the
// length where the middle goes, lines of hundreds of kilobytes, a line break
// alone, in pieces of any size. Each write is checked against the model.
TEST(ErrorTailModel, KeepsWhatThePlainWayKeepsAfterEveryWrite)
{
    // Fixed seeds make a failure repeatable, and the trace names the seed it came from.
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // A number from 0 to most, both included.
        const auto upTo = [&](std::size_t most) { return std::uniform_int_distribution<std::size_t>(0, most)(random); };
        ErrorTail tail;
        std::string written;
        for (int step = 0; step < 300; ++step) {
            std::string piece;
            // Values 4 and 5 both reach the default, so about a third of the pieces are mixed
            // text. Pieces without a final line break leave the line open, and the next piece
            // continues it.
            switch (upTo(5)) {
            case 0: piece = std::string(upTo(80), char('a' + upTo(25))) + "\n"; break;
            // From two bytes below the length where a line starts to lose its middle to two bytes
            // above it, when the piece begins a new line.
            case 1: piece = std::string(2 * kKeptLineEnd - 2 + upTo(4), 'x') + "\n"; break;
            // Has no line break, so several in a row build one line far longer than the whole
            // tail.
            case 2: piece = std::string(upTo(300'000), char('A' + upTo(25))); break;
            case 3: piece = "\n"; break;
            default:
                // Each character is a line break one time in ten, otherwise one from ' ' (32) to
                // 'z' (32 + 90 = 122). With no '\r' and nothing beyond ASCII, the model's cut by
                // bytes stays right.
                for (std::size_t i = upTo(5000); i > 0; --i)
                    piece += char(upTo(9) == 0 ? '\n' : ' ' + upTo(90));
            }
            // Written in pieces of random sizes.
            for (std::size_t at = 0; at < piece.size();) {
                // The 1 + keeps the size above zero, so the loop always moves on.
                const std::size_t size = std::min(piece.size() - at, 1 + upTo(9000));
                tail.append(piece.data() + at, size);
                at += size;
            }
            written += piece;
            const Kept kept = keptBy(tail);
            std::size_t firstKept = 0;
            // Compared after every step, not only at the end, so a failure points at the piece
            // that caused it. ASSERT ends the test there, since later steps would only repeat the
            // difference.
            ASSERT_EQ(kept, modelOf(written, &firstKept)) << "after step " << step;
            ASSERT_LE(kept.text.size(), kErrorTailSize);
            // What went before the lines kept can never come back.
            written.erase(0, firstKept);
        }
    }
}

struct TailCase {
    // Also becomes part of the test's name through the lambda at the end of the table, so it must
    // be unique there and hold only letters, digits and underscores.
    const char *name;
    std::string written;
    Kept kept;
};

// Lets GoogleTest describe a parameter by its name. Otherwise it would fall back on dumping the
// object's bytes.
std::ostream &operator<<(std::ostream &out, const TailCase &c) { return out << c.name; }

class ErrorTailCases : public testing::TestWithParam<TailCase> {};

TEST_P(ErrorTailCases, KeepLinesWholeOrBothTheirEnds)
{
    ErrorTail tail;
    tail.append(GetParam().written.data(), GetParam().written.size());
    EXPECT_EQ(keptBy(tail), GetParam().kept);
}

// A message well over 250 bytes that has to come through whole, because the advice on Perl's
// failures reads such lines. It sets a lower bound on kKeptLineEnd: lowering that far enough makes
// this case fail.
const std::string kPerlLine = "Can't locate LWP/Protocol/socks5h.pm in @INC (you may need to install the "
                              "LWP::Protocol::socks5h module) (@INC contains: " +
                              std::string(250, '/') + ") at script.pl line 9.";
// 10 << 20 is 10,485,760 dots, so the line is far longer than the tail and only its two ends can
// remain.
const std::string kHugeLine = "inicio " + std::string(10 << 20, '.') + " fim";

// In OldestLinesGoWhole each line takes 17 bytes, 16 letters and a break, and "fim\n" takes 4, so
// (kErrorTailSize - 4) / 17 of them fit before it. The division rounds down because a line that
// fits only in part is dropped. The case needs more lines written than fit: a tail much larger
// than 17,000 bytes would need more than 1000.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorTailCases,
    testing::Values(
        TailCase{"Nothing", "", {}},
        TailCase{"PerlsLongLineWhole", kPerlLine + "\n", {kPerlLine + "\n", {}}},
        TailCase{"HugeLineKeepsItsStartAndEnd", kHugeLine + "\nERRO FATAL: 403\n",
                 {kHugeLine.substr(0, kKeptLineEnd) + kHugeLine.substr(kHugeLine.size() - kKeptLineEnd) +
                      "\nERRO FATAL: 403\n",
                  {kKeptLineEnd}}},
        TailCase{"LastLineWithoutALineBreak", "um\ndois", {"um\ndois", {}}},
        TailCase{"OldestLinesGoWhole", repeated(std::string(16, 'x') + "\n", 1000) + "fim\n",
                 {repeated(std::string(16, 'x') + "\n", (kErrorTailSize - 4) / 17) + "fim\n", {}}},
        TailCase{"LineOfExactlyBothEndsIsWhole", std::string(2 * kKeptLineEnd, 'z'),
                 {std::string(2 * kKeptLineEnd, 'z'), {}}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Whole characters at the cut ------------------------------------------------

// The clusters that text falls into, as the keeper's reading finds them.
std::vector<std::string> clustersOf(const std::string &text)
{
    // Fed one byte at a time, as text reaching the tail in pieces would be. One byte may settle
    // several boundaries, so feed returns how many, and boundary(k) is an offset from the start of
    // the text; subtracting start gives the cluster's length.
    script::GraphemeBreaks breaks;
    std::vector<std::string> clusters;
    std::size_t start = 0;
    for (const char byte : text) {
        const int found = breaks.feed(static_cast<unsigned char>(byte));
        for (int k = 0; k < found; ++k) {
            clusters.push_back(text.substr(start, std::size_t(breaks.boundary(k)) - start));
            start = std::size_t(breaks.boundary(k));
        }
    }
    // No byte comes after the end to confirm a last boundary, so whatever follows the last one
    // reported is a cluster too. Empty text gives no clusters.
    if (start < text.size())
        clusters.push_back(text.substr(start));
    return clusters;
}

struct ClusterCase {
    const char *name;
    std::string text;
    std::vector<std::string> clusters;
};

std::ostream &operator<<(std::ostream &out, const ClusterCase &c) { return out << c.name; }

class Clusters : public testing::TestWithParam<ClusterCase> {};

TEST_P(Clusters, HoldWhatTheUserSeesAsOneCharacter)
{
    EXPECT_EQ(clustersOf(GetParam().text), GetParam().clusters);
}

// Flag characters pair off from the left: four make two flags, and an odd one stays alone. Bytes
// that are not UTF-8 also have a fixed grouping: \xe7 and \xe3 stand alone, while the unfinished
// \xe2\x82 and the encoded surrogate \xed\xa0\x80 each stay together. Some literals are split, as
// in "\xe3" "b", because a hexadecimal escape takes in every hex digit after it and would swallow
// the b.
INSTANTIATE_TEST_SUITE_P(
    Table, Clusters,
    testing::Values(
        ClusterCase{"Ascii", "ab c", {"a", "b", " ", "c"}},
        ClusterCase{"Flags", "🇧🇷🇵🇹x", {"🇧🇷", "🇵🇹", "x"}},
        ClusterCase{"HalfAFlagLeftOver", "🇧🇷🇵", {"🇧🇷", "🇵"}},
        ClusterCase{"LetterWithCombiningMarks", "e\u0301\u0302o\u0303", {"e\u0301\u0302", "o\u0303"}},
        ClusterCase{"FamilyJoined", "👨\u200D👩\u200D👧!", {"👨\u200D👩\u200D👧", "!"}},
        ClusterCase{"SkinTone", "👍🏽👍", {"👍🏽", "👍"}},
        ClusterCase{"VariationSelector", "❤\uFE0Fa", {"❤\uFE0F", "a"}},
        ClusterCase{"Keycap", "1\uFE0F\u20E32", {"1\uFE0F\u20E3", "2"}},
        ClusterCase{"JoinerAfterNoEmojiJoinsNothing", "a\u200D👧", {"a\u200D", "👧"}},
        ClusterCase{"RainbowFlag", "🏳\uFE0F\u200D🌈", {"🏳\uFE0F\u200D🌈"}},
        ClusterCase{"HangulJamo", "\u1100\u1161\u11A8\uD55C", {"\u1100\u1161\u11A8", "\uD55C"}},
        ClusterCase{"CrLf", "a\r\n\rb", {"a", "\r\n", "\r", "b"}},
        ClusterCase{"EightBitBytesEachOnTheirOwn", "a\xe7\xe3" "b", {"a", "\xe7", "\xe3", "b"}},
        ClusterCase{"UnfinishedSequence", "\xe2\x82" "x\xc3\xa7", {"\xe2\x82", "x", "ç"}},
        ClusterCase{"Surrogate", "\xed\xa0\x80" "a", {"\xed\xa0\x80", "a"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Every case of Unicode's own test of the rules (Debian's unicode-data).
TEST(Clusters, AgreeWithUnicodesOwnTest)
{
    // The path is that of an installed package, so a system without the file skips the test
    // instead of failing it.
    std::ifstream cases("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
    if (!cases)
        GTEST_SKIP() << "no GraphemeBreakTest.txt here (Debian's unicode-data)";
    std::size_t count = 0;
    for (std::string line; std::getline(cases, line);) {
        // Everything from '#' on is a remark. A line that holds nothing else is left blank and
        // passed over.
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        // "÷ 0020 × 0308 ÷": a boundary (÷) or none (×) around each character.
        std::istringstream words(line);
        std::string text;
        // The last element is the cluster being built. The "÷" that opens a line finds it empty
        // and adds nothing, and the one that closes the line leaves an empty element behind, which
        // is removed below. "÷ 0020 × 0308 ÷" thus gives a single cluster, the space with its
        // mark.
        std::vector<std::string> clusters{""};
        for (std::string word; words >> word;) {
            if (word == "÷") {
                if (!clusters.back().empty())
                    clusters.emplace_back();
            } else if (word != "×") {
                const char32_t c = char32_t(std::stoul(word, nullptr, 16));
                std::string utf8;
                // Encodes the code point as UTF-8 by range. U+0308 falls in the two-byte one: 0xC0
                // | 0x0C and 0x80 | 0x08 give CC 88.
                if (c < 0x80) {
                    utf8 += char(c);
                } else if (c < 0x800) {
                    utf8 += char(0xC0 | (c >> 6));
                    utf8 += char(0x80 | (c & 0x3F));
                } else if (c < 0x10000) {
                    utf8 += char(0xE0 | (c >> 12));
                    utf8 += char(0x80 | ((c >> 6) & 0x3F));
                    utf8 += char(0x80 | (c & 0x3F));
                } else {
                    utf8 += char(0xF0 | (c >> 18));
                    utf8 += char(0x80 | ((c >> 12) & 0x3F));
                    utf8 += char(0x80 | ((c >> 6) & 0x3F));
                    utf8 += char(0x80 | (c & 0x3F));
                }
                // A surrogate in the test stands for itself, which UTF-8
                // cannot hold: such cases are left out.
                if (c >= 0xD800 && c <= 0xDFFF) {
                    text.clear();
                    break;
                }
                text += utf8;
                clusters.back() += utf8;
            }
        }
        // Empty after a surrogate, which cleared the text and left the inner loop, so the case is
        // passed over and not counted.
        if (text.empty())
            continue;
        if (clusters.back().empty())
            clusters.pop_back();
        EXPECT_EQ(clustersOf(text), clusters) << line;
        ++count;
    }
    // Without a least number of cases, a file that is empty or in another format would pass with
    // nothing compared.
    EXPECT_GT(count, 500u);
}

// Lines of clusters of every kind, long enough to lose their middle, written
// in pieces of any size: each end kept is as many whole clusters as fit its
// room, never part of one, whatever cluster the cut meets.
TEST(ErrorTailCut, KeepsWholeClustersAtBothEnds)
{
    // The expected boundaries are simply the places where two of these are joined, so no entry may
    // merge with one that follows it. The flag is a full pair for that reason, and none begins
    // with a combining mark, a joiner or a variation selector. A new entry has to keep to this.
    const std::string kinds[] = {"a", "ç", "e\u0301", "a\u0301\u0302\u0303", "🇧🇷", "👨\u200D👩\u200D👧",
                                 "👍🏽", "❤\uFE0F", "1\uFE0F\u20E3", "\uD55C", "\u1100\u1161\u11A8",
                                 "🏳\uFE0F\u200D🌈", "\r", "x\u0308\u0308\u0308\u0308\u0308\u0308\u0308"};
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto upTo = [&](std::size_t most) { return std::uniform_int_distribution<std::size_t>(0, most)(random); };
        ErrorTail tail;
        for (int step = 0; step < 40; ++step) {
            // The line and where its clusters part.
            std::string line;
            std::vector<std::size_t> boundaries{0};
            // About one line in four ends within some 40 bytes of the length where the middle
            // starts to go, so that the two ends nearly touch. The others run up to 9000 bytes
            // past it.
            const std::size_t length = 2 * kKeptLineEnd + upTo(upTo(3) == 0 ? 40 : 9000);
            while (line.size() < length) {
                line += kinds[upTo(std::size(kinds) - 1)];
                boundaries.push_back(line.size());
            }
            // One line in six is checked while still open, with no line break written yet.
            const std::string piece = line + (upTo(5) == 0 ? "" : "\n");
            for (std::size_t at = 0; at < piece.size();) {
                // Half of the writes are of 1 to 8 bytes, which splits clusters, and even single
                // characters, between two calls.
                const std::size_t size = std::min(piece.size() - at, 1 + upTo(upTo(1) ? 7 : 3000));
                tail.append(piece.data() + at, size);
                at += size;
            }
            // upper_bound finds the first boundary past kKeptLineEnd, and the one before it is the
            // last that fits. If the room were 10 bytes and the boundaries 0, 8 and 18, the start
            // kept would be 8 bytes. The 0 put in at the beginning guarantees that there is an
            // element to step back to.
            const std::size_t headEnd = *std::prev(std::upper_bound(boundaries.begin(), boundaries.end(), kKeptLineEnd));
            // The mirror image: the first boundary at or after the point kKeptLineEnd bytes before
            // the end. A cluster that straddles that point is left out whole.
            const std::size_t endStart =
                *std::lower_bound(boundaries.begin(), boundaries.end(), line.size() - kKeptLineEnd);
            const Kept kept = keptBy(tail);
            const std::string expected = line.substr(0, headEnd) + line.substr(endStart);
            ASSERT_FALSE(kept.omissions.empty());
            // Older lines may still stand before this one. The last omission belongs to the line
            // just written and lies headEnd bytes into it, so subtracting gives where the line
            // starts in the kept text.
            const std::size_t lineStart = kept.omissions.back() - headEnd;
            ASSERT_EQ(kept.text.substr(lineStart, expected.size()), expected) << "step " << step;
            // Nothing may follow the line except its own line break.
            ASSERT_EQ(kept.text.size(), lineStart + expected.size() + (piece.back() == '\n' ? 1 : 0));
            // Closes a line that was left open, so the next step starts a new one and its
            // boundaries count from zero.
            if (piece.back() != '\n')
                tail.append("\n", 1);
        }
    }
}

// --- Reading the bytes ---------------------------------------------------------

// The upper halves of the code pages the tests read in, as Windows maps
// them (a byte a code page leaves unassigned as the C1 control of its value).
const std::u32string kCodePage850 =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø×ƒáíóúñÑªº¿®¬½¼¡«»░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐└┴┬├─┼ãÃ╚╔╩╦╠═╬¤ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀ÓßÔÒõÕµþÞÚÛÙýÝ¯´"
    U"\u00AD±‗¾¶§÷¸°¨·¹³²■\u00A0";
// Each table is indexed by the byte less 0x80, so the order of its characters is what matters:
// \x8e is entry 14, "О", the first letter of "Ошибка" in the console case below.
const std::u32string kCodePage866 =
    U"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмноп░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀рстуфхцчшщъыьэюя"
    U"ЁёЄєЇїЎў°∙·√№¤■\u00A0";
const std::u32string kCodePage1251 =
    U"ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏђ‘’“”•–—\x98™љ›њќћџ\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї°±Ііґµ¶·ё№є»јЅѕїАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧ"
    U"ШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя";
// \x90 is among the bytes unassigned here, while code page 850 has "É" in that place.
// ByteTheSystemCodePageLeavesOut relies on this.
const std::u32string kCodePage1252 =
    U"€\x81‚ƒ„…†‡ˆ‰Š‹Œ\x8DŽ\x8F\x90‘’“”•–—˜™š›œ\x9DžŸ\u00A0¡¢£¤¥¦§¨©ª«¬\u00AD®¯°±²³´µ¶·¸¹º»¼½¾¿ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕ"
    U"Ö×ØÙÚÛÜÝÞßàáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ";

TextReading::CodePage codePage(const std::u32string &upperHalf)
{
    // Captures the table by reference, so the string must outlive the returned function. The
    // tables at namespace scope do; a temporary would leave it dangling.
    return [&upperHalf](std::string_view bytes) {
        std::u32string text;
        for (const char byte : bytes) {
            const auto value = static_cast<unsigned char>(byte);
            // at() throws if a table has fewer than 128 entries, so a slip in one of the long
            // literals shows up as an error and not as a wrong character.
            text += value < 0x80 ? char32_t(value) : upperHalf.at(value - 0x80);
        }
        std::string utf8;
        for (const char32_t c : text) {
            // Three bytes are enough here, as no character in the tables lies above U+FFFF. "░",
            // U+2591, becomes E2 96 91.
            if (c < 0x80) {
                utf8 += char(c);
            } else if (c < 0x800) {
                utf8 += char(0xC0 | (c >> 6));
                utf8 += char(0x80 | (c & 0x3F));
            } else {
                utf8 += char(0xE0 | (c >> 12));
                utf8 += char(0x80 | ((c >> 6) & 0x3F));
                utf8 += char(0x80 | (c & 0x3F));
            }
        }
        // Never empty, because every byte has an entry in the tables.
        return std::optional<std::string>(utf8);
    };
}

// Linux; Windows in Portuguese (ANSI 1252, OEM 850); Windows in Russian
// (ANSI 1251, OEM 866).
enum class SystemKind { Linux, Portuguese, Russian };

// The system's code page comes first and the console's second; swapping them would invert what the
// Windows cases expect. On Linux both are empty functions, so reading bytes that are not UTF-8
// there cannot depend on calling them.
TextReading readingOf(SystemKind kind)
{
    switch (kind) {
    case SystemKind::Portuguese: return {codePage(kCodePage1252), codePage(kCodePage850), Platform::Windows};
    case SystemKind::Russian: return {codePage(kCodePage1251), codePage(kCodePage866), Platform::Windows};
    default: return {nullptr, nullptr, Platform::Linux};
    }
}

struct ReadCase {
    const char *name;
    SystemKind system;
    std::string bytes;
    std::string shown;
};

std::ostream &operator<<(std::ostream &out, const ReadCase &c) { return out << c.name; }

class Reading : public testing::TestWithParam<ReadCase> {};

TEST_P(Reading, ShowsTheLineInTheCodePageItWasWrittenIn)
{
    // No omissions are given, so the whole input is read as unbroken text.
    const std::vector<std::string> lines = script::shownLines(GetParam().bytes, {}, readingOf(GetParam().system));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front(), GetParam().shown);
}

// The same byte means different things in the two code pages, and the words around it decide. \xc6
// is "Æ" in 1252 but "ã" in 850, so "conex\xc6o" is read as the console's. \xcf is "П" in 1251 but
// the box-drawing "╧" in 866, so those capitals are read as the system's. Where part of a line is
// valid UTF-8, only the stray byte is read otherwise: \xff gives "ÿ" and the \xc3\xa3 before it
// stays "ã".
INSTANTIATE_TEST_SUITE_P(
    Table, Reading,
    testing::Values(
        ReadCase{"Utf8", SystemKind::Portuguese, "Não há conexão", "Não há conexão"},
        ReadCase{"Windows1252OnLinux", SystemKind::Linux, "N\xe3o h\xe1 conex\xe3o", "Não há conexão"},
        ReadCase{"StrayByteAmongUtf8", SystemKind::Linux, "Conex\xc3\xa3o \xff falhou", "Conexão ÿ falhou"},
        ReadCase{"StrayByteAmongUtf8OnWindows", SystemKind::Portuguese, "Conex\xc3\xa3o \xff falhou",
                 "Conexão ÿ falhou"},
        // What console programs write: the OEM code page.
        ReadCase{"ConsoleProgramInPortuguese", SystemKind::Portuguese, "conex\xc6o n\xc6o", "conexão não"},
        ReadCase{"CommandInterpretersOwnMessage", SystemKind::Portuguese,
                 "'perl' n\xc6o \x82 reconhecido como um comando interno", "'perl' não é reconhecido como um comando interno"},
        ReadCase{"ConsoleCedillaAndTilde", SystemKind::Portuguese, "a\x87\xc6o", "ação"},
        ReadCase{"ProgramInTheSystemCodePage", SystemKind::Portuguese, "N\xe3o h\xe1 conex\xe3o", "Não há conexão"},
        ReadCase{"SystemCodePageQuotesStay", SystemKind::Portuguese, "arquivo \x93lista.txt\x94 vazio",
                 "arquivo “lista.txt” vazio"},
        ReadCase{"ByteTheSystemCodePageLeavesOut", SystemKind::Portuguese, "\x90xito", "Éxito"},
        // Capitals read alike both ways: the system's code page.
        ReadCase{"ReadsAlikeBothWays", SystemKind::Portuguese, "CONEX\xc7O", "CONEXÇO"},
        ReadCase{"ConsoleProgramInRussian", SystemKind::Russian, "\x8e\xe8\xa8\xa1\xaa\xa0: \xad\xa5\xe2 "
                                                                 "\xe1\xae\xa5\xa4\xa8\xad\xa5\xad\xa8\xef",
                 "Ошибка: нет соединения"},
        ReadCase{"ProgramInRussian", SystemKind::Russian, "\xce\xf8\xe8\xe1\xea\xe0: \xed\xe5\xf2 "
                                                          "\xf1\xee\xe5\xe4\xe8\xed\xe5\xed\xe8\xff",
                 "Ошибка: нет соединения"},
        ReadCase{"ConsoleCapitalsInRussian", SystemKind::Russian, "\x8f\x90\x88\x82\x85\x92", "ПРИВЕТ"},
        ReadCase{"CapitalsInRussian", SystemKind::Russian, "\xcf\xd0\xc8\xc2\xc5\xd2", "ПРИВЕТ"}),
    [](const auto &info) { return std::string(info.param.name); });

// This system's own code pages: on Windows a console program's words read
// as written, in Portuguese where the console's code page is 850 or 437,
// in Russian where it is 866; elsewhere no console has a code page of its own.
TEST(ThisSystemsReading, ReadsWhatConsoleProgramsWrite)
{
    const TextReading reading = script::thisSystemsReading();
    if (!reading.console)
        GTEST_SKIP() << "no console code page of its own here";
    // Finds out which system this is by reading one byte: \xcf is "П" in code page 1251 and "Ï" in
    // 1252.
    const bool cyrillic = reading.system("\xcf") == std::optional<std::string>("П");
    // \x87 is "ç" and \xa0 is "á" in both 850 and 437, so one set of bytes serves either console.
    const std::string bytes = cyrillic ? "\x8e\xe8\xa8\xa1\xaa\xa0: \xad\xa5\xe2 \xe1\xae\xa5\xa4\xa8\xad\xa5\xad\xa8\xef\r\n"
                                       : "pre\x87o inv\xa0lido\r\n";
    EXPECT_EQ(script::shownLines(bytes, {}, reading),
              std::vector<std::string>{cyrillic ? "Ошибка: нет соединения" : "preço inválido"});
    // What programs write in the system's own code page stays so.
    const std::string ansi = cyrillic ? "\xce\xf8\xe8\xe1\xea\xe0" : "N\xe3o h\xe1 conex\xe3o";
    EXPECT_EQ(script::shownLines(ansi, {}, reading), std::vector<std::string>{cyrillic ? "Ошибка" : "Não há conexão"});
}

// A long line's two ends are read together, and a character the cut went
// through is left to the "…".
struct PiecesCase {
    const char *name;
    SystemKind system;
    std::string bytes;
    // Byte offsets into bytes, counted from the start of the whole text and not of each line.
    std::vector<std::size_t> omissions;
    std::vector<std::string> shown;
};

std::ostream &operator<<(std::ostream &out, const PiecesCase &c) { return out << c.name; }

class LongLines : public testing::TestWithParam<PiecesCase> {};

TEST_P(LongLines, ShowTheirMissingMiddle)
{
    EXPECT_EQ(script::shownLines(GetParam().bytes, GetParam().omissions, readingOf(GetParam().system)),
              GetParam().shown);
}

// In CutThroughACharacter the cut at 4 parts \xc3 from \xa3, and neither half is shown. In
// EightBitBytesAreNoCutCharacter \xe7 and \xe3 are whole characters of a line that is not UTF-8,
// so both stay as "ç" and "ã". In OnlyTheLineItIsIn offset 5 lies two bytes into the second line,
// which starts at 3, giving "do…is".
INSTANTIATE_TEST_SUITE_P(
    Table, LongLines,
    testing::Values(
        PiecesCase{"Middle", SystemKind::Linux, "inicio fim\nnext", {6}, {"inicio… fim", "next"}},
        PiecesCase{"CutThroughACharacter", SystemKind::Linux, "a\xc3\xa7\xc3" "\xa3o b", {4}, {"aç…o b"}},
        PiecesCase{"EightBitBytesAreNoCutCharacter", SystemKind::Linux, "a\xe7\xe3" "b", {2}, {"aç…ãb"}},
        PiecesCase{"ConsoleCodePageOnBothSides", SystemKind::Portuguese, "conex\xc6o n\xc6o", {7},
                   {"conexão… não"}},
        PiecesCase{"OnlyTheLineItIsIn", SystemKind::Linux, "um\ndois\ntres", {5}, {"um", "do…is", "tres"}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Made safe to read ---------------------------------------------------------

struct SafeCase {
    const char *name;
    std::string written;
    std::vector<std::string> shown;
};

std::ostream &operator<<(std::ostream &out, const SafeCase &c) { return out << c.name; }

class SafeToRead : public testing::TestWithParam<SafeCase> {};

TEST_P(SafeToRead, ShowsWhatIsThereAndNothingElse)
{
    EXPECT_EQ(script::shownLines(GetParam().written, {}, readingOf(SystemKind::Linux)), GetParam().shown);
}

const std::string kAcute = "\xcc\x81"; // U+0301

// Terminal sequences vanish whole, while other controls and invisible characters leave a visible
// sign in their place. The control U+009B is shown by its code and does not start a sequence, so
// the "31m" after it stays as text. ControlCharacters passes its length, 8, because the string
// holds a NUL that would otherwise end it. A lone '\r' parts lines as "\r\n" does; blank lines and
// trailing spaces go, leading spaces stay.
INSTANTIATE_TEST_SUITE_P(
    Table, SafeToRead,
    testing::Values(
        SafeCase{"TerminalColours", "\x1b[33maviso:\x1b[0m lento\n\x1b[1;31mERRO\x1b[m", {"aviso: lento", "ERRO"}},
        SafeCase{"CursorAndClearLine", "\x1b[2K\x1b[1Gbaixando", {"baixando"}},
        SafeCase{"WindowTitle", "\x1b]0;titulo\x07texto \x1b]2;outro\x1b\\fim", {"texto fim"}},
        SafeCase{"OtherEscapes", "a\x1b(Bb\x1b" "7c\x1b", {"abc"}},
        SafeCase{"BidiOverride", "erro \u202eogidoc 0 - sucesso", {"erro [U+202E]ogidoc 0 - sucesso"}},
        SafeCase{"BidiIsolatesAndMarks", "\u2067a\u2069\u200fb\u061c", {"[U+2067]a[U+2069][U+200F]b[U+061C]"}},
        SafeCase{"InvisibleCharacters", "su\u200bces\u00adso\ufeff\u2028x", {"su[U+200B]ces[U+00AD]so[U+FEFF][U+2028]x"}},
        SafeCase{"JoinersStay", "\U0001F468\u200d\U0001F4BB", {"\U0001F468\u200d\U0001F4BB"}},
        SafeCase{"ControlCharacters", std::string("a\0b\x07" "c\x08" "d\x7f", 8), {"a␀b␇c␈d␡"}},
        SafeCase{"Tab", "\tmain::run() called", {"    main::run() called"}},
        SafeCase{"EightBitControls", "a\xc2\x85" "b\xc2\x9b" "31mc", {"a[U+0085]b[U+009B]31mc"}},
        SafeCase{"CombiningMarksBounded", "a" + repeated(kAcute, 600) + "b",
                 {"a" + repeated(kAcute, script::kMostCombiningMarks) + "b"}},
        SafeCase{"CombiningMarksCountedPerCharacter", "e" + kAcute + "e" + repeated(kAcute, 2),
                 {"e" + kAcute + "e" + repeated(kAcute, 2)}},
        SafeCase{"ProgressOverwritten", "10%\r20%\r100%\r\n", {"10%", "20%", "100%"}},
        SafeCase{"WindowsLineBreaksAndBlankLines", "um\r\n\r\n  \r\ndois  \r\n", {"um", "dois"}},
        SafeCase{"IndentationStays", "erro\n   em x\n", {"erro", "   em x"}}),
    [](const auto &info) { return std::string(info.param.name); });

// A separate check of the outcome, which decodes the line itself and shares only
// kMostCombiningMarks with the code under test. When it returns false, why names the kind of
// character that was found.
bool hasOnlySafeCharacters(const std::string &line, std::string &why)
{
    std::u32string text;
    for (std::size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift leaves just the lead byte's own bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. E2 80 AE gives 2, then 0x80, then 0x202E. The loop after it also stops at the
        // end of the line, so a sequence cut short there is not read past.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < line.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
        text += c;
        i += length;
    }
    // Length of the current run of marks from U+0300 to U+036F. Any other character sets it back
    // to zero, and a run of exactly kMostCombiningMarks is still accepted.
    std::size_t marks = 0;
    for (const char32_t c : text) {
        const bool mark = c >= 0x300 && c <= 0x36F;
        marks = mark ? marks + 1 : 0;
        if (marks > script::kMostCombiningMarks)
            why = "a run of marks";
        else if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            why = "a control character";
        else if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
                 c == 0x200B || c == 0xFEFF || c == 0x2028 || c == 0x2029)
            why = "an invisible character";
        else
            continue;
        // Reached only when a branch above has set why. An acceptable character takes the continue
        // in the last branch.
        return false;
    }
    return true;
}

// Whatever bytes a script writes, the lines shown are valid UTF-8 and hold
// nothing that moves, hides or stacks text.
TEST(SafeToReadAnyBytes, NothingUnsafeComesThrough)
{
    // Fragments more than whole characters: drawn at random, they join into terminal sequences,
    // finished or not, into UTF-8 sequences cut short, and into long mixtures of 8-bit bytes.
    const std::string alphabet[] = {"a", " ", "\n", "\r", "\t", "\x1b", "[", "]", "\x07", "\\", "\xe3", "\xc6",
                                    "\xff", "\x80", kAcute, "\u202e", "\u2066", "\u200b", "\ufeff", "\u2028",
                                    "\xc2\x9b", "\xc2\x85", "é", "\xe2\x80", "1", ";", "m", "\0"};
    for (const unsigned seed : {11u, 12u, 13u, 14u}) {
        // The generator runs on through the three systems, so each of them gets different bytes.
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
        for (const SystemKind system : {SystemKind::Linux, SystemKind::Portuguese, SystemKind::Russian}) {
            std::string bytes;
            // NUL has a branch of its own, because a std::string made from the literal "\0" is
            // empty and would add nothing.
            for (int i = 0; i < 20000; ++i)
                bytes += pick(random) == 0 ? std::string(1, '\0') : alphabet[pick(random)];
            std::vector<std::size_t> omissions;
            // Rising offsets that take no account of the content, so a cut may fall inside a
            // character, a terminal sequence or a line break.
            for (std::size_t at = 1000; at < bytes.size(); at += 1777)
                omissions.push_back(at);
            for (const std::string &line : script::shownLines(bytes, omissions, readingOf(system))) {
                std::string why;
                ASSERT_TRUE(hasOnlySafeCharacters(line, why)) << why << " in: " << line;
                ASSERT_EQ(line.find('\n'), std::string::npos);
            }
        }
    }
}

// --- Perl's words --------------------------------------------------------------

struct AdviceCase {
    const char *name;
    // Decides how the advice tells the user to install or update, not which failures are
    // recognised.
    Platform platform;
    std::vector<std::string> lines;
    // One entry for each piece of advice, with line breaks inside it where a command stands on its
    // own line. Empty when none of the lines is a known failure.
    std::vector<std::string> advice;
};

std::ostream &operator<<(std::ostream &out, const AdviceCase &c) { return out << c.name; }

class PerlsFailures : public testing::TestWithParam<AdviceCase> {};

TEST_P(PerlsFailures, AreSaidInPortugueseWithWhatToDo)
{
    EXPECT_EQ(script::perlAdvice(GetParam().lines, GetParam().platform), GetParam().advice);
}

const std::string kMissingSocks =
    "Can't locate LWP/Protocol/socks5h.pm in @INC (you may need to install the LWP::Protocol::socks5h "
    "module) (@INC contains: /etc/perl /usr/local/lib/x86_64-linux-gnu/perl/5.36.0) at script.pl line 9.";
// Names the module in two forms: with "::" for cpan and dnf, and as the path Perl printed for
// apt-file, which searches by file name.
const std::string kSocksOnLinux =
    "O Perl não encontrou o módulo LWP::Protocol::socks5h, de que o script precisa. Instale-o pelo CPAN, num "
    "terminal:\n    cpan LWP::Protocol::socks5h\nou pelo gerenciador de pacotes da distribuição: no Fedora, sudo "
    "dnf install 'perl(LWP::Protocol::socks5h)'; no Debian e no Ubuntu, apt-file search LWP/Protocol/socks5h.pm "
    "mostra o pacote que o traz.";
const std::string kSocksOnWindows = "O Perl não encontrou o módulo LWP::Protocol::socks5h, de que o script precisa. "
                                    "Instale-o pelo CPAN, no Prompt de Comando:\n    cpan LWP::Protocol::socks5h";

// The older wording has no hint with the module's name, so "JSON" has to come from the path
// JSON.pm. A path that does not spell a module name, such as "../../etc/x.pm" or "Foo;rm -rf.pm",
// gives no advice at all, so none of it ends up in a command the user is told to run. The same
// failure on two lines is said once. Versions lose their "v" and the comma after them: "v5.32.1,"
// becomes 5.32.1.
INSTANTIATE_TEST_SUITE_P(
    Table, PerlsFailures,
    testing::Values(
        AdviceCase{"MissingModuleOnLinux", Platform::Linux,
                   {kMissingSocks, "BEGIN failed--compilation aborted at script.pl line 9."}, {kSocksOnLinux}},
        AdviceCase{"MissingModuleOnWindows", Platform::Windows,
                   {kMissingSocks, "BEGIN failed--compilation aborted at script.pl line 9."}, {kSocksOnWindows}},
        AdviceCase{"MissingModuleInOlderWords", Platform::Windows,
                   {"Can't locate JSON.pm in @INC (@INC contains: C:/Perl/lib .) at script.pl line 4."},
                   {"O Perl não encontrou o módulo JSON, de que o script precisa. Instale-o pelo CPAN, no Prompt "
                    "de Comando:\n    cpan JSON"}},
        AdviceCase{"SaidOnceForSeveralLines", Platform::Windows,
                   {kMissingSocks, "aviso", kMissingSocks}, {kSocksOnWindows}},
        AdviceCase{"AFileNotAModule", Platform::Linux, {"Can't locate config.pl in @INC (@INC contains: .)"}, {}},
        AdviceCase{"NoModuleName", Platform::Linux, {"Can't locate ../../etc/x.pm in @INC"}, {}},
        AdviceCase{"NamesNoCommand", Platform::Linux, {"Can't locate Foo;rm -rf.pm in @INC"}, {}},
        AdviceCase{"AMethodNotAModule", Platform::Linux,
                   {"Can't locate object method \"new\" via package \"Foo\" at script.pl line 2."}, {}},
        AdviceCase{"PerlTooOldOnLinux", Platform::Linux,
                   {"Perl v5.36.0 required--this is only v5.32.1, stopped at script.pl line 1."},
                   {"O script precisa do Perl 5.36.0 ou mais novo, e o instalado é o 5.32.1. Atualize o Perl pelo "
                    "gerenciador de pacotes da distribuição."}},
        AdviceCase{"PerlTooOldInOlderWords", Platform::Windows,
                   {"Perl 5.006 required--this is only version 5.00503, stopped at script.pl line 1."},
                   {"O script precisa do Perl 5.006 ou mais novo, e o instalado é o 5.00503. Instale uma versão "
                    "mais nova do Perl."}},
        AdviceCase{"TheScriptsOwnWords", Platform::Linux, {"ERRO FATAL: 403 Forbidden"}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Exit status ---------------------------------------------------------------

TEST(StatusText, IsTheConsolesNumberWithStatusCodesInHexadecimalBeside)
{
    // The table pins both sides of the limit: 65535 is shown in decimal alone, and 0x10000 is the
    // first to get eight hexadecimal digits beside it. The decimal is the code taken as a signed
    // 32-bit number: 0xC0000005 is 3221225477, and less 4294967296 that is -1073741819.
    const std::pair<std::uint32_t, const char *> cases[] = {
        {0, "0"}, {2, "2"}, {255, "255"}, {65535, "65535"},
        {0x10000, "65536, 0x00010000"}, {0xC0000005, "-1073741819, 0xC0000005"},
        {0xC000013A, "-1073741510, 0xC000013A"}, {0xFFFFFFFF, "-1, 0xFFFFFFFF"}};
    for (const auto &[code, text] : cases)
        EXPECT_EQ(script::statusText(code), text) << code;
}

} // namespace
