// The command-line parser: option words, letter groups with their order rules, name options,
// -p and every parse error with its exact text and number.

#include "base/COptions.h"

#include "base/CExcept.h"
#include "support/DriverFixture.h"
#include "support/PrintQuoted.h"

#include <ostream>
#include <string_view>

namespace torvak::test {
namespace {

using ParseTest = DriverTest;

using test::PrintQuoted;

// A flag-setting argument and the state it must leave; every other flag keeps its default.
struct FlagCase {
    // Arguments passed to the parser, without a program name.
    std::vector<std::string> args;
    // Returns true when the parsed options hold the expected state; only the fields it names are
    // checked.
    bool (*check)(const COptions&);
    // Test-name suffix; it must be a valid gtest name.
    const char* label;
};

void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << c.label;
}

class FlagTest : public DriverTest, public ::testing::WithParamInterface<FlagCase> {};

// Besides the state check, no flag in these tables may print a notice.
TEST_P(FlagTest, SetsExactlyItsFields) {
    Parse(GetParam().args);
    EXPECT_TRUE(GetParam().check(Options()));
    EXPECT_TRUE(printed.empty());
}

// Single-word options. -h and -j both clear setDirPermissions, and only -j also sets force. A lone
// "-" sets no command and does not become a file. Other arguments are kept in order in fileList.
INSTANTIATE_TEST_SUITE_P(
    Words, FlagTest,
    ::testing::Values(
        FlagCase{
            {"-lower"}, [](const COptions& o) { return o.lowerCase && o.command == 0; }, "lower"},
        FlagCase{{"-flat"}, [](const COptions& o) { return o.flat; }, "flat"},
        FlagCase{{"-xnopvalid"},
                 [](const COptions& o) { return o.noPathValidation && o.command == 0; },
                 "xnopvalid"},
        FlagCase{
            {"-V"}, [](const COptions& o) { return o.verifySignature && !o.verbose; }, "WordV"},
        FlagCase{
            {"-v"}, [](const COptions& o) { return o.verbose && !o.verifySignature; }, "Wordv"},
        FlagCase{{"-e"}, [](const COptions& o) { return o.redirectOutput; }, "e"},
        FlagCase{{"-g"}, [](const COptions& o) { return o.ignoreCase; }, "g"},
        FlagCase{{"-h"}, [](const COptions& o) { return !o.setDirPermissions && !o.force; }, "h"},
        FlagCase{{"-j"}, [](const COptions& o) { return !o.setDirPermissions && o.force; }, "j"},
        FlagCase{{"-n"}, [](const COptions& o) { return o.printStatistics; }, "n"},
        FlagCase{{"-P"}, [](const COptions& o) { return o.absolutePaths; }, "P"},
        FlagCase{{"-"},
                 [](const COptions& o) { return o.command == 0 && o.fileList.empty(); },
                 "LoneDash"},
        FlagCase{{"file", "dir/x"},
                 [](const COptions& o) {
                     return o.fileList == std::vector<std::string>{"file", "dir/x"};
                 },
                 "PlainArguments"}),
    [](const auto& info) { return std::string(info.param.label); });

// Letters inside one group. A later command letter replaces an earlier one, within a group and
// across groups. -M alone selects command 9, but next to another command it only adds
// verification. -S alone selects command 8 and clears a -V before it. After c, x or a in the same
// group, S also turns verification on; before c, or after t, it does not.
INSTANTIATE_TEST_SUITE_P(
    Letters, FlagTest,
    ::testing::Values(
        FlagCase{{"-a"}, [](const COptions& o) { return o.command == 5; }, "a"},
        FlagCase{{"-c"}, [](const COptions& o) { return o.command == 1; }, "c"},
        FlagCase{{"-d"}, [](const COptions& o) { return o.command == 2; }, "d"},
        FlagCase{{"-x"}, [](const COptions& o) { return o.command == 3; }, "x"},
        FlagCase{{"-t"}, [](const COptions& o) { return o.command == 4; }, "t"},
        FlagCase{{"-m"}, [](const COptions& o) { return o.command == 6; }, "m"},
        FlagCase{{"-l"}, [](const COptions& o) { return o.command == 7; }, "l"},
        FlagCase{{"-xt"}, [](const COptions& o) { return o.command == 4; }, "LastCommandWins"},
        FlagCase{{"-c", "-x"},
                 [](const COptions& o) { return o.command == 3; },
                 "LastCommandWinsAcrossGroups"},
        FlagCase{{"-tg"}, [](const COptions& o) { return o.ignoreCase; }, "g"},
        FlagCase{{"-xh"}, [](const COptions& o) { return !o.setDirPermissions && !o.force; }, "h"},
        FlagCase{{"-ci"}, [](const COptions& o) { return o.ignoreInaccessible; }, "i"},
        FlagCase{{"-xj"}, [](const COptions& o) { return o.force && !o.setDirPermissions; }, "j"},
        FlagCase{{"-tn"}, [](const COptions& o) { return o.printStatistics; }, "n"},
        FlagCase{{"-cr"}, [](const COptions& o) { return !o.resolveLinks; }, "r"},
        FlagCase{{"-ts"}, [](const COptions& o) { return o.freeSpaceCheck; }, "s"},
        FlagCase{{"-tv"}, [](const COptions& o) { return o.verbose && !o.verifySignature; }, "v"},
        FlagCase{{"-tV"}, [](const COptions& o) { return o.verifySignature && !o.verbose; }, "V"},
        FlagCase{{"-M"},
                 [](const COptions& o) { return o.command == 9 && o.verifySignature; },
                 "MAlone"},
        FlagCase{{"-tM"},
                 [](const COptions& o) { return o.command == 4 && o.verifySignature; },
                 "MAfterCommand"},
        FlagCase{{"-Mt"},
                 [](const COptions& o) { return o.command == 4 && o.verifySignature; },
                 "CommandAfterM"},
        FlagCase{{"-S"},
                 [](const COptions& o) { return o.command == 8 && o.sign && !o.verifySignature; },
                 "SAlone"},
        FlagCase{{"-VS"},
                 [](const COptions& o) { return o.command == 8 && o.sign && !o.verifySignature; },
                 "SAloneClearsVerify"},
        FlagCase{{"-cS"},
                 [](const COptions& o) { return o.command == 1 && o.sign && o.verifySignature; },
                 "cSVerifies"},
        FlagCase{{"-Sc"},
                 [](const COptions& o) { return o.command == 1 && o.sign && !o.verifySignature; },
                 "ScSignsOnly"},
        FlagCase{{"-xS"},
                 [](const COptions& o) { return o.command == 3 && o.sign && o.verifySignature; },
                 "xS"},
        FlagCase{{"-aS"},
                 [](const COptions& o) { return o.command == 5 && o.sign && o.verifySignature; },
                 "aS"},
        FlagCase{{"-tS"},
                 [](const COptions& o) { return o.command == 4 && o.sign && !o.verifySignature; },
                 "tSNothingMore"},
        FlagCase{{"-ivnrgs"},
                 [](const COptions& o) {
                     // A group with no command letter keeps command 0; r clears resolveLinks
                     // rather than setting anything.
                     return o.ignoreInaccessible && o.verbose && o.printStatistics &&
                            !o.resolveLinks && o.ignoreCase && o.freeSpaceCheck && o.command == 0;
                 },
                 "SeveralFlags"}),
    [](const auto& info) { return std::string("Group_") + info.param.label; });

// Name-taking words: each stores the following argument in its own field.
struct NameCase {
    const char* word;
    // Pointer to the COptions member that stores the option's value, read back through .* in the
    // tests.
    const char* COptions::*field;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    PrintQuoted(c.word, os);
}

class NameOptionTest : public DriverTest, public ::testing::WithParamInterface<NameCase> {};

// The field must hold the very pointer found at pointers[2], the fixture's slot for "value", not a
// copy of the text.
TEST_P(NameOptionTest, StoresPointerIntoArgumentVector) {
    Parse({GetParam().word, "value"});
    const char* stored = Options().*(GetParam().field);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored, pointers[2]); // not a copy
    EXPECT_STREQ(stored, "value");
    EXPECT_TRUE(Options().fileList.empty());
}

TEST_P(NameOptionTest, SecondUseIsError18) {
    // The message names the option without its leading dash, for example "key" for "-key".
    const std::string name = std::string(GetParam().word).substr(1);
    const CExcept error = Raised<CExcept>([&] {
        Parse({GetParam().word, "a", GetParam().word, "b"});
    });
    EXPECT_EQ(error.GetText(), "TORVAK: " + name + ": use option only once (error 18). ");
    EXPECT_EQ(error.Number(), 18);
}

TEST_P(NameOptionTest, MissingValueIsError19) {
    const std::string name = std::string(GetParam().word).substr(1);
    const CExcept error = Raised<CExcept>([&] { Parse({GetParam().word}); });
    EXPECT_EQ(error.GetText(),
              "TORVAK: " + name + "-option specified without filename (error 19). ");
    EXPECT_EQ(error.Number(), 19);
}

// A value that starts with a dash counts as missing, so "-v" is not taken as the filename.
TEST_P(NameOptionTest, ValueBeginningWithDashIsError19) {
    const std::string name = std::string(GetParam().word).substr(1);
    const CExcept error = Raised<CExcept>([&] { Parse({GetParam().word, "-v"}); });
    EXPECT_EQ(error.GetText(),
              "TORVAK: " + name + "-option specified without filename (error 19). ");
}

// word + 1 skips the dash, so the test names are the bare option words.
INSTANTIATE_TEST_SUITE_P(
    Words, NameOptionTest,
    ::testing::Values(
        NameCase{"-X", &COptions::excludeFile}, NameCase{"-T", &COptions::renameFile},
        NameCase{"-C", &COptions::changeDir}, NameCase{"-f", &COptions::archiveArg},
        NameCase{"-A", &COptions::includeFile}, NameCase{"-R", &COptions::extractDir},
        NameCase{"-H", &COptions::hashAlgorithm}, NameCase{"-key", &COptions::keyName},
        NameCase{"-L", &COptions::cryptoLibrary}, NameCase{"-pwd", &COptions::password},
        NameCase{"-y", &COptions::signatureHash}, NameCase{"-manifest", &COptions::manifestFile},
        NameCase{"-crl", &COptions::crlFile}, NameCase{"-F", &COptions::signatureFormat},
        NameCase{"-tsaurl", &COptions::tsaUrl}, NameCase{"-proxy", &COptions::proxy}),
    [](const auto& info) { return std::string(info.param.word + 1); });

// Inside a group, f takes the next argument as the archive name and ends the group, so the v after
// it is never read. The next argument, "file", still goes to fileList.
TEST_F(ParseTest, FInGroupTakesNextArgumentAndIgnoresRestOfGroup) {
    Parse({"-cfv", "a.ORX", "file"});
    EXPECT_EQ(Options().command, 1);
    EXPECT_STREQ(Options().archiveArg, "a.ORX");
    EXPECT_FALSE(Options().verbose);
    EXPECT_EQ(Options().fileList, std::vector<std::string>{"file"});
}

// f is the last letter of the group and no argument follows it, so its value is missing.
TEST_F(ParseTest, FInGroupAsLastArgumentIsError19) {
    const CExcept error = Raised<CExcept>([&] { Parse({"-xvf"}); });
    EXPECT_EQ(error.GetText(), "TORVAK: f-option specified without filename (error 19). ");
    EXPECT_EQ(error.Number(), 19);
}

// The f in a group and the word -f write the same archiveArg field, so the second use is error 18.
TEST_F(ParseTest, GroupFAndWordFShareOneField) {
    const CExcept error = Raised<CExcept>([&] { Parse({"-xf", "a", "-f", "b"}); });
    EXPECT_EQ(error.GetText(), "TORVAK: f: use option only once (error 18). ");
}

// The parser's error picks up the staged ENOENT text after the suffix.
TEST_F(ParseTest, SystemTextFollowsSuffixWhenErrorCodeSet) {
    platform::SetLastErrorCode(ENOENT);
    const CExcept error = Raised<CExcept>([&] { Parse({"-xvf"}); });
    EXPECT_EQ(error.GetText(),
              "TORVAK: f-option specified without filename (error 19). No such file or directory");
}

struct UnknownCase {
    std::vector<std::string> args;
    // The remainder of the argument from the first character the parser rejects, as quoted in the
    // message.
    const char* rest;
};

// The arguments, each quoted, separated by blanks.
void PrintTo(const UnknownCase& c, std::ostream* os) {
    // Blanks go only between arguments, so a single argument prints with no leading blank.
    for (size_t i = 0; i < c.args.size(); ++i) {
        if (i > 0)
            *os << ' ';
        PrintQuoted(c.args[i], os);
    }
}

class UnknownLetterTest : public DriverTest, public ::testing::WithParamInterface<UnknownCase> {};

TEST_P(UnknownLetterTest, IsError20WithRestOfArgument) {
    const CExcept error = Raised<CExcept>([&] { Parse(GetParam().args); });
    EXPECT_EQ(error.GetText(),
              std::string("TORVAK: unknown command option ") + GetParam().rest + " (error 20). ");
    EXPECT_EQ(error.Number(), 20);
}

// The quoted rest begins at the rejected letter. Letters such as X, T, e and p are not accepted
// inside a group after a command. "-lowerx" is not the word -lower, so l is read as a command
// letter and the rest starts at o. "--" gives "-", and "-Pc" quotes the whole group because P is
// not accepted as its first letter.
INSTANTIATE_TEST_SUITE_P(Letters, UnknownLetterTest,
                         ::testing::Values(UnknownCase{{"-Pc"}, "Pc"}, UnknownCase{{"-cX"}, "X"},
                                           UnknownCase{{"-xvq", "f"}, "q"},
                                           UnknownCase{{"-cT"}, "T"}, UnknownCase{{"-ce"}, "e"},
                                           UnknownCase{{"-cp"}, "p"}, UnknownCase{{"-xC"}, "C"},
                                           UnknownCase{{"-tA1"}, "A1"}, UnknownCase{{"--"}, "-"},
                                           UnknownCase{{"-backupx"}, "backupx"},
                                           UnknownCase{{"-lowerx"}, "owerx"},
                                           UnknownCase{{"-tR"}, "R"}, UnknownCase{{"-cH"}, "H"},
                                           UnknownCase{{"-cL"}, "L"}, UnknownCase{{"-cy"}, "y"},
                                           UnknownCase{{"-cF"}, "F"}));

// Parsing stops at z, so the -f after it never reports error 19.
TEST_F(ParseTest, UnknownLetterStopsParsingAtOnce) {
    const CExcept error = Raised<CExcept>([&] { Parse({"-cz", "-f"}); });
    EXPECT_EQ(error.Number(), 20); // not 19 for the -f after it
}

// -backup only prints the notice. It is not added to fileList, and the -t after it is still
// parsed.
TEST_F(ParseTest, BackupWordPrintsNoticeOnly) {
    Parse({"-backup", "-t"});
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0],
              "TORVAK: option -backup only supported by UNICODE TORVAK (option ignored)");
    EXPECT_EQ(Options().command, 4);
    EXPECT_TRUE(Options().fileList.empty());
}

struct PermissionCase {
    const char* value;
    int permissions;
};

void PrintTo(const PermissionCase& c, std::ostream* os) {
    PrintQuoted(c.value, os);
}

class PermissionTest : public DriverTest, public ::testing::WithParamInterface<PermissionCase> {};

// The value is read as octal with leading blanks skipped and a plus sign allowed. For example, "
// 17" gives 15 and "7777" gives 4095; the text pointer is kept as well.
TEST_P(PermissionTest, ReadsOctalLikeTheCLibrary) {
    Parse({"-p", GetParam().value});
    EXPECT_STREQ(Options().permissionsText, GetParam().value);
    EXPECT_EQ(Options().permissions, GetParam().permissions);
}

INSTANTIATE_TEST_SUITE_P(Values, PermissionTest,
                         ::testing::Values(PermissionCase{"0644", 420}, PermissionCase{"755", 493},
                                           PermissionCase{"  17", 15}, PermissionCase{"+7", 7},
                                           PermissionCase{"0", 0}, PermissionCase{"7777", 4095},
                                           PermissionCase{"07777", 4095}));

// Renew() is called before each value so that each parse starts anew. "-7" fails because of its
// sign, "08" because 8 is left after the digit 0, and "10000" because it is 4096, above 07777.
TEST_F(ParseTest, PermissionOutsideThePermissionBitsIsError27) {
    // A sign, trailing characters or bits above 07777 would reach the file-type bits.
    for (const char* value :
         {"-7", "-1", "08", "12x", "7x", "10000", "777777777777", "-777777777777"}) {
        Renew();
        const CExcept error = Raised<CExcept>([&] { Parse({"-p", value}); });
        EXPECT_EQ(error.GetText(), std::string("TORVAK: p-option value must be an octal number "
                                               "from 0 to 7777: ") +
                                       value + " (error 27). ")
            << value;
        EXPECT_EQ(error.Number(), 27);
    }
}

// A value that has no octal digit where the number should start gets the shorter message. "-v"
// lands here, while "-1" in the loop above gets the range message.
TEST_F(ParseTest, PermissionWithoutOctalDigitIsError27) {
    for (const char* value : {"9", "", "abc", "-v", " +"}) {
        Renew();
        const CExcept error = Raised<CExcept>([&] { Parse({"-p", value}); });
        EXPECT_EQ(error.GetText(), "TORVAK: no octal value specified for p-option (error 27). ")
            << value;
        EXPECT_EQ(error.Number(), 27);
    }
}

// -p as the last argument is dropped without an error, and the earlier -c still counts.
TEST_F(ParseTest, PermissionAtEndIsIgnored) {
    Parse({"-c", "-p"});
    EXPECT_EQ(Options().permissionsText, nullptr);
    EXPECT_EQ(Options().permissions, 0);
    EXPECT_EQ(Options().command, 1);
}

TEST_F(ParseTest, PermissionTwiceIsError18) {
    const CExcept error = Raised<CExcept>([&] { Parse({"-p", "644", "-p", "600"}); });
    // The wording differs from the name options' "p: use option only once".
    EXPECT_EQ(error.GetText(), "TORVAK: use p-option only once (error 18). ");
}

// "-c" is taken as the value of -p and fails, so command stays 0.
TEST_F(ParseTest, PermissionConsumesItsValueEvenIfNotANumber) {
    // The value is taken even when it looks like an option; it is then no octal number.
    EXPECT_THROW(Parse({"-p", "-c"}), CExcept);
    EXPECT_EQ(Options().command, 0);
}

TEST_F(ParseTest, ArgumentsAfterNameOptionStayFiles) {
    // -A takes only "list". The later -v is still parsed as an option, and "a" and "b" become
    // files.
    Parse({"-c", "-A", "list", "a", "-v", "b"});
    EXPECT_STREQ(Options().includeFile, "list");
    EXPECT_TRUE(Options().verbose);
    EXPECT_EQ(Options().fileList, (std::vector<std::string>{"a", "b"}));
}

} // namespace
} // namespace torvak::test
