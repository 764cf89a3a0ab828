// The eleven script commands: the parameter text cmd.exe receives and the
// argument list the script receives, from the same values.
#include "cmdmodel.h"
#include "command.h"

#include <gtest/gtest.h>

#include <optional>

using script::Advanced;
using script::Command;
using Args = std::vector<std::string>;

namespace {

struct CommandCase {
    const char *name;
    Command command;
    std::string parameterText;
    Args arguments;
    script::Window window;
};

std::ostream &operator<<(std::ostream &out, const CommandCase &c) { return out << c.name; }

const auto Visible = script::Window::Visible;
const auto Hidden = script::Window::Hidden;

const CommandCase kCommands[] = {
    {"UrlDownDefaults", script::urlDownload("http://v.example/ep1", 0, {}),
     " cmd.exe /c perl script.pl --url \"http://v.example/ep1\" --down",
     {"script.pl", "--url", "http://v.example/ep1", "--down"}, Visible},
    {"UrlWgetEmptyFolderWithHd", script::urlDownload("u", 1, {true, "", true}),
     " cmd.exe /c perl script.pl --url \"u\" --wget --hd",
     {"script.pl", "--url", "u", "--wget", "--hd"}, Visible},
    {"UrlAdvancedUntickedIgnoresFolderAndHd", script::urlDownload("u", 0, {false, "/tmp/d", true}),
     " cmd.exe /c perl script.pl --url \"u\" --down", {"script.pl", "--url", "u", "--down"},
     Visible},
    {"UrlFolderAndHd", script::urlDownload("u", 0, {true, "/home/a b", true}),
     " cmd.exe /c perl script.pl --url \"u\" --down --directory \"/home/a b\" --hd",
     {"script.pl", "--url", "u", "--down", "--directory", "/home/a b", "--hd"}, Visible},
    {"UrlFolderEndingInSeparator", script::urlDownload("u", 1, {true, "C:\\", false}),
     " cmd.exe /c perl script.pl --url \"u\" --wget --directory \"C:\\\"",
     {"script.pl", "--url", "u", "--wget", "--directory", "C:\\"}, Visible},
    {"UrlOfBlanks", script::urlDownload("   ", 0, {}),
     " cmd.exe /c perl script.pl --url \"   \" --down", {"script.pl", "--url", "   ", "--down"},
     Visible},
    {"FileDownloadAllPieces", script::fileDownload("lista.txt", 1, {true, "/srv/v", true}),
     " cmd.exe /c perl script.pl --file \"lista.txt\" --wget --directory \"/srv/v\" --hd",
     {"script.pl", "--file", "lista.txt", "--wget", "--directory", "/srv/v", "--hd"}, Visible},
    {"Recent", script::recentReleases("2"), "cmd.exe /c perl script.pl --new --page 2 > output.txt",
     {"script.pl", "--new", "--page", "2"}, Hidden},
    {"RecentEmptyPage", script::recentReleases(""),
     "cmd.exe /c perl script.pl --new --page  > output.txt", {"script.pl", "--new", "--page"},
     Hidden},
    {"SearchWordsSplit", script::search("one piece", "1"),
     "cmd.exe /c perl script.pl --search one piece --page 1 > output.txt",
     {"script.pl", "--search", "one", "piece", "--page", "1"}, Hidden},
    {"SearchQuotedWordsGroup", script::search("\"one piece\" film", "3"),
     "cmd.exe /c perl script.pl --search \"one piece\" film --page 3 > output.txt",
     {"script.pl", "--search", "one piece", "film", "--page", "3"}, Hidden},
    {"SearchEmpty", script::search("", ""),
     "cmd.exe /c perl script.pl --search  --page  > output.txt",
     {"script.pl", "--search", "--page"}, Hidden},
    {"CategoryIndex", script::categoryIndex("1"),
     "cmd.exe /c perl script.pl --categorie --page 1 > output.txt",
     {"script.pl", "--categorie", "--page", "1"}, Hidden},
    {"CategoryListingWithBlank", script::categoryListing("Slice of Life", "4"),
     "cmd.exe /c perl script.pl --list \"Slice of Life\" --page 4 > output.txt",
     {"script.pl", "--list", "Slice of Life", "--page", "4"}, Hidden},
    {"CategoryListingEmpty", script::categoryListing("", "1"),
     "cmd.exe /c perl script.pl --list \"\" --page 1 > output.txt",
     {"script.pl", "--list", "", "--page", "1"}, Hidden},
    {"CategoryDownload", script::categoryDownload("Acao", "2", 1),
     "cmd.exe /c perl script.pl --list \"Acao\" --page 2 --wget",
     {"script.pl", "--list", "Acao", "--page", "2", "--wget"}, Visible},
    {"CategoryDownloadEmptyPage", script::categoryDownload("A b", "", 0),
     "cmd.exe /c perl script.pl --list \"A b\" --page  --down",
     {"script.pl", "--list", "A b", "--page", "--down"}, Visible},
    {"UrlInformation", script::urlInformation("http://v/1"),
     "cmd.exe /c perl script.pl --url \"http://v/1\" --info > output.txt",
     {"script.pl", "--url", "http://v/1", "--info"}, Hidden},
    {"UrlLinks", script::urlLinks("http://v/1"),
     "cmd.exe /c perl script.pl --url \"http://v/1\" --link > output.txt",
     {"script.pl", "--url", "http://v/1", "--link"}, Hidden},
    {"FileInformation", script::fileInformation("my list.txt"),
     "cmd.exe /c perl script.pl --file \"my list.txt\" --info > output.txt",
     {"script.pl", "--file", "my list.txt", "--info"}, Hidden},
    {"FileLinks", script::fileLinks("l.txt"),
     "cmd.exe /c perl script.pl --file \"l.txt\" --link > output.txt",
     {"script.pl", "--file", "l.txt", "--link"}, Hidden},
};

class Commands : public testing::TestWithParam<CommandCase> {};

TEST_P(Commands, RenderParameterTextArgumentsAndWindow)
{
    const CommandCase &c = GetParam();
    EXPECT_EQ(script::parameterText(c.command), c.parameterText);
    EXPECT_EQ(script::arguments(c.command), c.arguments);
    EXPECT_EQ(c.command.window, c.window);
}

INSTANTIATE_TEST_SUITE_P(All, Commands, testing::ValuesIn(kCommands),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Commands, QuotedValueIsOneArgumentWhateverItHolds)
{
    const std::string hostile = "a \"b\" & c > d.txt | $(rm -rf x) `id`; -e \\\"";
    EXPECT_EQ(script::arguments(script::categoryListing(hostile, "1")),
              (Args{"script.pl", "--list", hostile, "--page", "1"}));
}

struct SplitCase {
    const char *text;
    Args words;
};

class SplitWords : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitWords, AsTheWindowsRuntimeSplitsACommandLine)
{
    EXPECT_EQ(script::splitWords(GetParam().text), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitWords,
    testing::Values(SplitCase{"", {}}, SplitCase{"  \t ", {}}, SplitCase{"a b", {"a", "b"}},
                    SplitCase{"  a\t b  ", {"a", "b"}}, SplitCase{"\"a b\" c", {"a b", "c"}},
                    SplitCase{"a\"b c\"d", {"ab cd"}}, SplitCase{"\"\"", {""}},
                    SplitCase{"x \"\" y", {"x", "", "y"}}, SplitCase{"\"a b", {"a b"}},
                    SplitCase{"a\\\\b", {"a\\\\b"}}, SplitCase{"a\\\"b", {"a\"b"}},
                    SplitCase{"a\\\\\"b c\"", {"a\\b c"}}, SplitCase{"a\\\\\\\"b", {"a\\\"b"}},
                    SplitCase{"\"a\"\"b\" c", {"a\"b", "c"}}, SplitCase{"trail\\", {"trail\\"}},
                    SplitCase{"ação 1", {"ação", "1"}}));

} // namespace

namespace {

struct SafeCase {
    const char *name;
    Command command;
    std::string text;
};

std::ostream &operator<<(std::ostream &out, const SafeCase &c) { return out << c.name; }

class SafeParameterText : public testing::TestWithParam<SafeCase> {};

TEST_P(SafeParameterText, EscapesOnlyWhatCmdWouldActOn)
{
    EXPECT_EQ(script::safeParameterText(GetParam().command), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SafeParameterText,
    testing::Values(
        SafeCase{"OrdinaryValuesUnchanged", script::urlDownload("http://v/a b", 1, {true, "/d", true}),
                 " cmd.exe /c perl script.pl --url \"http://v/a b\" --wget --directory \"/d\" --hd"},
        SafeCase{"EmptyPageUnchanged", script::search("one piece", ""),
                 "cmd.exe /c perl script.pl --search one piece --page  > output.txt"},
        SafeCase{"FolderEndingInBackslash", script::urlDownload("u", 0, {true, "C:\\", true}),
                 " cmd.exe /c perl script.pl --url \"u\" --down --directory \"C:\\\\\" --hd"},
        SafeCase{"Ampersand", script::urlInformation("a & b"),
                 "cmd.exe /c perl script.pl --url ^\"a ^& b^\" --info > output.txt"},
        SafeCase{"DoubleQuotes", script::categoryListing("say \"hi\"", "1"),
                 "cmd.exe /c perl script.pl --list ^\"say \\^\"hi\\^\"^\" --page 1 > output.txt"},
        SafeCase{"Percent", script::fileLinks("100%PATH%"),
                 "cmd.exe /c perl script.pl --file ^\"100^\"^%^\"PATH^\"^%^\"^\" --link > "
                 "output.txt"},
        SafeCase{"SearchWordsQuotedOneByOne", script::search("a|b \"c d\"", "1"),
                 "cmd.exe /c perl script.pl --search ^\"a^|b^\" ^\"c d^\" --page 1 > output.txt"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SafeParameterText, ScriptReceivesTheSameArgumentsAsOnLinux)
{
    const std::string values[] = {
        "plain", "a b", "a & b", "a && b || c", "x > y.txt", "x < /etc/passwd", "a | b",
        "say \"hi\"", "\"unbalanced", "100% %PATH% %%", "%PATH%", "a\\%b%\\", "^caret^", "(paren)", "bang!",
        "C:\\", "C:\\dir\\", "a\\\"b", "\\\\server\\share\\", "ação & café", "", "   "};
    for (const std::string &value : values) {
        for (const Command &command :
             {script::urlInformation(value), script::search(value, value),
              script::categoryDownload(value, "1", 0),
              script::fileDownload(value, 1, {true, value, true})}) {
            SCOPED_TRACE(script::safeParameterText(command));
            EXPECT_EQ(cmdmodel::argumentsThroughCmd(command), script::arguments(command));
        }
    }
}

} // namespace
