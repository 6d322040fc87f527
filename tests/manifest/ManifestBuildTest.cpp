// Building a manifest through the library interface: initialisation and its errors, the
// header and body lines, names, growth beyond the inline buffer, the recording rules, the
// refusals of signing, and the trace.

#include "manifest/Manifest.h"
#include "manifest/ManifestFixture.h"
#include "manifest/ManifestTrace.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace torvak {
namespace {

using test::AddFiles;
using test::InitContext;
using test::Text;

// Digest text the tests expect on the line of a zero-byte file under the default algorithm;
// kAbcSha256 is the one expected for the content "abc".
constexpr const char* kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbcSha256 =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Expected header for a given Hash and Signature value, ending with the empty line after the Body
// key; the library writes it ahead of the first body line, so headerLength equals the size of this
// string.
std::string Header(const std::string& hash, const std::string& signature) {
    return "QIM-MANIFEST\nVersion: 1.0\nHash: " + hash + "\nSignature: " + signature +
           "\nBody: Digest | Name-Length | Name\n\n";
}

TEST(ManifestBuild, DefaultHeaderAndLines) {
    auto ctx = InitContext();
    // The backslashes of the second name come out as slashes, and the length field is the name's
    // byte count as four lower-case hex digits: "empty" has 5 bytes, giving 0005, and
    // "dir/sub/f.txt" has 13, giving 000d.
    AddFiles(ctx.get(), {{"empty", ""}, {"dir\\sub\\f.txt", "abc"}});
    EXPECT_EQ(Text(*ctx), Header("SHA256", "PKCS7-TSTAMP") + kEmptySha256 + " 0005 empty\n" +
                              kAbcSha256 + " 000d dir/sub/f.txt\n");
    EXPECT_EQ(ctx->mode, MANIFEST_MODE_WRITING);
    EXPECT_EQ(ctx->entryCount, 2u);
    EXPECT_EQ(ctx->headerLength, Header("SHA256", "PKCS7-TSTAMP").size());
    // The text holds the header followed by the body and nothing else, since nothing has ended the
    // body yet.
    EXPECT_EQ(ctx->headerLength + ctx->bodyLength, ctx->textLength);
    EXPECT_EQ(ManifestGetResult(ctx.get()), SMF_OK);
    EXPECT_STREQ(ManifestGetDetail(ctx.get()), "");
}

TEST(ManifestBuild, NameLengthCountsUtf8Bytes) {
    auto ctx = InitContext();
    const std::string name = "gr\xc3\xbc\xc3\x9f.txt"; // 6 characters, 10 bytes
    AddFiles(ctx.get(), {{name, ""}});
    // Ten bytes give the length field 000a, so the field counts bytes, not characters.
    EXPECT_NE(Text(*ctx).find(std::string(kEmptySha256) + " 000a " + name + "\n"),
              std::string::npos);
}

// One header case: the three arguments passed to ManifestInit (null takes the default) and the
// Hash and Signature values expected in the written header.
struct HeaderCase {
    const char* fileHash;
    const char* format;
    const char* signatureHash;
    const char* hashLine;
    const char* signatureLine;
};

class ManifestHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ManifestHeaderTest, WrittenWithFirstFile) {
    const HeaderCase& c = GetParam();
    auto ctx = InitContext(c.fileHash, c.format, c.signatureHash);
    EXPECT_EQ(ctx->textLength, 0u); // nothing before the first file
    AddFiles(ctx.get(), {{"a", "x"}});
    // Only the header prefix is compared, since the body line depends on the algorithm's digest.
    EXPECT_EQ(Text(*ctx).substr(0, Header(c.hashLine, c.signatureLine).size()),
              Header(c.hashLine, c.signatureLine));
}

// The cases show the header rules: algorithm names match without regard to case, with a single
// hyphen dropped (sha-256 gives SHA256, CRC-32 gives CRC32); a null signature hash means SHA256;
// the signature hash is appended after a comma unless the format is PKCS7-TSTAMP and the hash
// SHA256; a format beginning with PKCS7-TSTAMP is written as PKCS7-TSTAMP.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestHeaderTest,
    ::testing::Values(HeaderCase{"SHA512", nullptr, "SHA256", "SHA512", "PKCS7-TSTAMP,SHA256"},
                      HeaderCase{"SHA256", nullptr, "SHA256", "SHA256", "PKCS7-TSTAMP"},
                      HeaderCase{"sha-256", nullptr, "Sha-256", "SHA256", "PKCS7-TSTAMP"},
                      HeaderCase{"md5", "PKCS7", nullptr, "MD5", "PKCS7,SHA256"},
                      HeaderCase{"CRC-32", "PKCS7-TSTAMP-whatever", "sha512", "CRC32",
                                 "PKCS7-TSTAMP,SHA512"}));

// An initialisation that must fail: its arguments, the code it returns and the detail the context
// must record.
struct InitErrorCase {
    const char* fileHash;
    const char* format;
    const char* signatureHash;
    int result;
    const char* detail;
};

class ManifestInitErrorTest : public ::testing::TestWithParam<InitErrorCase> {};

// The returned code is also the recorded result, and these failures are filed in the warning
// category.
TEST_P(ManifestInitErrorTest, RecordsAndReturns) {
    const InitErrorCase& c = GetParam();
    ManifestContext ctx;
    EXPECT_EQ(ManifestInit(&ctx, test::CryptoLibraryPath().c_str(), c.fileHash, c.format,
                           c.signatureHash),
              c.result);
    EXPECT_EQ(ManifestGetResult(&ctx), c.result);
    EXPECT_STREQ(ManifestGetDetail(&ctx), c.detail);
    EXPECT_EQ(ManifestGetCategory(&ctx), MANIFEST_CATEGORY_WARNING);
}

// Algorithm names are checked whole, so a stray digit, a doubled hyphen or an empty string is
// refused; the format check is case-sensitive, so "pkcs7" fails like "CMS". Algorithm errors
// return 11 and format errors 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestInitErrorTest,
    ::testing::Values(
        InitErrorCase{"SHA2560", nullptr, nullptr, 11, "Invalid file hash algorithm supplied"},
        InitErrorCase{"SHA1256", nullptr, nullptr, 11, "Invalid file hash algorithm supplied"},
        InitErrorCase{"SHA--256", nullptr, nullptr, 11, "Invalid file hash algorithm supplied"},
        InitErrorCase{"", nullptr, nullptr, 11, "Invalid file hash algorithm supplied"},
        InitErrorCase{nullptr, nullptr, "SHA3", 11, "Invalid signature hash algorithm supplied"},
        InitErrorCase{nullptr, "CMS", nullptr, 3,
                      "Invalid VYR format supplied (must be PKCS7-TSTAMP)"},
        InitErrorCase{nullptr, "pkcs7", nullptr, 3,
                      "Invalid VYR format supplied (must be PKCS7-TSTAMP)"}));

// A context that already holds text and has seen a refused open is initialised again: ManifestInit
// clears text, mode, result and detail, and SHA1 sets a 20-byte digest length.
TEST(ManifestInit, ClearsTheContextAndTheDefaultResult) {
    auto ctx = InitContext();
    AddFiles(ctx.get(), {{"a", "x"}});
    ManifestEntry entry;
    EXPECT_EQ(ManifestOpenFile(ctx.get(), &entry, "", 0, false), SMF_EINVARG);
    ASSERT_EQ(ManifestInit(ctx.get(), test::CryptoLibraryPath().c_str(), "SHA1", nullptr, nullptr),
              SMF_OK);
    EXPECT_EQ(ctx->textLength, 0u);
    EXPECT_EQ(ctx->mode, MANIFEST_MODE_FRESH);
    EXPECT_EQ(ManifestGetResult(ctx.get()), SMF_OK);
    EXPECT_STREQ(ManifestGetDetail(ctx.get()), "");
    EXPECT_EQ(ctx->fileHash, HA_SHA1);
    EXPECT_EQ(ctx->digestLength, 20u);
}

TEST(ManifestInit, LibraryThatCannotBeLoaded) {
    // Unload what earlier tests of this process loaded, so that the load is tried again.
    ManifestShutdown();
    ManifestContext ctx;
    // A path that cannot be loaded fails with SMF_ELIBRARY and a fixed detail; the same context
    // can then be initialised with the right path, which also clears the detail.
    EXPECT_EQ(ManifestInit(&ctx, "/nonexistent/libqimcrypto.so", nullptr, nullptr, nullptr),
              SMF_ELIBRARY);
    EXPECT_STREQ(ManifestGetDetail(&ctx), "QIM Crypto Library could not be loaded");
    EXPECT_EQ(ManifestGetResult(&ctx), SMF_ELIBRARY);
    // A later call loads the right file.
    EXPECT_EQ(ManifestInit(&ctx, test::CryptoLibraryPath().c_str(), nullptr, nullptr, nullptr),
              SMF_OK);
    EXPECT_STREQ(ManifestGetDetail(&ctx), "");
}

// A null context selects the library's default context; the entry opened on it points back to that
// context, so the test reads the text through entry.context.
TEST(ManifestInit, NullContextWorksOnTheDefaultContext) {
    ASSERT_EQ(ManifestInit(nullptr, test::CryptoLibraryPath().c_str(), "MD5", nullptr, nullptr),
              SMF_OK);
    ManifestEntry entry;
    ASSERT_EQ(ManifestOpenFile(nullptr, &entry, "n", 1, false), SMF_OK);
    ASSERT_EQ(ManifestCloseFile(&entry), SMF_OK);
    // MD5 of zero bytes, in the default context.
    ManifestContext& defaults = *entry.context;
    EXPECT_NE(Text(defaults).find("d41d8cd98f00b204e9800998ecf8427e 0001 n\n"), std::string::npos);
    // Release also takes null and works on the same default context.
    ManifestRelease(nullptr);
}

TEST(ManifestBuild, TextOutgrowingTheInlineBufferMovesToTheHeap) {
    auto ctx = InitContext();
    test::FileList files;
    std::string expected = Header("SHA256", "PKCS7-TSTAMP");
    // 1500 names of 20 to 23 bytes give lines of about 93 bytes, roughly 140,000 bytes of text,
    // well past the 65,536 bytes the first move is checked against.
    for (int i = 0; i < 1500; ++i) {
        std::string name = "directory/file-" + std::to_string(i) + ".dat";
        char length[8];
        // The length field is the name's byte count as four hex digits, as the library writes it.
        std::snprintf(length, sizeof length, "%04x", static_cast<unsigned>(name.size()));
        expected += std::string(kEmptySha256) + " " + length + " " + name + "\n";
        files.emplace_back(std::move(name), "");
    }
    // Watch for the close that moves the text.
    uint64_t lengthBefore = 0;
    size_t lineSize = 0;
    // Files are added one at a time so that the text length just before the move can be kept.
    for (const auto& [name, content] : files) {
        const uint64_t before = ctx->textLength;
        AddFiles(ctx.get(), {{name, content}});
        // lengthBefore stays zero until the first close after which the context has heap storage,
        // so only that first move is checked.
        if (ctx->heap && lengthBefore == 0) {
            lengthBefore = before;
            // Room asked by the close: the name bytes, twice 32 for the hex digest, and 8 more; a
            // three-digit index gives a 22-byte name, so the expected capacity is 94 + 131,072 =
            // 131,166.
            lineSize = name.size() + 2 * 32 + 8;
            // The first move takes n + 2 x 65,536 bytes, n being the room asked for.
            EXPECT_EQ(ctx->capacity, lineSize + 131072);
            // The move happens only once the text before the close plus the room asked for reaches
            // 65,536 bytes.
            EXPECT_GE(before + lineSize, 65536u);
        }
    }
    EXPECT_GT(lengthBefore, 0u);
    EXPECT_GT(ctx->textLength, 65536u);
    // Moving to the heap keeps every earlier line intact and in order.
    EXPECT_EQ(Text(*ctx), expected);
    EXPECT_EQ(ctx->entryCount, 1500u);
}

// A null entry, then a null name, then a missing external file: each call returns its own code,
// the result keeps the first (SMF_EINVARG), and the details pile up in order, one per line, the
// last with errno 2 and its system text.
TEST(ManifestRecording, FirstCodeSticksAndMessagesPileUp) {
    auto ctx = InitContext();
    AddFiles(ctx.get(), {{"a", "x"}});
    EXPECT_EQ(ManifestOpenFile(ctx.get(), nullptr, "b", 1, false), SMF_EINVARG);
    ManifestEntry entry;
    EXPECT_EQ(ManifestOpenFile(ctx.get(), &entry, nullptr, 0, false), SMF_EINVARG);
    EXPECT_EQ(ManifestCompareExternal(ctx.get(), "/nonexistent/ext.smf"), SMF_EFILENOTFOUND);
    EXPECT_EQ(ManifestGetResult(ctx.get()), SMF_EINVARG);
    EXPECT_STREQ(ManifestGetDetail(ctx.get()),
                 "Manifest context handle null\n"
                 "Invalid empty input file name passed\n"
                 "External manifest file >/nonexistent/ext.smf< could not be opened. System "
                 "error code >2< >No such file or directory<");
    EXPECT_EQ(ManifestGetCategory(ctx.get()), MANIFEST_CATEGORY_ERROR);
    EXPECT_STREQ(ManifestCategoryName(ctx.get()), "ERROR");
}

// A freshly initialised context has no header yet, so signing is refused with SMF_EINTERNAL and no
// text is added.
TEST(ManifestSign, RefusedOnAContextWithoutHeader) {
    auto ctx = InitContext();
    EXPECT_EQ(
        ManifestSign(ctx.get(), nullptr, nullptr, "http://127.0.0.1:1/", nullptr, nullptr, nullptr),
        SMF_EINTERNAL);
    EXPECT_STREQ(ManifestGetDetail(ctx.get()),
                 "Manifest context is not ready to sign (read mode) ");
    EXPECT_EQ(ctx->textLength, 0u);
}

// Signing needs the PKCS7-TSTAMP format; with PKCS7 the refusal comes before the body is ended.
TEST(ManifestSign, RefusesTheFormatWithoutTimeStamp) {
    auto ctx = InitContext(nullptr, "PKCS7", nullptr);
    AddFiles(ctx.get(), {{"a", "x"}});
    const uint64_t length = ctx->textLength;
    EXPECT_EQ(
        ManifestSign(ctx.get(), nullptr, nullptr, "http://127.0.0.1:1/", nullptr, nullptr, nullptr),
        SMF_EINVARG);
    EXPECT_STREQ(ManifestGetDetail(ctx.get()),
                 "Invalid VYR format supplied (must be PKCS7-TSTAMP)");
    EXPECT_EQ(ctx->textLength, length); // the body was not ended
}

// The close before setting the variable makes the level be taken again from it, and the close
// after the init ends the trace before the file is read; the trace holds the message and the name
// of the source file that raised it.
TEST(ManifestTrace, MessagesGoToTheTraceFileAtLevelOne) {
    test::TempDir dir(true);
    ManifestTraceClose();
    setenv(kManifestTraceVariable, "1", 1);
    ManifestContext ctx;
    // The invalid hash name makes ManifestInit record a message, which is what gets traced.
    ManifestInit(&ctx, test::CryptoLibraryPath().c_str(), "nonsense", nullptr, nullptr);
    unsetenv(kManifestTraceVariable);
    ManifestTraceClose();
    const std::string trace = dir.ReadFile(kManifestTraceFile);
    EXPECT_NE(trace.find("Invalid file hash algorithm supplied\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("ManifestSetup.cpp("), std::string::npos) << trace;
}

TEST(ManifestTrace, OffForOtherValues) {
    // Zero, a higher number, a non-number, a negative and an empty value all leave the level at 0
    // and create no trace file.
    for (const char* value : {"0", "4", "x", "-1", ""}) {
        test::TempDir dir(true);
        ManifestTraceClose();
        setenv(kManifestTraceVariable, value, 1);
        ManifestContext ctx;
        ManifestInit(&ctx, test::CryptoLibraryPath().c_str(), "nonsense", nullptr, nullptr);
        unsetenv(kManifestTraceVariable);
        EXPECT_EQ(ManifestTraceLevel(), 0) << value;
        EXPECT_FALSE(test::TempDir::Exists(dir / kManifestTraceFile)) << value;
    }
}

} // namespace
} // namespace torvak

namespace torvak {
namespace {

// Each case loads a stand-in library: unload what the process has first, and unload the
// stand-in again afterwards, so that the real library is loaded by the next test.
class ManifestLibraryCheckTest : public ::testing::Test {
protected:
    void SetUp() override { ManifestShutdown(); }
    void TearDown() override { ManifestShutdown(); }
};

// A library whose patch level is 30 is refused, and the detail names both the required 35 and the
// found 30.
TEST_F(ManifestLibraryCheckTest, PatchLevelBelow35) {
    ManifestContext ctx;
    EXPECT_EQ(ManifestInit(&ctx, FAKE_QIMCRYPTO_OLD, nullptr, nullptr, nullptr), SMF_ELIBRARY);
    EXPECT_STREQ(ManifestGetDetail(&ctx), "QIMCRYPTOLIB patch level for software signatures must "
                                          "be 35 but it is 30. Please update.");
}

// A library that does not identify as QIMCRYPTOLIB is refused with SMF_ELIBRARY.
TEST_F(ManifestLibraryCheckTest, NotTheExpectedLibrary) {
    ManifestContext ctx;
    EXPECT_EQ(ManifestInit(&ctx, FAKE_QIMCRYPTO_ALIEN, nullptr, nullptr, nullptr), SMF_ELIBRARY);
    EXPECT_STREQ(ManifestGetDetail(&ctx), "Manifest verification library must be QIMCRYPTOLIB");
}

// A library lacking entry points still loads and builds a manifest; the gap shows only when
// signing calls into it, giving SMF_EVYRLIB with the library-level result
// VYR_API_SECTK_FUNCTION_NOT_AVAIL.
TEST_F(ManifestLibraryCheckTest, MissingEntryPointsFailWhenCalled) {
    auto ctx = std::make_unique<ManifestContext>();
    ASSERT_EQ(ManifestInit(ctx.get(), FAKE_QIMCRYPTO_BARE, nullptr, nullptr, nullptr), SMF_OK);
    test::AddFiles(ctx.get(), {{"a", "x"}});
    EXPECT_EQ(ManifestSign(ctx.get(), "key.pse", nullptr, "http://127.0.0.1:1/", nullptr, nullptr,
                           nullptr),
              SMF_EVYRLIB);
    EXPECT_EQ(ManifestGetVyrResult(ctx.get()), VYR_API_SECTK_FUNCTION_NOT_AVAIL);
    EXPECT_STREQ(ManifestGetDetail(ctx.get()), "The function is not available in the library");
}

} // namespace
} // namespace torvak
