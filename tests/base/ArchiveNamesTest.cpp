// Splitting of the -f argument into archive names (comma and white-space modes), pattern
// expansion with and without -g, and the wildcard matcher behind it.

#include "base/COptions.h"

#include "base/NameUtils.h"
#include "support/DriverFixture.h"
#include "support/PrintQuoted.h"

#include <ostream>
#include <string_view>

namespace torvak::test {
namespace {

// Each test drives the option parser through the DriverTest fixture: Parse takes an argument list,
// and Options() exposes the parsed state whose ArchiveNames splits the -f text on its first call.
// Expansion tests create files in a temporary directory first and then either parse a -f argument
// or call ExpandArchivePattern directly. That call appends matches to archiveNames and returns how
// many it added. The split and wildcard cases are table rows; their PrintTo overloads give gtest
// readable names and failure text.
struct SplitCase {
    std::string argument;
    std::vector<std::string> names;
    const char* label;
};

// Printing only the label keeps failure output short; the argument itself may hold tabs and
// newlines.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.label;
}

class SplitTest : public DriverTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, GivesNames) {
    Parse({"-t", "-f", GetParam().argument});
    EXPECT_EQ(Options().ArchiveNames(), GetParam().names);
    EXPECT_TRUE(Options().archiveListParsed);
}

// The naming lambda turns each label into the test name, so labels must be unique identifiers. The
// rows show that a comma anywhere switches to comma mode. In that mode blanks inside a name are
// kept, blanks directly after a comma are dropped, and empty names from comma runs or a trailing
// comma vanish. A trailing blank still yields one empty name.
INSTANTIATE_TEST_SUITE_P(
    Modes, SplitTest,
    ::testing::Values(
        SplitCase{"a.ORX", {"a.ORX"}, "Single"}, SplitCase{"a b", {"a", "b"}, "Blank"},
        SplitCase{"a\tb\nc", {"a", "b", "c"}, "OtherWhiteSpace"},
        SplitCase{"a   b", {"a", "b"}, "BlankRun"}, SplitCase{"a, b", {"a", "b"}, "CommaBlank"},
        SplitCase{"a,b", {"a", "b"}, "Comma"}, SplitCase{"a,,,b", {"a", "b"}, "CommaRun"},
        SplitCase{"my archive.ORX,", {"my archive.ORX"}, "BlanksKeptInCommaMode"},
        SplitCase{"my archive.ORX", {"my", "archive.ORX"}, "BlanksSplitWithoutComma"},
        SplitCase{"a ,b", {"a ", "b"}, "BlankBeforeCommaStays"},
        SplitCase{"a b ", {"a", "b", ""}, "TrailingBlankGivesEmptyName"},
        SplitCase{"a,b, ", {"a", "b", ""}, "TrailingBlankAfterComma"},
        SplitCase{",a", {"", "a"}, "LeadingComma"}, SplitCase{" a", {"", "a"}, "LeadingBlank"},
        SplitCase{"a,", {"a"}, "TrailingComma"}, SplitCase{"a,,", {"a"}, "TrailingCommas"},
        SplitCase{"", {""}, "Empty"}, SplitCase{"a, b c,d", {"a", "b c", "d"}, "MixedCommaMode"}),
    [](const auto& info) { return std::string(info.param.label); });

using ArchiveNamesTest = DriverTest;

TEST_F(ArchiveNamesTest, DefaultWithoutF) {
    Parse({"-t"});
    EXPECT_EQ(Options().ArchiveNames(), std::vector<std::string>{"DEFAULT.ORX"});
}

// The first call splits; later calls return archiveNames as it stands, so a name pushed in between
// survives.
TEST_F(ArchiveNamesTest, SplitsOnlyOnce) {
    Parse({"-t", "-f", "a b"});
    Options().ArchiveNames();
    Options().archiveNames.push_back("added");
    EXPECT_EQ(Options().ArchiveNames(), (std::vector<std::string>{"a", "b", "added"}));
}

// The match is case-exact, so "B.orx" is left out, while a leading dot is not hidden.
TEST_F(ArchiveNamesTest, PatternExpandsInDirectoryOrder) {
    EnterTempDir();
    for (const char* name : {"b.ORX", "a.ORX", "c.txt", ".h.ORX", "B.orx"})
        WriteFile(name, "x");
    Parse({"-t", "-f", "*.ORX"});
    EXPECT_EQ(Options().ArchiveNames(), (std::vector<std::string>{".h.ORX", "a.ORX", "b.ORX"}));
}

// The backslash in the pattern comes back as a slash. "x?" takes x1 but not x22, and plain.ORX is
// kept although no such file exists.
TEST_F(ArchiveNamesTest, PatternInSubdirectoryKeepsDirectoryPart) {
    EnterTempDir();
    std::filesystem::create_directory("sub");
    WriteFile("sub/x1.ORX", "");
    WriteFile("sub/x22.ORX", "");
    Parse({"-t", "-f", "sub\\x?.ORX, plain.ORX"});
    EXPECT_EQ(Options().ArchiveNames(), (std::vector<std::string>{"sub/x1.ORX", "plain.ORX"}));
}

// The count returned is the number of names added; a directory that does not exist gives 0.
TEST_F(ArchiveNamesTest, PatternMatchingNothingAddsNothing) {
    EnterTempDir();
    Parse({"-t", "-f", "*.ORX none.ORX"});
    EXPECT_EQ(Options().ArchiveNames(), std::vector<std::string>{"none.ORX"});
    EXPECT_EQ(Options().ExpandArchivePattern("missing/*.ORX", false), 0);
}

// "-tgf" bundles -t, -g and -f. With -g a plain name is replaced by the file's name as it is on
// disk.
TEST_F(ArchiveNamesTest, IgnoreCaseFindsNameInItsRealCase) {
    EnterTempDir();
    WriteFile("Data.ORX", "");
    WriteFile("other.ORX", "");
    Parse({"-tgf", "data.orx"});
    EXPECT_EQ(Options().ArchiveNames(), std::vector<std::string>{"Data.ORX"});
}

TEST_F(ArchiveNamesTest, IgnoreCaseWithPatternAndDirectory) {
    EnterTempDir();
    std::filesystem::create_directory("Dir");
    WriteFile("Dir/A1.ORX", "");
    WriteFile("Dir/a2.orx", "");
    WriteFile("Dir/b.orx", "");
    // Both case variants of the extension match; b.orx fails only on its first letter.
    EXPECT_EQ(Options().ExpandArchivePattern("Dir/a*.ORX", true), 2);
    EXPECT_EQ(Options().archiveNames, (std::vector<std::string>{"Dir/A1.ORX", "Dir/a2.orx"}));
    // The directory part is compared without case too, but kept as given.
    Options().archiveNames.clear();
    EXPECT_EQ(Options().ExpandArchivePattern("Dir/B.ORX", true), 1);
    EXPECT_EQ(Options().archiveNames, std::vector<std::string>{"Dir/b.orx"});
}

TEST_F(ArchiveNamesTest, WithoutIgnoreCaseMatchIsExact) {
    EnterTempDir();
    WriteFile("Data.ORX", "");
    EXPECT_EQ(Options().ExpandArchivePattern("data*", false), 0);
    EXPECT_EQ(Options().ExpandArchivePattern("Data*", false), 1);
}

TEST_F(ArchiveNamesTest, AbsolutePattern) {
    EnterTempDir();
    WriteFile("z.ORX", "");
    const std::string dir = tempDir.string();
    // An absolute directory part is kept in each result exactly as it was given.
    EXPECT_EQ(Options().ExpandArchivePattern(dir + "/*.ORX", false), 1);
    EXPECT_EQ(Options().archiveNames, std::vector<std::string>{dir + "/z.ORX"});
}

struct MatchCase {
    const char* text;
    const char* pattern;
    bool match;
};

using test::PrintQuoted;

// The text, then the pattern.
void PrintTo(const MatchCase& c, std::ostream* os) {
    PrintQuoted(c.text, os);
    *os << " ~ ";
    PrintQuoted(c.pattern, os);
}

class MatchWildcardTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchWildcardTest, Decides) {
    EXPECT_EQ(MatchWildcard(GetParam().text, GetParam().pattern), GetParam().match)
        << GetParam().text << " ~ " << GetParam().pattern;
}

// The rows show that '*' crosses '/' and that a literal '*' in the text is matched by '*'.
// Consecutive stars act as one. The last row needs every star to be tried before the answer comes
// out false.
INSTANTIATE_TEST_SUITE_P(
    Table, MatchWildcardTest,
    ::testing::Values(MatchCase{"abc", "abc", true}, MatchCase{"abc", "abd", false},
                      MatchCase{"abc", "ab", false}, MatchCase{"ab", "abc", false},
                      MatchCase{"", "", true}, MatchCase{"", "*", true}, MatchCase{"", "?", false},
                      MatchCase{"a", "?", true}, MatchCase{"ab", "?", false},
                      MatchCase{"anything", "*", true}, MatchCase{"a.ORX", "*.ORX", true},
                      MatchCase{"a.ORXX", "*.ORX", false}, MatchCase{"ab", "a*b", true},
                      MatchCase{"axxbxxb", "a*b", true}, MatchCase{"axxbxxc", "a*b", false},
                      MatchCase{"abcabd", "*abd", true}, MatchCase{"aaa", "a*a*a", true},
                      MatchCase{"aa", "a*a*a", false}, MatchCase{"x.tar.gz", "*.*.gz", true},
                      MatchCase{"abc", "a**c", true}, MatchCase{"abc", "*?*", true},
                      MatchCase{"abc", "????", false}, MatchCase{"ABC", "abc", false},
                      MatchCase{"a*c", "a*c", true}, MatchCase{"dir/f", "*", true},
                      MatchCase{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false}));

// Only the part after the last '/' is inspected, and a backslash does not count as a separator
// there.
TEST(NameUtils, HasWildcardLooksAtLastComponentOnly) {
    EXPECT_TRUE(HasWildcard("*.ORX"));
    EXPECT_TRUE(HasWildcard("dir/a?.ORX"));
    EXPECT_FALSE(HasWildcard("d*r/a.ORX"));
    EXPECT_FALSE(HasWildcard("plain"));
    EXPECT_FALSE(HasWildcard(""));
    EXPECT_TRUE(HasWildcard("c:\\d\\*")); // no slash: the whole name counts
}

TEST(NameUtils, NormalizeSlashes) {
    // Every backslash becomes one slash, so a doubled backslash turns into a doubled slash.
    std::string name = "a\\b\\\\c/d";
    NormalizeSlashes(name);
    EXPECT_EQ(name, "a/b//c/d");
}

TEST(NameUtils, TrimRemovesListWhiteSpaceOnly) {
    // Only the six ASCII white-space characters are stripped, from both ends. Inner blanks stay,
    // and the byte 0xA0 is kept.
    EXPECT_EQ(Trim(" \t\r\n\v\fa b\f\v\n\r\t "), "a b");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim("\xa0x\xa0"), "\xa0x\xa0");
}

} // namespace
} // namespace torvak::test
