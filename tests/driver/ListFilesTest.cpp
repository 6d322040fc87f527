// The -A, -X and -T list files and the clean-up of the file list: line rules, trimming,
// sorting, exclusion, rename-table format, and the open/read errors of unreadable files.

#include "driver/COptions.h"

#include "DriverFixture.h"
#include "driver/CExcept.h"

#include <ostream>

namespace torvak::test {
namespace {

using Names = std::vector<std::string>;

// The base SetUp runs before EnterTempDir; every test in this group then writes its list files,
// and names them on the command line, by bare relative names such as inc, exc, ren and adir.
class ListFilesTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        EnterTempDir();
    }
};

// Trace: b is kept, #x is a comment, "   a   " is trimmed to a, and the truly empty line is
// dropped. The command-line name c is then merged in and the whole list sorted to a, b, c.
TEST_F(ListFilesTest, IncludeFileTrimsSortsAndDropsCommentsAndEmptyLines) {
    WriteFile("inc", "b\n#x\n   a   \n\n");
    Parse({"-c", "-A", "inc", "c"});
    Options().ReadNameLists();
    EXPECT_EQ(Options().fileList, (Names{"a", "b", "c"}));
}

// Only a hash in the first column marks a comment. Here the blank before it keeps the line as a
// name, and trimming then leaves "#x".
TEST_F(ListFilesTest, IndentedHashIsAName) {
    WriteFile("inc", " #x\n");
    Parse({"-c", "-A", "inc"});
    Options().ReadNameLists();
    EXPECT_EQ(Options().fileList, Names{"#x"});
}

// Unlike an empty line, a line of blanks and tabs is kept and trimmed to the empty name. That name
// sorts ahead of every other entry.
TEST_F(ListFilesTest, BlankLineBecomesEmptyName) {
    WriteFile("inc", "a\n  \t\nb");
    Parse({"-c", "-A", "inc"});
    Options().ReadNameLists();
    EXPECT_EQ(Options().fileList, (Names{"", "a", "b"}));
}

TEST_F(ListFilesTest, LastLineWithoutLineFeedCounts) {
    WriteFile("inc", "x\ny");
    Parse({"-c", "-A", "inc"});
    Options().ReadNameLists();
    EXPECT_EQ(Options().fileList, (Names{"x", "y"}));
}

// Each CR before an LF is taken as part of the line end. The "\r\n\r\n" pair therefore yields an
// empty line, which is dropped rather than kept as an empty name.
TEST_F(ListFilesTest, CarriageReturnLineEndsReadLikeLineFeeds) {
    WriteFile("inc", "b\r\n\r\n#c\r\na\r\n");
    Parse({"-c", "-A", "inc"});
    Options().ReadNameLists();
    EXPECT_EQ(Options().fileList, (Names{"a", "b"}));
}

// Once -A is given, names from the command line get the same trimming and backslash-to-slash
// conversion as lines from the file.
TEST_F(ListFilesTest, IncludeNormalizesCommandLineNamesToo) {
    WriteFile("inc", "d\\e\n");
    Parse({"-c", "-A", "inc", " x\\y "});
    Options().ReadNameLists();
    EXPECT_EQ(Options().fileList, (Names{"d/e", "x/y"}));
}

// The comparison is on unsigned bytes: 'A' (0x41) and 'Z' (0x5A) come before 'a' (0x61), and the
// 0xC3 lead byte sorts last. A signed char comparison would put it first.
TEST_F(ListFilesTest, SortIsByUnsignedBytes) {
    WriteFile("inc", "\xc3\xa9\nZ\na\nab\nA\n");
    Parse({"-c", "-A", "inc"});
    Options().ReadNameLists();
    EXPECT_EQ(Options().fileList, (Names{"A", "Z", "a", "ab", "\xc3\xa9"}));
}

// The exclude file gets the same trimming, comment and backslash rules as the include file. All
// three "b" entries go, while "b/" stays because matching is exact. IsExcluded is case-sensitive,
// so "B" is kept.
TEST_F(ListFilesTest, ExcludeRemovesEveryOccurrenceButNotTrailingSlashForm) {
    WriteFile("exc", "  b \n#a\nz\\y\n");
    Parse({"-c", "-X", "exc", "b", "a", "b", "b/", "z/y"});
    Options().ReadNameLists();
    EXPECT_EQ(Options().excludeList, (Names{"b", "z/y"}));
    EXPECT_EQ(Options().fileList, (Names{"a", "b/"}));
    EXPECT_TRUE(Tool().IsExcluded("b"));
    EXPECT_TRUE(Tool().IsExcluded("z/y"));
    EXPECT_FALSE(Tool().IsExcluded("a"));
    EXPECT_FALSE(Tool().IsExcluded("B"));
}

TEST_F(ListFilesTest, IncludeThenExclude) {
    WriteFile("inc", "a\nb\nc\n");
    WriteFile("exc", "b\n");
    Parse({"-c", "-A", "inc", "-X", "exc"});
    Options().ReadNameLists();
    EXPECT_EQ(Options().fileList, (Names{"a", "c"}));
}

// Old names are trimmed and backslashes become slashes, while new names keep their inner blanks. A
// line that starts with a bar gives the empty old name. For a repeated old name the later line
// wins.
TEST_F(ListFilesTest, RenameTableFormats) {
    WriteFile("ren", "# comment\n"
                     "   \n"
                     "a\\old name  |  new  name  \n"
                     "  plain target with blanks\n"
                     "|emptyold\n"
                     "tab\tsep\n"
                     "dup|first\n"
                     "dup|second\n");
    Parse({"-c", "-T", "ren"});
    Options().ReadRenameTable();
    const std::map<std::string, std::string> expected = {{"a/old name", "new  name"},
                                                         {"plain", "target with blanks"},
                                                         {"", "emptyold"},
                                                         {"tab", "sep"},
                                                         {"dup", "second"}};
    EXPECT_EQ(Options().renameTable, expected);
    std::string target = "unchanged";
    Options().LookUpRename("a/old name", target);
    EXPECT_EQ(target, "new  name");
    // "a/old" has no entry, so target keeps what the previous lookup put there.
    Options().LookUpRename("a/old", target);
    EXPECT_EQ(target, "new  name");
}

TEST_F(ListFilesTest, RenameWithOnlyBlanksAfterSeparatorGivesEmptyNewName) {
    // The separator is the first blank; it is not the last character, so the line is valid.
    WriteFile("ren", "  lone  \n");
    Parse({"-c", "-T", "ren"});
    Options().ReadRenameTable();
    EXPECT_EQ(Options().renameTable, (std::map<std::string, std::string>{{"lone", ""}}));
}

// A bar anywhere on the line wins over an earlier blank, so the whole of "x y" is the old name.
TEST_F(ListFilesTest, RenameSeparatorIsBarBeforeWhiteSpace) {
    WriteFile("ren", "x y|z\n");
    Parse({"-c", "-T", "ren"});
    Options().ReadRenameTable();
    EXPECT_EQ(Options().renameTable, (std::map<std::string, std::string>{{"x y", "z"}}));
}

class BadRenameLineTest : public ListFilesTest,
                          public ::testing::WithParamInterface<const char*> {};

// The bad lines are: one word with no separator, and a separator that is the line's last
// character, with or without leading blanks. The good line before each bad one does not stop the
// error.
TEST_P(BadRenameLineTest, IsError43) {
    WriteFile("ren", std::string("good|line\n") + GetParam() + "\nnever|read\n");
    Parse({"-c", "-T", "ren"});
    const CExcept error = Raised<CExcept>([&] { Options().ReadRenameTable(); });
    EXPECT_EQ(error.GetText(), "TORVAK: wrong format in file ren (error 43). ");
    EXPECT_EQ(Tool().ExitCode(), 43);
}

INSTANTIATE_TEST_SUITE_P(Lines, BadRenameLineTest,
                         ::testing::Values("oneword", "word|", "  word|", "word "));

// The tool is released and a recording log manager is reinstalled on each pass, so every option
// starts from a fresh tool. Both readers are called because only the one that the given option
// feeds meets the file.
TEST_F(ListFilesTest, MissingListFileIsOpenError) {
    for (const char* option : {"-A", "-X", "-T"}) {
        ArchiveTool::Release();
        ArchiveTool::Instance().SetLogMan(std::make_unique<RecordingLogMan>(printed));
        Parse({"-c", option, "missing.lst", "f"});
        const COpenExcept error = Raised<COpenExcept>([&] {
            Options().ReadNameLists();
            Options().ReadRenameTable();
        });
        EXPECT_EQ(error.GetText(),
                  "TORVAK: error opening missing.lst (error 6). No such file or directory")
            << option;
        EXPECT_EQ(Tool().ExitCode(), 6);
    }
}

// A directory has a name that exists but cannot be read as lines. This gives the read error 5, not
// the open error 6.
TEST_F(ListFilesTest, UnreadableListFileIsReadError) {
    std::filesystem::create_directory("adir");
    for (const char* option : {"-A", "-X", "-T"}) {
        ArchiveTool::Release();
        ArchiveTool::Instance().SetLogMan(std::make_unique<RecordingLogMan>(printed));
        Parse({"-c", option, "adir", "f"});
        const CReadExcept error = Raised<CReadExcept>([&] {
            Options().ReadNameLists();
            Options().ReadRenameTable();
        });
        EXPECT_EQ(error.GetText(), "TORVAK: error reading from adir (error 5). ") << option;
        EXPECT_EQ(Tool().ExitCode(), 5);
    }
}

struct NormalizeCase {
    Names input;
    Names output;
    const char* label;
};

void PrintTo(const NormalizeCase& c, std::ostream* os) {
    *os << c.label;
}

class NormalizeTest : public DriverTest, public ::testing::WithParamInterface<NormalizeCase> {};

// Fills fileList directly and needs no files, so it builds on DriverTest rather than
// ListFilesTest.
TEST_P(NormalizeTest, CleansList) {
    Options().fileList = GetParam().input;
    Options().NormalizeFileList();
    EXPECT_EQ(Options().fileList, GetParam().output);
}

// In StarAfterSorted the literal "*" sorts before x like any name, while both dots collapse into a
// single "*" placed last. Trailing-slash removal happens before the duplicate check, so "a/" and
// "a" merge.
INSTANTIATE_TEST_SUITE_P(
    Lists, NormalizeTest,
    ::testing::Values(NormalizeCase{{".", "x"}, {"x", "*"}, "DotBecomesStarAtEnd"},
                      NormalizeCase{{"x", ".", ".", "*"}, {"*", "x", "*"}, "StarAfterSorted"},
                      NormalizeCase{{"a/", "a"}, {"a"}, "TrailingSlashThenDuplicate"},
                      NormalizeCase{{"a\\b\\c"}, {"a/b/c"}, "Backslashes"},
                      NormalizeCase{{"d\\"}, {"d"}, "TrailingBackslash"},
                      NormalizeCase{{"/"}, {""}, "LoneSlash"},
                      NormalizeCase{{"a//"}, {"a/"}, "OnlyOneSlashRemoved"},
                      NormalizeCase{{"c", "b", "c", "a", "b"}, {"a", "b", "c"}, "SortUnique"},
                      NormalizeCase{{"", "", "a"}, {"", "a"}, "EmptyEntries"},
                      NormalizeCase{{}, {}, "Empty"}),
    [](const auto& info) { return std::string(info.param.label); });

// Old names are appended after the existing entries in the map's key order a, b, c, not in the
// order written. They are not sorted together with "z".
TEST_F(ListFilesTest, AddRenamedFilesInTableOrder) {
    Options().fileList = {"z"};
    Options().renameTable = {{"c", "1"}, {"a", "2"}, {"b", "3"}};
    Options().AddRenamedFiles();
    EXPECT_EQ(Options().fileList, (Names{"z", "a", "b", "c"}));
}

} // namespace
} // namespace torvak::test
