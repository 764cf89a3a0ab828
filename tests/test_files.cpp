// Whole text files on every platform: line breaks, bytes kept as they are,
// the save's check and stamps, and the codec that shows them.
#include "filetests.h"
#include "savenames.h"
#include "testsupport.h"
#include "textcodec.h"
#include "textfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <vector>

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

// A text in parts, megabytes long, over a longer file: replaced, and written
// in place where the file has another name. The check reads the bytes
// there a slice at a time; their hash is the whole file's.
TEST(TextFile, TextInPartsIsWrittenWholeOverWhatWasThere)
{
    TempDir dir;
    const files::Parts parts{"first part, ", std::string(3u << 20, 'x'), "", "last"};
    std::string text;
    for (const std::string &part : parts)
        text += part;
    const std::string before(5u << 20, 'o');
    for (const bool otherName : {false, true}) {
        const std::string path = dir.file(otherName ? "linked.txt" : "alone.txt");
        writeFile(path, before);
        if (otherName)
            fs::create_hard_link(fs::u8path(path), fs::u8path(dir.file("other name.txt")));
        std::optional<std::uint64_t> found;
        files::replaceText(path, parts, [&](const files::Found &, const files::ContentHash &hash) {
            found = hash();
            return true;
        });
        EXPECT_EQ(found, files::hashOf(before));
        EXPECT_EQ(readFile(path), text);
        if (otherName)
            EXPECT_EQ(readFile(dir.file("other name.txt")), text);
    }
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

// --- The save's check, made under the file's hold ----------------------------

// Changes made within one tick of the file system's clock share their times
// (the time written and the inode's change time alike): waits until a change
// made now shows as later than the stamp.
void waitForTheClockToPass(const TempDir &dir, const files::Stamp &stamp)
{
    const std::string probe = dir.file("clock probe");
    EXPECT_TRUE(waitFor([&] {
        writeFile(probe, "x");
        const auto now = files::stampOf(probe);
        return now && now->modified > stamp.modified;
    }));
    fs::remove(pathOf(probe));
}

// What the viewer asks of a save, by the state it loaded.
enum class Expects { MissingOrAsLoaded, MissingOnly, ExactlyAsLoaded };

files::Check checkFor(Expects expects, const files::Stamp &loaded)
{
    switch (expects) {
    case Expects::MissingOrAsLoaded:
        return [loaded](const files::Found &found) { return !found || *found == loaded; };
    case Expects::MissingOnly:
        return [](const files::Found &found) { return !found; };
    case Expects::ExactlyAsLoaded:
        break;
    }
    return [loaded](const files::Found &found) { return found && *found == loaded; };
}

struct ChangeCase {
    const char *name;
    // What another program does to the file after it was loaded.
    std::function<void(const TempDir &, const std::string &path)> change;
    // Whether the save goes on, for each of Expects.
    bool goesOn[3];
};

std::ostream &operator<<(std::ostream &out, const ChangeCase &c) { return out << c.name; }

class SaveCheck : public testing::TestWithParam<ChangeCase> {};

// The save goes on exactly when its check accepts what is there; when it
// refuses, the file is as the other program left it and the refusal carries
// its stamp.
TEST_P(SaveCheck, GoesOnOnlyWhenTheCheckAcceptsWhatIsThere)
{
    const ChangeCase &c = GetParam();
    for (const Expects expects : {Expects::MissingOrAsLoaded, Expects::MissingOnly, Expects::ExactlyAsLoaded}) {
        SCOPED_TRACE(int(expects));
        TempDir dir;
        const std::string path = dir.file("lista.txt");
        writeFile(path, "the list\n");
        const files::Stamp loaded = *files::stampOf(path);
        waitForTheClockToPass(dir, loaded);
        c.change(dir, path);
        const std::string before = fs::exists(pathOf(path)) ? readFile(path) : "(missing)";
        const files::Found there = files::stampOf(path);
        const std::set<std::string> names = namesIn(dir.path());

        try {
            const files::Stamp saved = files::replaceText(path, "new text\n", checkFor(expects, loaded));
            EXPECT_TRUE(c.goesOn[int(expects)]) << "saved over what the check should have refused";
            EXPECT_EQ(readFile(path), "new text\n");
            EXPECT_EQ(files::stampOf(path), saved);
        } catch (const files::NotAsExpected &refused) {
            EXPECT_FALSE(c.goesOn[int(expects)]) << "refused what the check should have accepted";
            EXPECT_EQ(refused.found, there);
            EXPECT_EQ(fs::exists(pathOf(path)) ? readFile(path) : "(missing)", before);
            EXPECT_EQ(namesIn(dir.path()), names);
        }
    }
}

// What programs do to a file besides the viewer, keeping the size or the
// time written where a program can.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveCheck,
    testing::Values(
        ChangeCase{"Unchanged", [](const TempDir &, const std::string &) {}, {true, false, true}},
        ChangeCase{"Deleted", [](const TempDir &, const std::string &p) { fs::remove(pathOf(p)); },
                   {true, true, false}},
        ChangeCase{"Grown", [](const TempDir &, const std::string &p) { writeFile(p, "the list, and more\n"); },
                   {false, false, false}},
        ChangeCase{"TimeWrittenChanged",
                   [](const TempDir &, const std::string &p) {
                       fs::last_write_time(pathOf(p), fs::last_write_time(pathOf(p)) + std::chrono::hours(1));
                   },
                   {false, false, false}},
        // touch -r: the same size, the time written put back.
        ChangeCase{"RewrittenWithTheTimePutBack",
                   [](const TempDir &, const std::string &p) {
                       const files::Stamp before = *files::stampOf(p);
                       writeFile(p, "THE LIST\n");
                       setTimeWritten(p, before.modified);
                       const files::Stamp after = *files::stampOf(p);
                       ASSERT_EQ(after.size, before.size);
                       ASSERT_EQ(after.modified, before.modified);
                       ASSERT_EQ(after.inode, before.inode);
                   },
                   {false, false, false}},
        // cp -p, then a rename over it: another file of the same size and
        // time written.
        ChangeCase{"ReplacedByACopyWithTheSameTime",
                   [](const TempDir &d, const std::string &p) {
                       const files::Stamp before = *files::stampOf(p);
                       writeFile(d.file("copy"), "THE LIST\n");
                       setTimeWritten(d.file("copy"), before.modified);
                       fs::rename(pathOf(d.file("copy")), pathOf(p));
                       const files::Stamp after = *files::stampOf(p);
                       ASSERT_EQ(after.size, before.size);
                       ASSERT_EQ(after.modified, before.modified);
                       ASSERT_NE(after.inode, before.inode);
                   },
                   {false, false, false}},
        // Told apart from a rewrite whose time was put back by nothing.
        ChangeCase{"PermissionsChanged",
                   [](const TempDir &, const std::string &p) { changePermissions(p); },
                   {false, false, false}}),
    [](const auto &info) { return std::string(info.param.name); });

// A file made at the name after the save found none is not replaced
// unseen: the check runs again on it.
TEST(SaveCheck, RunsAgainOnAFileMadeBeforeTheNewOneIsNamed)
{
    for (const bool acceptsIt : {false, true}) {
        SCOPED_TRACE(acceptsIt);
        TempDir dir;
        const std::string path = dir.file("nova.txt");
        std::vector<files::Found> seen;
        const auto check = [&](const files::Found &found) {
            seen.push_back(found);
            if (!found)
                writeFile(path, "made by another program\n");
            return !found || acceptsIt;
        };
        try {
            const files::Stamp saved = files::replaceText(path, "new text\n", check);
            EXPECT_TRUE(acceptsIt);
            EXPECT_EQ(readFile(path), "new text\n");
            EXPECT_EQ(files::stampOf(path), saved);
        } catch (const files::NotAsExpected &refused) {
            EXPECT_FALSE(acceptsIt);
            EXPECT_EQ(readFile(path), "made by another program\n");
            EXPECT_EQ(refused.found, files::stampOf(path));
        }
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_FALSE(seen[0]);
        EXPECT_TRUE(seen[1]);
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"nova.txt"});
    }
}

// A program that ignores the save's hold renames another file into place
// after the check: that file is checked in its turn, not replaced unseen.
// (Windows refuses to put another file where an open one is.)
TEST(SaveCheck, RunsAgainOnAFileRenamedIntoPlaceMeanwhile)
{
    TempDir dir;
    const std::string path = dir.file("lista.txt");
    writeFile(path, "the list\n");
    const files::Stamp loaded = *files::stampOf(path);
    int looks = 0;
    bool renamed = false;
    const auto check = [&](const files::Found &found) {
        if (++looks == 1) {
            writeFile(dir.file("theirs"), "their list\n");
            std::error_code refused;
            fs::rename(pathOf(dir.file("theirs")), pathOf(path), refused);
            renamed = !refused;
        }
        return found && *found == loaded;
    };
    try {
        files::replaceText(path, "new text\n", check);
        EXPECT_FALSE(renamed) << "replaced the file renamed into place";
        EXPECT_EQ(readFile(path), "new text\n");
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"lista.txt", "theirs"}));
    } catch (const files::NotAsExpected &refused) {
        EXPECT_TRUE(renamed);
        EXPECT_EQ(refused.found, files::stampOf(path));
        EXPECT_EQ(looks, 2);
        EXPECT_EQ(readFile(path), "their list\n");
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"lista.txt"});
    }
}

// A file by its name in a folder, in UTF-8.
std::string in(const std::string &folder, const std::string &name)
{
    return (pathOf(folder) / pathOf(name)).u8string();
}

struct SaveKindCase {
    const char *name;
    // Prepares the folder and returns the path to save.
    std::function<std::string(const std::string &folder)> prepare;
};

std::ostream &operator<<(std::ostream &out, const SaveKindCase &c) { return out << c.name; }

class SavedStamp : public testing::TestWithParam<SaveKindCase> {};

// The stamp a save returns is taken after all it did to the file, so that
// the next save does not take the program's own save for someone else's;
// on every file system the platform's tests can make.
TEST_P(SavedStamp, IsTheFilesStampAfterwards)
{
    TempDir dir;
    for (const SavePlace &place : placesToSave(dir)) {
        SCOPED_TRACE(place.name);
        const std::string path = GetParam().prepare(place.folder);
        const files::Stamp saved = files::replaceText(path, "new text\n");
        EXPECT_EQ(files::stampOf(path), saved);
        const files::Stamp again =
            files::replaceText(path, "newer text\n", checkFor(Expects::ExactlyAsLoaded, saved));
        EXPECT_EQ(files::stampOf(path), again);
        EXPECT_EQ(readFile(path), "newer text\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SavedStamp,
    testing::Values(SaveKindCase{"NewFile", [](const std::string &f) { return in(f, "nova.txt"); }},
                    SaveKindCase{"Replacing",
                                 [](const std::string &f) {
                                     writeFile(in(f, "lista.txt"), "old text\n");
                                     return in(f, "lista.txt");
                                 }},
                    // Written in place, keeping every name.
                    SaveKindCase{"HardLinked",
                                 [](const std::string &f) {
                                     writeFile(in(f, "lista.txt"), "old text\n");
                                     fs::create_hard_link(pathOf(in(f, "lista.txt")), pathOf(in(f, "outro.txt")));
                                     return in(f, "lista.txt");
                                 }}),
    [](const auto &info) { return std::string(info.param.name); });

// Temporaries are told apart from look-alikes by a name their identity
// gives, which no other identity gives.
TEST(SaveNames, ATemporarysNameIsProvedByItsIdentityAlone)
{
    const std::string name = files::savenames::proven("folder", '/', 1234567).substr(7);
    EXPECT_TRUE(files::savenames::isTemporary(name));
    EXPECT_TRUE(files::savenames::proves(name, 1234567));
    EXPECT_FALSE(files::savenames::proves(name, 1234568));
    EXPECT_NE(files::savenames::proven("folder", '/', 1234568).substr(7), name);
    EXPECT_FALSE(files::savenames::proves(".torvane-keepme12", 1234567));
    EXPECT_FALSE(files::savenames::isTemporary(".torvane-notes"));
    EXPECT_FALSE(files::savenames::proves(name + "x", 1234567));
}

// --- A copy of unsaved text at the program's end ----------------------------

struct RecoveryCase {
    const char *name;
    std::string file;                // the name of the file the text belongs to
    std::vector<std::string> taken;  // names already there
    std::string expected;            // the copy's name
};

std::ostream &operator<<(std::ostream &out, const RecoveryCase &c) { return out << c.name; }

class Recovery : public testing::TestWithParam<RecoveryCase> {};

// The copy is named after its file, keeps the extension last, never takes
// the place of anything already there, holds the text byte for byte, and
// leaves nothing else; on every file system the platform's tests can make.
TEST_P(Recovery, IsNamedAfterItsFileAndReplacesNothing)
{
    const RecoveryCase &c = GetParam();
    TempDir dir;
    for (const SavePlace &place : placesToSave(dir)) {
        SCOPED_TRACE(place.name);
        writeFile(in(place.folder, c.file), "what was saved\n");
        for (const std::string &name : c.taken)
            writeFile(in(place.folder, name), "someone's " + name);
        std::set<std::string> names = namesIn(pathOf(place.folder));
        const std::string text = std::string("unsaved edits, ação\n\x01\xff");

        const std::string kept = files::keepRecovery(place.folder, c.file, text);

        EXPECT_EQ(kept, files::fullPath(in(place.folder, c.expected)));
        EXPECT_EQ(readFile(kept), text);
        EXPECT_EQ(readFile(in(place.folder, c.file)), "what was saved\n");
        for (const std::string &name : c.taken)
            EXPECT_EQ(readFile(in(place.folder, name)), "someone's " + name);
        names.insert(c.expected);
        EXPECT_EQ(namesIn(pathOf(place.folder)), names);
        for (const std::string &name : names)
            fs::remove(pathOf(in(place.folder, name)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Recovery,
    testing::Values(RecoveryCase{"WithExtension", "lista.txt", {}, "lista (recuperado).txt"},
                    RecoveryCase{"WithoutExtension", "lista", {}, "lista (recuperado)"},
                    RecoveryCase{"DotFile", ".lista", {}, ".lista (recuperado)"},
                    RecoveryCase{"TwoDots", "lista.de.hoje.txt", {}, "lista.de.hoje (recuperado).txt"},
                    RecoveryCase{"NameTaken", "lista.txt", {"lista (recuperado).txt"}, "lista (recuperado 2).txt"},
                    RecoveryCase{"TwoNamesTaken",
                                 "lista.txt",
                                 {"lista (recuperado).txt", "lista (recuperado 2).txt"},
                                 "lista (recuperado 3).txt"},
                    RecoveryCase{"AccentedName", "ação.txt", {}, "ação (recuperado).txt"}),
    [](const auto &info) { return std::string(info.param.name); });

// A folder that cannot take the copy says so; it is then kept elsewhere,
// in the user's own folders first.
TEST(Recovery, AFolderThatCannotTakeItIsToldAndOthersFollow)
{
    TempDir dir;
    EXPECT_EQ(messageOf<files::FileError>([&] { files::keepRecovery(dir.file("missing"), "lista.txt", "x"); })
                  .rfind("Cannot create file \"" + files::fullPath(dir.file("missing")), 0),
              0u);
    const std::vector<std::string> folders = files::recoveryFolders();
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(std::set<std::string>(folders.begin(), folders.end()).size(), folders.size());
}

// The file layer's messages: a fixed English beginning, byte for byte as
// the program has always said it, then the reason. The reasons the program
// words itself are Portuguese; the system's are passed on as it words them,
// without their trailing full stops, so that the error box ends each
// message in one.
struct ReasonCase {
    const char *name;
    std::function<std::string(const std::string &path)> message;
    std::function<std::string(const std::string &full)> expected;
};

std::ostream &operator<<(std::ostream &out, const ReasonCase &c) { return out << c.name; }

class OwnReasons : public testing::TestWithParam<ReasonCase> {};

TEST_P(OwnReasons, ArePortugueseAfterTheFixedBeginnings)
{
    TempDir dir;
    const std::string path = dir.file("lista ação.txt");
    const std::string message = GetParam().message(path);
    EXPECT_EQ(message, GetParam().expected(files::fullPath(path)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, OwnReasons,
    testing::Values(
        ReasonCase{"NotAPlainFile",
                   [](const std::string &p) { return files::openError(p, files::kNotPlainFileReason); },
                   [](const std::string &f) { return "Cannot open file \"" + f + "\". Não é um arquivo comum"; }},
        ReasonCase{"SymbolicLink",
                   [](const std::string &p) { return files::createError(p, files::kSymbolicLinkReason); },
                   [](const std::string &f) { return "Cannot create file \"" + f + "\". É um link simbólico"; }},
        ReasonCase{"OtherHardLinks",
                   [](const std::string &p) { return files::createError(p, files::kHardLinkReason); },
                   [](const std::string &f) { return "Cannot create file \"" + f + "\". Tem outros links físicos"; }},
        ReasonCase{"InUse",
                   [](const std::string &p) { return files::openError(p, files::kInUseReason); },
                   [](const std::string &f) {
                       return "Cannot open file \"" + f + "\". O arquivo está sendo usado por outro programa";
                   }},
        // A real file of two names, refused as the relay file is.
        ReasonCase{"OtherHardLinksFound",
                   [](const std::string &p) {
                       writeFile(p, "lista");
                       fs::create_hard_link(pathOf(p), pathOf(p + ".outro"));
                       return messageOf<files::FileError>([&] { files::saveText(p, "", files::Links::Refuse); });
                   },
                   [](const std::string &f) { return "Cannot create file \"" + f + "\". Tem outros links físicos"; }},
        // The system's words, whatever its language, lose only their
        // trailing full stop and line break.
        ReasonCase{"SystemsReason",
                   [](const std::string &p) { return files::createError(p, "Acesso negado.\r\n"); },
                   [](const std::string &f) { return "Cannot create file \"" + f + "\". Acesso negado"; }},
        ReasonCase{"WriteError",
                   [](const std::string &p) {
                       return files::writeError(p, "Não há espaço disponível no dispositivo.", files::Left::AsItWas);
                   },
                   [](const std::string &f) {
                       return "Stream write error. Não há espaço disponível no dispositivo. O arquivo \"" + f +
                              "\" não foi alterado.";
                   }}),
    [](const auto &info) { return std::string(info.param.name); });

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
                  "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac"},
        // Without a mark, UTF-16 and UTF-32 are told by their NUL bytes and
        // a line break, or by holding nothing beyond Latin-1.
        CodecCase{"Utf16LEWithoutMark", std::string("a\0\r\0\n\0\x16\x04", 8), files::Encoding::Utf16LE,
                  "a\r\n\xd0\x96"},
        CodecCase{"Utf16BEWithoutMark", std::string("\x04\x16\0\n\0b", 6), files::Encoding::Utf16BE,
                  "\xd0\x96\nb"},
        CodecCase{"Utf16LELatin1WithoutBreak", std::string("o\0l\0\xe1\0", 6), files::Encoding::Utf16LE,
                  "ol\xc3\xa1"},
        CodecCase{"Utf32LEWithoutMark", std::string("a\0\0\0\n\0\0\0\0\xf6\x01\0", 12), files::Encoding::Utf32LE,
                  "a\n\xf0\x9f\x98\x80"},
        CodecCase{"Utf32BEWithoutMark", std::string("\0\0\0a\0\0\0\r", 8), files::Encoding::Utf32BE, "a\r"},
        // What could be either is read as before: UTF-8 with a NUL in it,
        // one UTF-16 character, UTF-16 neither Latin-1 nor broken in lines.
        CodecCase{"Utf8WithNul", std::string("hello\0world\n", 12), files::Encoding::Utf8,
                  std::string("hello\0world\n", 12)},
        CodecCase{"OneUtf16Character", std::string("a\0", 2), files::Encoding::Utf8, std::string("a\0", 2)},
        CodecCase{"Utf16OneLineBeyondLatin1", std::string("\x16\x04 \0\x16\x04", 6), files::Encoding::Utf8,
                  std::string("\x16\x04 \0\x16\x04", 6)},
        CodecCase{"Utf16ReadAsUtf32WouldBeBeyondThePlanes", std::string("x\0\n\0y\0\n\0", 8),
                  files::Encoding::Utf16LE, "x\ny\n"},
        CodecCase{"Utf32BEMarkCutShort", std::string("\0\0\xfe\xff\xff", 5), files::Encoding::Windows1252,
                  std::string("\0\0\xc3\xbe\xc3\xbf\xc3\xbf", 8)}),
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

// Files with a byte-order mark, UTF-8 or UTF-16 in either byte order (what
// Windows' Notepad saves as "Unicode"), are read as text without the mark,
// line breaks as they are, and written back with it. Bytes that only begin
// as UTF-16 does are read in the system's code page, each byte a character,
// and said to be bytes in which nothing may be changed.
struct MarkCase {
    const char *name;
    std::string bytes;
    files::Encoding encoding; // the code page's, where they are bytes
    bool asBytes;
    std::string shownIn1252; // UTF-8
    std::string shownIn1251;
};

std::ostream &operator<<(std::ostream &out, const MarkCase &c) { return out << c.name; }

class ByteOrderMark : public testing::TestWithParam<MarkCase> {};

TEST_P(ByteOrderMark, IsReadAsTextAndWrittenBackBeforeIt)
{
    const MarkCase &c = GetParam();
    const bool cyrillic = files::systemCodePage() == files::Encoding(1251);
    const files::Decoded decoded = files::decode(c.bytes);
    EXPECT_EQ(decoded.encoding, c.asBytes ? files::systemCodePage() : c.encoding);
    EXPECT_EQ(decoded.byteOrderMark, !c.asBytes);
    EXPECT_EQ(decoded.asBytes, c.asBytes);
    EXPECT_EQ(decoded.utf8, cyrillic ? c.shownIn1251 : c.shownIn1252);
    const std::string_view mark = decoded.byteOrderMark ? files::byteOrderMark(decoded.encoding) : "";
    EXPECT_EQ(std::string(mark) + files::encode(decoded.utf8, decoded.encoding), c.bytes);
    EXPECT_TRUE(files::fits(decoded.utf8, decoded.encoding));
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, ByteOrderMark,
    testing::Values(
        MarkCase{"Utf8", "\xef\xbb\xbf" "caf\xc3\xa9\r\n", files::Encoding::Utf8, false,
                 "caf\xc3\xa9\r\n", "caf\xc3\xa9\r\n"},
        MarkCase{"Utf8MarkTwice", "\xef\xbb\xbf\xef\xbb\xbfx", files::Encoding::Utf8, false, "\xef\xbb\xbfx",
                 "\xef\xbb\xbfx"},
        MarkCase{"Utf8MarkOnly", "\xef\xbb\xbf", files::Encoding::Utf8, false, "", ""},
        MarkCase{"Utf16LE", "\xff\xfeo\0l\0\xe1\0\r\0\n\0\x3d\xd8\x00\xde"s, files::Encoding::Utf16LE, false,
                 "ol\xc3\xa1\r\n\xf0\x9f\x98\x80", "ol\xc3\xa1\r\n\xf0\x9f\x98\x80"},
        MarkCase{"Utf16BE", "\xfe\xff\0o\0l\0\xe1\0\r\0\n\x04\x1f"s, files::Encoding::Utf16BE, false,
                 "ol\xc3\xa1\r\n\xd0\x9f", "ol\xc3\xa1\r\n\xd0\x9f"},
        MarkCase{"Utf16LEMarkOnly", "\xff\xfe", files::Encoding::Utf16LE, false, "", ""},
        MarkCase{"Utf16LEWithNul", "\xff\xfe" "a\0\0\0b\0"s, files::Encoding::Utf16LE, false, "a\0b"s, "a\0b"s},
        MarkCase{"Utf16LEOddLength", "\xff\xfeo\0\r\0\n\0x"s, files::Encoding::Windows1252, true,
                 "\xc3\xbf\xc3\xbeo\0\r\0\n\0x"s, "\xd1\x8f\xd1\x8eo\0\r\0\n\0x"s},
        MarkCase{"Utf16LEUnpairedSurrogate", "\xff\xfe\x00\xd8" "a\0"s, files::Encoding::Windows1252, true,
                 "\xc3\xbf\xc3\xbe\0\xc3\x98" "a\0"s, "\xd1\x8f\xd1\x8e\0\xd0\xa8" "a\0"s},
        MarkCase{"Utf16BELowSurrogateFirst", "\xfe\xff\xdc\x00"s, files::Encoding::Windows1252, true,
                 "\xc3\xbe\xc3\xbf\xc3\x9c\0"s, "\xd1\x8e\xd1\x8f\xd0\xac\0"s},
        MarkCase{"Utf32LE", "\xff\xfe\0\0a\0\0\0\r\0\0\0\n\0\0\0"s, files::Encoding::Utf32LE, false, "a\r\n",
                 "a\r\n"},
        MarkCase{"Utf32BE", "\0\0\xfe\xff\0\0\0a\0\x01\xf6\x00"s, files::Encoding::Utf32BE, false,
                 "a\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80"},
        MarkCase{"Utf32LEMarkOnly", "\xff\xfe\0\0"s, files::Encoding::Utf32LE, false, "", ""},
        // UTF-32 LE's mark begins as UTF-16 LE's does, then a NUL.
        MarkCase{"Utf32LEMarkButUtf16", "\xff\xfe\0\0a\0"s, files::Encoding::Utf16LE, false, "\0a"s, "\0a"s}),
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
