// The check of the option combination: every rule with its text, number and system-text
// flag, the order in which rules apply, and the rename-table names added for create.

#include "base/COptions.h"

#include "base/CExcept.h"
#include "support/DriverFixture.h"

#include <cerrno>
#include <ostream>

namespace torvak::test {
namespace {

// One option combination that Validate must reject: the arguments handed to Parse, then the
// message, error number and label that the test checks. The label names the case in test output.
struct RuleCase {
    std::vector<std::string> args;
    std::string text; // without suffix
    int number;
    bool systemText; // the error code set before Validate is appended
    const char* label;
    // When set, this text becomes the message tail in place of the "Permission denied" that
    // systemText would choose. It covers archive patterns that match nothing, where Validate
    // replaces the EACCES set beforehand.
    const char* ownSystemText = nullptr; // Validate's own failure sets the error code
};

// Makes gtest print only the label for a failing case, instead of a byte dump of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.label;
}

class ValidateRuleTest : public DriverTest, public ::testing::WithParamInterface<RuleCase> {};

// Parses the arguments, sets a known error code, and expects Validate to raise a CExcept whose
// full text and number match the case exactly.
TEST_P(ValidateRuleTest, RaisesExactTextAndNumber) {
    const RuleCase& c = GetParam();
    Parse(c.args);
    // EACCES is set before Validate so that rules which append the current error code show a known
    // text ("Permission denied"). Rules that append nothing are caught out if any tail appears.
    platform::SetLastErrorCode(EACCES);
    const CExcept error = Raised<CExcept>([&] { Options().Validate(); });
    // Picks the tail in order: Validate's own system text, then "Permission denied" if systemText
    // is true, otherwise an empty string.
    const std::string tail =
        c.ownSystemText ? c.ownSystemText : (c.systemText ? "Permission denied" : "");
    // For "CreateNoFiles" this builds "TORVAK: no files given for archiving (error 29). Permission
    // denied". For "SignWithFiles" it builds the text, then " (error 20). ", with nothing after
    // it.
    const std::string expected = c.text + " (error " + std::to_string(c.number) + "). " + tail;
    EXPECT_EQ(error.GetText(), expected);
    EXPECT_EQ(error.Number(), c.number);
}

// The no-command message is shared by both cases that give no command at all.
const char* const kNoCommand =
    "TORVAK: please specify a command (one of -c, -x, -t, -d, -a, -m, -l, -S, -M)";

// The name generator turns each label into the test's name, so every label must be unique and a
// valid gtest name.
INSTANTIATE_TEST_SUITE_P(
    Rules, ValidateRuleTest,
    ::testing::Values(
        RuleCase{{"-c"}, "TORVAK: no files given for archiving", 29, true, "CreateNoFiles"},
        RuleCase{{"-cf", "a.ORX"},
                 "TORVAK: no files given for archiving",
                 29,
                 true,
                 "CreateNoFilesWithF"},
        RuleCase{{"-xf", "nodir/*.ORX"},
                 "TORVAK: no archives specified for extracting",
                 29,
                 true,
                 "ExtractPatternMatchesNothing",
                 "No such file or directory"},
        RuleCase{{"-Sf", "nodir/none?.ORX"},
                 "TORVAK: no archives specified for extracting",
                 29,
                 true,
                 "SignPatternMatchesNothing",
                 "No such file or directory"},
        RuleCase{{"-a"}, "TORVAK: no files specified for appending", 29, true, "AppendNoFiles"},
        RuleCase{{"-a", "-T", "t"},
                 "TORVAK: no files specified for appending",
                 29,
                 true,
                 "AppendRenameFileIsNotEnough"},
        RuleCase{{"-l"}, "TORVAK: no files specified for scanning", 29, true, "ScanNoFiles"},
        RuleCase{{"-S", "file"},
                 "TORVAK: additionally files are not allowed for signing an archive",
                 20,
                 false,
                 "SignWithFiles"},
        RuleCase{{"-S", "-A", "list"},
                 "TORVAK: additionally files are not allowed for signing an archive",
                 20,
                 false,
                 "SignWithIncludeFile"},
        RuleCase{{"-Mf", "nodir/none*.smf"},
                 "TORVAK: no manifest specified",
                 20,
                 false,
                 "ManifestNothing"},
        RuleCase{{"-mV"}, "TORVAK: no signatures supported for merging", 53, false, "MergeV"},
        RuleCase{{"-mS"}, "TORVAK: no signatures supported for merging", 53, false, "MergeS"},
        RuleCase{{"-Sm"}, "TORVAK: no signatures supported for merging", 53, false, "SThenMerge"},
        RuleCase{{"-v", "file"}, kNoCommand, 21, true, "NoCommand"},
        RuleCase{{"-c", "-C", "d", "-P", "f"},
                 "TORVAK: don't use both P-option and C-option",
                 22,
                 true,
                 "CAndP"},
        RuleCase{{"-x", "-C", "d"},
                 "TORVAK: use C-option only with create (-c)",
                 23,
                 true,
                 "CWithExtract"},
        RuleCase{{"-a", "-C", "d", "f"},
                 "TORVAK: use C-option only with create (-c)",
                 23,
                 true,
                 "CWithAppend"},
        RuleCase{{"-t", "-T", "r"},
                 "TORVAK: use T-option only with create (-c) or append (-a)",
                 24,
                 true,
                 "TWithList"},
        RuleCase{{"-x", "-X", "e"},
                 "TORVAK: use X-option only with create (-c), append (-a) or scan (-l)",
                 25,
                 true,
                 "XWithExtract"},
        RuleCase{{"-c", "-R", "d", "f"},
                 "TORVAK: use R-option only with extract (-x) or list content (-t)",
                 26,
                 true,
                 "RWithCreate"},
        RuleCase{{"-d", "-R", "d"},
                 "TORVAK: use R-option only with extract (-x) or list content (-t)",
                 26,
                 true,
                 "RWithVerify"},
        RuleCase{
            {"-xs"}, "TORVAK: use s-option only with list content (-t)", 31, true, "sWithExtract"},
        RuleCase{{"-t", "-lower"},
                 "TORVAK: use -lower only with extract (-x)",
                 46,
                 true,
                 "lowerWithList"},
        // Order: the command rules come before the general ones, and the first failing
        // general rule wins.
        RuleCase{{"-c", "-R", "d"},
                 "TORVAK: no files given for archiving",
                 29,
                 true,
                 "CommandRuleFirst"},
        RuleCase{{"-t", "-C", "d", "-P", "-R", "r", "-lower"},
                 "TORVAK: don't use both P-option and C-option",
                 22,
                 true,
                 "FirstGeneralRule"},
        RuleCase{{"-C", "d"}, kNoCommand, 21, true, "NoCommandBeforeC"}),
    [](const auto& info) { return std::string(info.param.label); });

// One option combination that Validate must accept. It holds only the arguments and the test name.
struct PassCase {
    std::vector<std::string> args;
    const char* label;
};

void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.label;
}

class ValidatePassTest : public DriverTest, public ::testing::WithParamInterface<PassCase> {};

// Only checks that Validate does not throw; fileList and other fields are not examined here.
TEST_P(ValidatePassTest, Accepts) {
    Parse(GetParam().args);
    EXPECT_NO_THROW(Options().Validate());
}

// Cases here include commands with no file operand ("-x", "-S", "-d", "-M"), which fall back to
// the default archive. There is also "-mf" with an archive text holding a space, and every signing
// option together with create.
INSTANTIATE_TEST_SUITE_P(
    Combinations, ValidatePassTest,
    ::testing::Values(
        PassCase{{"-c", "f"}, "Create"}, PassCase{{"-c", "-A", "l"}, "CreateFromList"},
        PassCase{{"-c", "-T", "r"}, "CreateFromRenames"},
        PassCase{{"-c", "-C", "d", "-X", "x", "-T", "t", "f"}, "CreateAllOptions"},
        PassCase{{"-a", "-A", "l", "-X", "x", "-T", "t"}, "Append"},
        PassCase{{"-l", "-X", "x", "f"}, "ScanExclude"}, PassCase{{"-x"}, "ExtractDefaultArchive"},
        PassCase{{"-x", "-R", "d", "-lower", "-flat"}, "ExtractOptions"},
        PassCase{{"-ts", "-R", "d"}, "ListOptions"}, PassCase{{"-d"}, "Verify"},
        PassCase{{"-S"}, "SignDefaultArchive"}, PassCase{{"-M"}, "Manifest"},
        PassCase{{"-M", "-manifest", "m"}, "ManifestFile"}, PassCase{{"-mf", "a b"}, "Merge"},
        PassCase{{"-cV", "-H", "SHA1", "-key", "k", "-pwd", "p", "-L", "l", "-y", "SHA512", "-F",
                  "PKCS7", "-tsaurl", "u", "-proxy", "p", "f"},
                 "SigningOptions"},
        PassCase{{"-dV", "-crl", "c"}, "VerifyWithCrl"}),
    [](const auto& info) { return std::string(info.param.label); });

using ValidateTest = DriverTest;

// renameTable is filled directly after Parse. Validate appends the old names after the given file
// "x". The result lists "a" before "b" although "b" was inserted first.
TEST_F(ValidateTest, CreateWithRenamesAddsOldNames) {
    Parse({"-c", "-T", "r", "x"});
    Options().renameTable = {{"b", "B"}, {"a", "A"}};
    Options().Validate();
    EXPECT_EQ(Options().fileList, (std::vector<std::string>{"x", "a", "b"}));
}

// With an include file (-A), create does not add the rename table's names; fileList stays as
// parsed.
TEST_F(ValidateTest, CreateWithRenamesAndIncludeFileAddsNothing) {
    Parse({"-c", "-T", "r", "-A", "l", "x"});
    Options().renameTable = {{"a", "A"}};
    Options().Validate();
    EXPECT_EQ(Options().fileList, (std::vector<std::string>{"x"}));
}

// Append with -T does not add the rename table's names to fileList, unlike create.
TEST_F(ValidateTest, AppendWithRenamesAddsNothing) {
    Parse({"-a", "-T", "r", "x"});
    Options().renameTable = {{"a", "A"}};
    Options().Validate();
    EXPECT_EQ(Options().fileList, (std::vector<std::string>{"x"}));
}

} // namespace
} // namespace torvak::test
