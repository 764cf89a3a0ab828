// Whole text files on every platform: line breaks, bytes kept as they are,
// and the codec that shows them.
#include "testsupport.h"
#include "textcodec.h"
#include "textfile.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

struct BreakCase {
    const char *name;
    std::string bytes;
    std::string unix;
    std::string windows;
};

std::ostream &operator<<(std::ostream &out, const BreakCase &c) { return out << c.name; }

class LineBreaks : public testing::TestWithParam<BreakCase> {};

TEST_P(LineBreaks, BecomeThePlatformsOwn)
{
    const BreakCase &c = GetParam();
    EXPECT_EQ(files::normalizeLineBreaks(c.bytes, "\n"), c.unix);
    EXPECT_EQ(files::normalizeLineBreaks(c.bytes, "\r\n"), c.windows);
}

TEST_P(LineBreaks, LoadTurnsThemIntoThePlatformsAndKeepsEverythingElse)
{
    TempDir dir;
    writeFile(dir.file("list.txt"), GetParam().bytes);
    EXPECT_EQ(files::loadText(dir.file("list.txt")),
              files::kLineBreak == "\n" ? GetParam().unix : GetParam().windows);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineBreaks,
    testing::Values(BreakCase{"Empty", "", "", ""},
                    BreakCase{"NoBreak", "one line", "one line", "one line"},
                    BreakCase{"NoFinalBreak", "a\nb", "a\nb", "a\r\nb"},
                    BreakCase{"FinalBreak", "a\nb\n", "a\nb\n", "a\r\nb\r\n"},
                    BreakCase{"CrLf", "a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n"},
                    BreakCase{"LoneCr", "a\rb\r", "a\nb\n", "a\r\nb\r\n"},
                    BreakCase{"Mixed", "a\r\nb\nc\rd", "a\nb\nc\nd", "a\r\nb\r\nc\r\nd"},
                    BreakCase{"LfCrIsTwoBreaks", "a\n\rb", "a\n\nb", "a\r\n\r\nb"},
                    BreakCase{"CrCrLf", "a\r\r\nb", "a\n\nb", "a\r\n\r\nb"},
                    BreakCase{"OnlyBreaks", "\r\n\n\r", "\n\n\n", "\r\n\r\n\r\n"},
                    BreakCase{"NonUtf8Bytes", "caf\xe9\r\n\xff\xfe\x80", "caf\xe9\n\xff\xfe\x80",
                              "caf\xe9\r\n\xff\xfe\x80"},
                    BreakCase{"NulByte", std::string("a\0b\n", 4), std::string("a\0b\n", 4),
                              std::string("a\0b\r\n", 5)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextFile, SavesTextUnchangedWithNoBreakAdded)
{
    TempDir dir;
    const std::string text = "first\nsecond\r\nno final break \xe9";
    files::saveText(dir.file("a.txt"), text);
    files::replaceText(dir.file("b.txt"), text);
    EXPECT_EQ(readFile(dir.file("a.txt")), text);
    EXPECT_EQ(readFile(dir.file("b.txt")), text);

    // Replacing a longer file leaves nothing of it behind.
    files::saveText(dir.file("a.txt"), "x");
    files::replaceText(dir.file("b.txt"), "y");
    EXPECT_EQ(readFile(dir.file("a.txt")), "x");
    EXPECT_EQ(readFile(dir.file("b.txt")), "y");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(TextFile, LargeFileRoundTrips)
{
    TempDir dir;
    std::string text;
    text.reserve(40u << 20);
    for (int i = 0; text.size() < (40u << 20); ++i)
        text += "http://video.example/episode-" + std::to_string(i) + " \xe9\xe8\r\n";
    writeFile(dir.file("big.txt"), text);

    const std::string loaded = files::loadText(dir.file("big.txt"));
    EXPECT_EQ(loaded, files::normalizeLineBreaks(text, files::kLineBreak));
    files::replaceText(dir.file("copy.txt"), loaded);
    EXPECT_EQ(readFile(dir.file("copy.txt")), loaded);
}

TEST(TextFile, StampChangesWhenTheFileIsRewritten)
{
    TempDir dir;
    const std::string path = dir.file("output.txt");
    EXPECT_FALSE(files::stampOf(path));
    files::saveText(path, "one");
    const auto first = files::stampOf(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(files::stampOf(path), first);
    files::saveText(path, "two");
    EXPECT_NE(files::stampOf(path), first);
}

TEST(TextFile, RemoveFile)
{
    TempDir dir;
    writeFile(dir.file("output.txt"), "x");
    EXPECT_TRUE(files::removeUnlessInUse(dir.file("output.txt")));
    EXPECT_FALSE(fs::exists(dir.file("output.txt")));
    EXPECT_TRUE(files::removeUnlessInUse(dir.file("output.txt")));
    EXPECT_FALSE(files::removeUnlessInUse(dir.path().string()));
}

struct CodecCase {
    const char *name;
    std::string bytes;
    files::Encoding encoding;
    std::string shown; // UTF-8
};

std::ostream &operator<<(std::ostream &out, const CodecCase &c) { return out << c.name; }

class Codec : public testing::TestWithParam<CodecCase> {};

TEST_P(Codec, ShowsTextFaithfullyAndSavesItBackByteForByte)
{
    const CodecCase &c = GetParam();
    const files::Decoded decoded = files::decode(c.bytes);
    EXPECT_EQ(decoded.encoding, c.encoding);
    EXPECT_EQ(decoded.utf8, c.shown);
    EXPECT_EQ(files::encode(decoded.utf8, decoded.encoding), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Codec,
    testing::Values(
        CodecCase{"Ascii", "plain text\n", files::Encoding::Utf8, "plain text\n"},
        CodecCase{"Utf8", "a\xc3\xa7\xc3\xa3o \xe6\x97\xa5\xf0\x9f\x8e\xac", files::Encoding::Utf8,
                  "a\xc3\xa7\xc3\xa3o \xe6\x97\xa5\xf0\x9f\x8e\xac"},
        CodecCase{"Utf8WithBom", "\xef\xbb\xbfx", files::Encoding::Utf8, "\xef\xbb\xbfx"},
        CodecCase{"Latin1", "a\xe7\xe3o", files::Encoding::Windows1252, "a\xc3\xa7\xc3\xa3o"},
        CodecCase{"Windows1252Punctuation", "\x93quoted\x94 \x80", files::Encoding::Windows1252,
                  "\xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x82\xac"},
        CodecCase{"UnassignedBytes", "\x81\x8d\x8f\x90\x9d", files::Encoding::Windows1252,
                  "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},
        CodecCase{"TruncatedSequence", "ok \xc3", files::Encoding::Windows1252, "ok \xc3\x83"},
        CodecCase{"OverlongNul", "\xc0\x80", files::Encoding::Windows1252, "\xc3\x80\xe2\x82\xac"},
        CodecCase{"Surrogate", "\xed\xa0\x80", files::Encoding::Windows1252,
                  "\xc3\xad\xc2\xa0\xe2\x82\xac"},
        CodecCase{"AboveUnicode", "\xf4\x90\x80\x80", files::Encoding::Windows1252,
                  "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Codec, EveryByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const files::Decoded decoded = files::decode(all);
    EXPECT_EQ(decoded.encoding, files::Encoding::Windows1252);
    EXPECT_EQ(files::encode(decoded.utf8, decoded.encoding), all);
}

TEST(Codec, CharacterTheEncodingCannotHoldBecomesQuestionMarkAndIsToldBeforehand)
{
    EXPECT_EQ(files::encode("caf\xc3\xa9 \xe6\x97\xa5", files::Encoding::Windows1252),
              "caf\xe9 ?");
    EXPECT_EQ(files::encode("\xe6\x97\xa5", files::Encoding::Utf8), "\xe6\x97\xa5");
    EXPECT_FALSE(files::fits("caf\xc3\xa9 \xe6\x97\xa5", files::Encoding::Windows1252));
    EXPECT_TRUE(files::fits("caf\xc3\xa9 \xe2\x82\xac? \xc2\x81", files::Encoding::Windows1252));
    EXPECT_TRUE(files::fits("\xe6\x97\xa5", files::Encoding::Utf8));
}

struct EachSequenceCase {
    const char *name;
    std::string bytes;
    std::string shown; // UTF-8
};

std::ostream &operator<<(std::ostream &out, const EachSequenceCase &c) { return out << c.name; }

class EachSequence : public testing::TestWithParam<EachSequenceCase> {};

// Listings: one stray byte spoils nothing around it.
TEST_P(EachSequence, KeepsValidUtf8AndReadsOnlyStrayBytesAs8Bit)
{
    EXPECT_EQ(files::decodeEachSequence(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EachSequence,
    testing::Values(
        EachSequenceCase{"Empty", "", ""},
        EachSequenceCase{"ValidUtf8", "Lan\xc3\xa7" "amentos \xe6\x97\xa5", "Lan\xc3\xa7" "amentos \xe6\x97\xa5"},
        EachSequenceCase{"OneStrayByte", "Lan\xc3\xa7" "amentos\n\xff\n", "Lan\xc3\xa7" "amentos\n\xc3\xbf\n"},
        EachSequenceCase{"Latin1Throughout", "a\xe7\xe3o", "a\xc3\xa7\xc3\xa3o"},
        EachSequenceCase{"Windows1252Byte", "\x93x\x94", "\xe2\x80\x9cx\xe2\x80\x9d"},
        EachSequenceCase{"TruncatedAtEnd", "ok \xc3", "ok \xc3\x83"},
        EachSequenceCase{"TruncatedBeforeValid", "\xe6\x97\xc3\xa7", "\xc3\xa6\xe2\x80\x94\xc3\xa7"},
        EachSequenceCase{"Surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"}),
    [](const auto &info) { return std::string(info.param.name); });


// 8-bit text is read in the system's code page: Windows' ANSI code page,
// Windows-1252 elsewhere. Each row says what is shown where the system's
// code page is Windows-1252 and, on Windows, where it is Windows-1251.
struct CodePageCase {
    const char *name;
    std::string bytes;
    std::string shownIn1252; // UTF-8
    std::string shownIn1251;
};

std::ostream &operator<<(std::ostream &out, const CodePageCase &c) { return out << c.name; }

class SystemCodePage : public testing::TestWithParam<CodePageCase> {
protected:
    // What the row expects of this system's code page.
    const std::string &expected() const
    {
        return files::systemCodePage() == files::Encoding(1251) ? GetParam().shownIn1251
                                                                 : GetParam().shownIn1252;
    }
};

TEST_P(SystemCodePage, FilesAreReadInItAndSavedBackByteForByte)
{
    const files::Decoded decoded = files::decode(GetParam().bytes);
    EXPECT_EQ(decoded.encoding, files::systemCodePage());
    EXPECT_EQ(decoded.utf8, expected());
    EXPECT_EQ(files::encode(decoded.utf8, decoded.encoding), GetParam().bytes);
    EXPECT_TRUE(files::fits(decoded.utf8, decoded.encoding));
}

TEST_P(SystemCodePage, ListingsReadStrayBytesInIt)
{
    const std::string utf8 = "Lan\xc3\xa7" "amentos: ";
    EXPECT_EQ(files::decodeEachSequence(utf8 + GetParam().bytes + "\n"), utf8 + expected() + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, SystemCodePage,
    testing::Values(
        CodePageCase{"Cyrillic", "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0",
                     "\xc3\x8f\xc3\xb0\xc3\xa8\xc3\xa2\xc3\xa5\xc3\xb2, \xc3\xac\xc3\xa8\xc3\xb0",
                     "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80"},
        CodePageCase{"Quotes", "\x93x\x94", "\xe2\x80\x9cx\xe2\x80\x9d", "\xe2\x80\x9cx\xe2\x80\x9d"},
        CodePageCase{"Euro", "\x80", "\xe2\x82\xac", "\xd0\x82"}),
    [](const auto &info) { return std::string(info.param.name); });

// What the viewer asks before a save that would lose characters: whether
// the file's code page holds them, and its name.
TEST(SystemCodePage, TellsWhatItCannotHoldAndIsNamed)
{
    const std::string cyrillic = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
    const std::string portuguese = "a\xc3\xa7\xc3\xa3o";
    const bool cyrillicSystem = files::systemCodePage() == files::Encoding(1251);
    EXPECT_EQ(files::fits(cyrillic, files::systemCodePage()), cyrillicSystem);
    EXPECT_EQ(files::fits(portuguese, files::systemCodePage()), !cyrillicSystem);
    EXPECT_EQ(files::nameOf(files::systemCodePage()), cyrillicSystem ? "Windows-1251" : "Windows-1252");
    EXPECT_EQ(files::nameOf(files::Encoding::Utf8), "UTF-8");
    // No look-alike stands in for a character the code page lacks.
    EXPECT_FALSE(files::fits("\xc5\x82", files::systemCodePage())); // l with stroke
}

} // namespace
