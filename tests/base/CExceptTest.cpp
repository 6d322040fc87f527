// The error objects: exact texts, numbers, the suffix and system-text rules, and that building
// one sets no exit code (the report does, except for CInvalExcept).

#include "base/CExcept.h"
#include "manifest/ManifestExcept.h"

#include "manifest/SmfCodes.h"
#include "manifest/VyrCodes.h"
#include "support/DriverFixture.h"

#include <cerrno>
#include <functional>
#include <ostream>

namespace torvak::test {
namespace {

// What the expected text holds after the class's own message: nothing, only the " (error N). "
// suffix, or the suffix followed by the system text for the last error code.
enum class Tail { Nothing, Suffix, SuffixAndSystemText };

// One row per error class: how to build it and what its text and number must be, checked by both
// parameterized tests below.
struct ErrorCase {
    const char* label;
    // Builds the object when the test runs, after the test has staged the last error code, because
    // the text is fixed at construction.
    std::function<CExcept()> make;
    std::string text; // before the suffix
    // The number expected when errno is ENOENT; classes whose number depends on the error code
    // change it when the code is zero, as the second test works out.
    int number;       // with errno = ENOENT (2)
    Tail tail;
};

// The table lives in a function-local static, so it is built once and shared by the tests, the
// index range and the name generator; test parameters are indices into it.
const std::vector<ErrorCase>& Cases() {
    static const std::vector<ErrorCase> cases = {
        {"CExcept3", [] { return CExcept("TORVAK: custom", 29, true); }, "TORVAK: custom", 29,
         Tail::SuffixAndSystemText},
        {"CExceptNoSys", [] { return CExcept("TORVAK: custom", 20, false); }, "TORVAK: custom", 20,
         Tail::Suffix},
        {"CExcept1", [] { return CExcept("TORVAK: internal"); }, "TORVAK: internal", 100,
         Tail::SuffixAndSystemText},
        {"COpen", [] { return COpenExcept("a.ORX"); }, "TORVAK: error opening a.ORX", 6,
         Tail::SuffixAndSystemText},
        {"CRead", [] { return CReadExcept("a.ORX"); }, "TORVAK: error reading from a.ORX", 5,
         Tail::Suffix},
        {"CWrite", [] { return CWriteExcept("a.ORX"); }, "TORVAK: error writing to a.ORX", 4,
         Tail::SuffixAndSystemText},
        {"CChgDir", [] { return CChgDirExcept("d"); }, "TORVAK: can not change to dir d", 102,
         Tail::SuffixAndSystemText},
        {"CGetCwd", [] { return CGetCwdExcept(); }, "TORVAK: can not get working directory ", 17,
         Tail::SuffixAndSystemText},
        {"CChgDate", [] { return CChgDateExcept("f"); }, "TORVAK: can not change date for f", 14,
         Tail::SuffixAndSystemText},
        {"CChgMod", [] { return CChgModExcept("f"); }, "TORVAK: can not set permissions for f", 13,
         Tail::SuffixAndSystemText},
        {"CCreateDir", [] { return CCreateDirExcept("d"); }, "TORVAK: can not create directory d",
         3, Tail::SuffixAndSystemText},
        {"CStat", [] { return CStatExcept("f"); }, "TORVAK: stat() failed for f", 102,
         Tail::SuffixAndSystemText},
        {"CAccess", [] { return CAccessExcept("f"); }, "TORVAK: access() failed for f", 102,
         Tail::SuffixAndSystemText},
        {"CSetFileAttr", [] { return CSetFileAttrExcept("f"); },
         "TORVAK: setting file attributes failed forf", 48, Tail::SuffixAndSystemText},
        {"CGetFilePos", [] { return CGetFilePosExcept(); },
         "TORVAK: could not get position of file pointer.", 51, Tail::SuffixAndSystemText},
        {"CSetFilePointer", [] { return CSetFilePointerExcept(); },
         "TORVAK: could not set position of file pointer.", 52, Tail::SuffixAndSystemText},
        {"CInvalidHandle", [] { return CInvalidHandle(); }, "TORVAK: invalid file handle specified",
         50, Tail::Nothing},
        {"CAddPrivilege", [] { return CAddPrivilegeExcept(" why"); },
         "TORVAK: adding privileges failed. why", 49, Tail::Nothing},
        {"CDiskSpace", [] { return CDiskSpaceExcept("/x"); },
         "TORVAK: error determining disk space for /x", 30, Tail::Nothing},
        {"CConversionEmpty", [] { return CConversionExcept(""); },
         "TORVAK: could not convert from UTF8 string", 47, Tail::Nothing},
        {"CConversionName", [] { return CConversionExcept("n\xe9"); },
         "TORVAK: could not convert n\xe9 to UTF8.", 47, Tail::Nothing},
        {"CUnsupported", [] { return CUnsupportedArchiveException("version 3"); },
         "TORVAK: unsupported archive: version 3", 1, Tail::Nothing},
        {"CDecomp", [] { return CDecompExcept("f"); }, "TORVAK: error decompressing f", 11,
         Tail::Nothing},
        {"CChecksum", [] { return CChecksumExcept("f"); }, "TORVAK: checksum error in f", 12,
         Tail::Nothing},
    };
    return cases;
}

// The parameter is an index into Cases() rather than the row itself, so each test looks its row up
// and the names come from the row labels.
class ErrorTextTest : public DriverTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ErrorTextTest, TextNumberAndExitCodeWithSystemError) {
    const ErrorCase& c = Cases()[GetParam()];
    // A marker exit code; the last check fails if building the error object writes any exit code.
    Tool().SetExitCode(-7);
    // ENOENT makes the system text "No such file or directory" for classes that append it.
    platform::SetLastErrorCode(ENOENT);
    const CExcept error = c.make();
    std::string expected = c.text;
    // The suffix ends in ". " with a trailing blank, so a class without system text still ends in
    // a blank. Example for COpen: "TORVAK: error opening a.ORX (error 6). No such file or
    // directory".
    if (c.tail != Tail::Nothing)
        expected += " (error " + std::to_string(c.number) + "). ";
    if (c.tail == Tail::SuffixAndSystemText)
        expected += "No such file or directory";
    EXPECT_EQ(error.GetText(), expected);
    EXPECT_EQ(error.Number(), c.number);
    EXPECT_EQ(Tool().ExitCode(), -7); // building an error object sets no exit code
}

// With the last error code at zero no system text is appended, but classes that carry the suffix
// still carry it.
TEST_P(ErrorTextTest, NoSystemTextWhenErrorCodeIsZero) {
    const ErrorCase& c = Cases()[GetParam()];
    platform::SetLastErrorCode(0);
    const CExcept error = c.make();
    // Classes with no tail ignore the error code entirely, so the text is the bare message.
    if (c.tail == Tail::Nothing) {
        EXPECT_EQ(error.GetText(), c.text);
    } else {
        // Runtime-error-code classes take errno + 100, so 100 with no error code.
        const int number = c.number >= 100 && c.number != 100 ? 100 : c.number;
        EXPECT_EQ(error.GetText(), c.text + " (error " + std::to_string(number) + "). ");
        EXPECT_EQ(error.Number(), number);
    }
}

// Range is half-open, so it covers indices 0 through size-1. Each label becomes a test name and
// must be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllClasses, ErrorTextTest, ::testing::Range<size_t>(0, Cases().size()),
                         [](const auto& info) { return std::string(Cases()[info.param].label); });

using CExceptTest = DriverTest;

// The system text is read when the object is built. EACCES is set before construction and ENOENT
// after it, yet the text still says "Permission denied".
TEST_F(CExceptTest, SystemTextIsTakenAtConstruction) {
    platform::SetLastErrorCode(EACCES);
    const COpenExcept error("f");
    platform::SetLastErrorCode(ENOENT);
    EXPECT_EQ(error.GetText(), "TORVAK: error opening f (error 6). Permission denied");
}

// A system code given to the constructor is the one reported, whatever the last system error
// is when the object is built; 0 means no system text.
TEST_F(CExceptTest, GivenSystemCodeWinsOverTheLastError) {
    // The last error is EACCES throughout, so each expected system text below can only come from
    // the explicit code.
    platform::SetLastErrorCode(EACCES);
    EXPECT_EQ(COpenExcept("f", ENOENT).GetText(),
              "TORVAK: error opening f (error 6). No such file or directory");
    EXPECT_EQ(CWriteExcept("f", 0).GetText(), "TORVAK: error writing to f (error 4). ");
    EXPECT_EQ(CExcept("TORVAK: t", 28, true, EISDIR).GetText(),
              "TORVAK: t (error 28). Is a directory");
    // With the system-text flag false, even an explicit EISDIR adds nothing after the suffix.
    EXPECT_EQ(CExcept("TORVAK: t", 28, false, EISDIR).GetText(), "TORVAK: t (error 28). ");
    const CChgDirExcept chdir("d", ENOENT);
    // 100 plus ENOENT (2) gives 102, the same number the last error code would have produced.
    EXPECT_EQ(chdir.Number(), 102);
    EXPECT_EQ(chdir.GetText(), "TORVAK: can not change to dir d (error 102). "
                               "No such file or directory");
    // An explicit zero gives the bare base of 100.
    EXPECT_EQ(CAccessExcept("a", 0).Number(), 100);
    // Passing an explicit code does not write it back as the last error.
    EXPECT_EQ(platform::LastErrorCode(), EACCES); // nothing staged, nothing changed
}

TEST_F(CExceptTest, ReadErrorNeverAppendsSystemText) {
    platform::SetLastErrorCode(EIO);
    // CRead carries the suffix but never the system text, even with EIO set.
    EXPECT_EQ(CReadExcept("x").GetText(), "TORVAK: error reading from x (error 5). ");
}

// CInvalExcept has no suffix and number 0, and building it leaves a preset exit code of 12 in
// place.
TEST_F(CExceptTest, InvalExceptLeavesExitCodeAlone) {
    Tool().SetExitCode(12);
    const CInvalExcept error("bad.ORX");
    EXPECT_EQ(error.GetText(), "TORVAK: invalid archive bad.ORX");
    EXPECT_EQ(error.Number(), 0);
    EXPECT_EQ(Tool().ExitCode(), 12);
}

TEST_F(CExceptTest, OnlyInvalExceptLeavesExitCodeAloneWhenReported) {
    // Of the four classes checked, only CInvalExcept reports false, so reporting it does not touch
    // the exit code.
    EXPECT_FALSE(CInvalExcept("a").SetsExitCode());
    EXPECT_TRUE(CExcept("t", 0, false).SetsExitCode());
    EXPECT_TRUE(CWriteExcept("c").SetsExitCode());
    EXPECT_TRUE(CInvalManifestExcept("d", 0, 0).SetsExitCode());
}

// CWriteExcept is not caught by the CReadExcept handler listed first. It falls through to the
// base-class handler, and number 4 shows the object arrived as the write error.
TEST_F(CExceptTest, CatchableByClassAndAsBase) {
    try {
        throw CWriteExcept("a");
    } catch (const CReadExcept&) {
        FAIL() << "caught as the wrong class";
    } catch (const CExcept& error) {
        EXPECT_EQ(error.Number(), 4);
    }
}

// The headline carries the crypto code's symbolic name, then " \nDetail: " and the detail text.
TEST_F(CExceptTest, InvalSignatureHeadlineNamesCryptoCode) {
    const CInvalSignatureExcept error("bad signer", VYR_API_UNKNOWN_SIGNER);
    EXPECT_EQ(error.GetText(), "TORVAK: error in signature verification (error 60). VYR-RC: "
                               "VYR_API_UNKNOWN_SIGNER \nDetail: bad signer");
    EXPECT_EQ(error.Number(), 60);
}

TEST_F(CExceptTest, InvalSignatureUnknownCodeAndLongDetail) {
    const std::string detail(2000, 'd');
    // An unknown code is printed as "Unknown VYR-RC" with eight zero-padded hex digits, so 0x1234
    // becomes 0x00001234. The 2000-character detail must appear whole.
    const CInvalSignatureExcept error(detail, 0x1234);
    EXPECT_EQ(error.GetText(), "TORVAK: error in signature verification (error 60). VYR-RC: "
                               "Unknown VYR-RC 0x00001234 \nDetail: " +
                                   detail);
}

// Input codes for CInvalManifestExcept and the number and headline expected from them; the detail
// is appended after the headline.
struct ManifestCase {
    int smf;
    int vyr;
    int number;
    std::string headline;
};

// The two codes the error is made from; the headline is too long for a listing.
void PrintTo(const ManifestCase& c, std::ostream* os) {
    *os << "smf " << c.smf << ", vyr " << c.vyr;
}

class InvalManifestTest : public DriverTest, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(InvalManifestTest, NumberAndHeadlineFollowTheManifestCode) {
    const ManifestCase& c = GetParam();
    // The exit code is reset before building, matching the other fixtures.
    Tool().SetExitCode(0);
    const CInvalManifestExcept error("the detail", c.smf, c.vyr);
    // The headline always ends in "\nDetail: ", so the detail follows directly.
    EXPECT_EQ(error.GetText(), c.headline + "the detail");
    EXPECT_EQ(error.Number(), c.number);
}

// The rows show how the headline is chosen. Codes 0/0 and 3/-3 give the short headline with no
// suffix. Named SMF codes give their own headlines with numbers 55 to 61. Revocation and
// unknown-signer codes add the VYR name, with 0 shown as VYR_API_OK. SMF_ETSA, SMF_EVYRLIB, 0/5
// and the unlisted 99 give number 54 with both names, and 99 is shown as SMF_UNKNOWN_ERROR.
INSTANTIATE_TEST_SUITE_P(
    Codes, InvalManifestTest,
    ::testing::Values(
        ManifestCase{0, 0, 54, "TORVAK: error in processing the signed manifest file. \nDetail: "},
        ManifestCase{3, -3, 54, "TORVAK: error in processing the signed manifest file. \nDetail: "},
        ManifestCase{SMF_EDIGEST, 0, 57,
                     "TORVAK: invalid digest of archive file(s) (error 57). \nDetail: "},
        ManifestCase{SMF_ELIBRARY, 0, 56,
                     "TORVAK: error in loading the cryptographic library (error 56). \nDetail: "},
        ManifestCase{SMF_EFILENOTFOUND, 0, 58,
                     "TORVAK: at least one file was not signed (error 58). \nDetail: "},
        ManifestCase{SMF_EBODY_NOT_EQUAL, 0, 55,
                     "TORVAK: external manifest differs to internal content (error 55). "
                     "\nDetail: "},
        ManifestCase{SMF_ECRL, 42, 61,
                     "TORVAK: error during certificate revocation check (error 61). VYR-RC: "
                     "VYR_API_BAD_CRL \nDetail: "},
        ManifestCase{SMF_ECRL_REVOKED, 31, 61,
                     "TORVAK: error during certificate revocation check (error 61). VYR-RC: "
                     "VYR_API_REVOCATION_CERT_REVOKED \nDetail: "},
        ManifestCase{SMF_ECRL_MISSING, 0, 61,
                     "TORVAK: error during certificate revocation check (error 61). VYR-RC: "
                     "VYR_API_OK \nDetail: "},
        ManifestCase{SMF_ECRL_OUTDATED, 44, 61,
                     "TORVAK: error during certificate revocation check (error 61). VYR-RC: "
                     "VYR_API_CRL_OUTDATED \nDetail: "},
        ManifestCase{SMF_ESIGNATURE_EXTERNAL, 0, 60,
                     "TORVAK: warning in signature verification (error 60). \nDetail: "},
        ManifestCase{SMF_ESIGNATURE_VALIDATION, 0, 60,
                     "TORVAK: warning in signature verification (error 60). \nDetail: "},
        ManifestCase{SMF_ESIGNATURE_UNKNOWN, 22, 60,
                     "TORVAK: error in signature verification (error 60). VYR-RC: "
                     "VYR_API_UNKNOWN_SIGNER \nDetail: "},
        ManifestCase{SMF_ETSA, 0, 54,
                     "TORVAK: error in processing the signed manifest file (error 54). SMF-RC: "
                     "SMF_ETSA VYR-RC: VYR_API_OK \nDetail: "},
        ManifestCase{SMF_EVYRLIB, 25, 54,
                     "TORVAK: error in processing the signed manifest file (error 54). SMF-RC: "
                     "SMF_EVYRLIB VYR-RC: VYR_API_INVALID_PASSWORD \nDetail: "},
        ManifestCase{0, 5, 54,
                     "TORVAK: error in processing the signed manifest file (error 54). SMF-RC: "
                     "SMF_OK VYR-RC: VYR_API_SIGNER_ERRORS \nDetail: "},
        ManifestCase{99, 0, 54,
                     "TORVAK: error in processing the signed manifest file (error 54). SMF-RC: "
                     "SMF_UNKNOWN_ERROR VYR-RC: VYR_API_OK \nDetail: "}));

} // namespace
} // namespace torvak::test
