// Reading manifests through the library interface: parsing and its refusals, the Base64
// window, looking files up in a loaded manifest, the local file check, both comparisons and
// the getters. The signatures here are not valid (the signature checks are exercised with a
// real PKI by the Python tests); a failed signature check leaves the context loaded.

#include "manifest/Manifest.h"
#include "manifest/ManifestFixture.h"
#include "support/TempDir.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvak {
namespace {

using test::AddFiles;
using test::CheckFile;
using test::InitContext;
using test::Text;

// Names of 5, 5 and 9 bytes, so their lines carry the length fields 0005, 0005 and 0009 that the
// broken texts below look for.
const test::FileList kFiles = {{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"dir/c.txt", "charlie"}};

// Base64 in lines of 64 characters (OpenSSL's encoder, so not the library's own).
std::string Base64Lines(const std::string& bytes) {
    // Four characters for every started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes; the 37-byte junk signature needs 4 x 13 + 1 = 53 bytes.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    // n counts the characters without the NUL, 52 for the junk signature.
    const std::string flat(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
    std::string lines;
    // The last line may be shorter; every line, the last included, ends with a line feed, which
    // the END marker then follows directly.
    for (size_t at = 0; at < flat.size(); at += 64)
        lines += flat.substr(at, 64) + "\n";
    return lines;
}

// Header and body of the files, as the library writes them, ended by the empty line.
std::string Content(const test::FileList& files, const char* fileHash = nullptr) {
    auto ctx = InitContext(fileHash);
    AddFiles(ctx.get(), files);
    return Text(*ctx) + "\n";
}

// Content, then the Base64 signature between BEGIN and END markers, with no line feed after the
// END marker.
std::string Signed(const std::string& content, const std::string& signature) {
    return content + "-----BEGIN SIGNATURE-----\n" + Base64Lines(signature) +
           "-----END SIGNATURE-----";
}

const std::string kJunkSignature = "this is not a PKCS#7 structure at all";

// Passes the text with its own length; local asks ManifestValidate to check the listed files on
// disk as well, and pse names a key of the caller's.
int Validate(ManifestContext* ctx, const std::string& text, bool local = false,
             const char* pse = nullptr) {
    return ManifestValidate(ctx, text.data(), text.size(), pse, nullptr, nullptr, 0, local, true);
}

TEST(ManifestParse, LoadsHeaderBodyAndSignature) {
    auto ctx = InitContext();
    const std::string content = Content(kFiles, "SHA384");
    // Verification fails (not a signature), but the text is loaded and parsed.
    EXPECT_EQ(Validate(ctx.get(), Signed(content, kJunkSignature)), SMF_EVYRLIB);
    // Parsing takes the algorithm from the text, not from the init: SHA384 replaces the default
    // and sets a 48-byte digest length.
    EXPECT_EQ(ctx->mode, MANIFEST_MODE_READING);
    EXPECT_EQ(ctx->fileHash, HA_SHA384);
    EXPECT_EQ(ctx->digestLength, 48u);
    EXPECT_EQ(ctx->entryCount, 3u);
    // Header plus body covers the content up to and including the empty line, so the signature
    // block lies beyond them.
    EXPECT_EQ(ctx->headerLength + ctx->bodyLength, content.size());
    EXPECT_EQ(ctx->signatureFormat, "PKCS7-TSTAMP");
    // The signature is decoded from Base64 into the context's text, where offset and length point
    // at the raw bytes.
    EXPECT_EQ(std::string(ctx->Text() + ctx->signatureOffset, ctx->signatureLength),
              kJunkSignature);
    EXPECT_STREQ(ManifestGetSignerType(ctx.get()), "Unknown signer");
}

// A line feed after the END marker is ignored, and the decoded signature stays the same.
TEST(ManifestParse, ExtraLineFeedAfterTheEndMarkerGivesTheSameSignature) {
    auto ctx = InitContext();
    const std::string text = Signed(Content(kFiles), kJunkSignature) + "\n";
    EXPECT_EQ(Validate(ctx.get(), text), SMF_EVYRLIB);
    EXPECT_EQ(std::string(ctx->Text() + ctx->signatureOffset, ctx->signatureLength),
              kJunkSignature);
}

// A named way of breaking a good signed text; make returns the broken copy.
struct BadTextCase {
    const char* what;
    std::string (*make)(const std::string& good);
};

// Replaces the first occurrence only; a missing pattern fails the test and returns the text
// unchanged, so a case cannot pass by accident.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Each entry breaks one rule of the text: the exact keyword line, the key names, the algorithm
// names, the blank after a colon, the empty line after the Body line, the digest width, the hex
// length field, or a length that runs past the text.
const BadTextCase kBadTexts[] = {
    {"short keyword",
     [](const std::string& t) { return Replace(t, "QIM-MANIFEST\n", "QIM-MANIFES\n"); }},
    {"long keyword",
     [](const std::string& t) { return Replace(t, "QIM-MANIFEST\n", "QIM-MANIFEST2\n"); }},
    {"first line", [](const std::string& t) { return "\n" + t; }},
    {"stray digit in hash",
     [](const std::string& t) { return Replace(t, "Hash: SHA256", "Hash: SHA1256"); }},
    {"short Hash key",
     [](const std::string& t) { return Replace(t, "Hash: SHA256", "Has: SHA256\nHas"); }},
    {"unknown signature hash",
     [](const std::string& t) { return Replace(t, "PKCS7-TSTAMP\n", "PKCS7-TSTAMP,SHA3\n"); }},
    {"no blank after colon",
     [](const std::string& t) { return Replace(t, "Version: 1.0", "Version:1.0"); }},
    {"no Body line",
     [](const std::string& t) {
         return Replace(t, "Body: Digest | Name-Length | Name\n\n",
                        "Body: Digest | Name-Length | Name\n");
     }},
    {"digest one digit short",
     [](const std::string& t) {
         // The character just before " 0005 a.txt" is the last hex digit of a.txt's digest, so
         // erasing it leaves 63 digits where 64 are needed.
         std::string shorter = t;
         return shorter.erase(shorter.find(" 0005 a.txt") - 1, 1);
     }},
    {"length not hex",
     [](const std::string& t) { return Replace(t, " 0005 a.txt", " 00x5 a.txt"); }},
    {"length beyond the text",
     [](const std::string& t) {
         // ffff claims 65,535 name bytes, far more than follows the last line's length field.
         return Replace(t, " 0009 dir/c.txt\n\n-----BEGIN", " ffff dir/c.txt\n\n-----BEGIN");
     }},
};

// Every case is refused with the same code, the generic parser detail and the error category; a
// fresh context per case keeps one case's message out of the next.
TEST(ManifestParse, RefusesTextsThatBreakThePattern) {
    const std::string good = Signed(Content(kFiles), kJunkSignature);
    for (const BadTextCase& c : kBadTexts) {
        auto ctx = InitContext();
        EXPECT_EQ(Validate(ctx.get(), c.make(good)), SMF_EPARSE) << c.what;
        EXPECT_STREQ(ManifestGetDetail(ctx.get()), "Error in manifest parser") << c.what;
        EXPECT_EQ(ManifestGetCategory(ctx.get()), MANIFEST_CATEGORY_ERROR) << c.what;
    }
}

// Every prefix of the good text, from one byte to one short of the whole, goes through one
// context; each must fail with one of the three codes, never succeed or give another.
TEST(ManifestParse, EveryTruncationIsRefusedCleanly) {
    const std::string good = Signed(Content(kFiles), kJunkSignature);
    auto ctx = InitContext();
    for (size_t length = 1; length < good.size(); ++length) {
        const std::string text = good.substr(0, length);
        const int result = Validate(ctx.get(), text);
        // Up to the signature block: not parsable; inside it: a shorter signature.
        EXPECT_TRUE(result == SMF_EPARSE || result == SMF_EDECODE || result == SMF_EVYRLIB)
            << length << " " << result;
    }
}

// Plain content with no signature block fails to parse and the detail names the missing block; a
// BEGIN marker without its END fails the same way.
TEST(ManifestParse, WithoutSignatureBlock) {
    auto ctx = InitContext();
    EXPECT_EQ(Validate(ctx.get(), Content(kFiles)), SMF_EPARSE);
    // The caller has a reason to show, not an empty message.
    EXPECT_NE(std::string(ManifestGetDetail(ctx.get())).find("no signature block"),
              std::string::npos);
    EXPECT_EQ(ManifestGetCategory(ctx.get()), MANIFEST_CATEGORY_ERROR);
    EXPECT_EQ(Validate(ctx.get(), Content(kFiles) + "-----BEGIN SIGNATURE-----\n"), SMF_EPARSE);
}

// A null text is refused even with a non-zero length, and the refusal is filed as an error.
TEST(ManifestParse, NoTextAtAll) {
    auto ctx = InitContext();
    EXPECT_EQ(ManifestValidate(ctx.get(), nullptr, 10, nullptr, nullptr, nullptr, 0, false, false),
              SMF_EINVARG);
    EXPECT_STREQ(ManifestGetDetail(ctx.get()), "No signed manifest file passed ");
    EXPECT_EQ(ManifestGetCategory(ctx.get()), MANIFEST_CATEGORY_ERROR);
}

// 1200 files with long names give a signed text over 65,536 bytes, which is loaded into heap
// storage; lookups still work on it, and ManifestRelease empties the text.
TEST(ManifestParse, LongTextGoesToTheHeap) {
    test::FileList files;
    for (int i = 0; i < 1200; ++i)
        files.emplace_back("some/longer/folder/name/file" + std::to_string(i), std::to_string(i));
    const std::string text = Signed(Content(files), kJunkSignature);
    ASSERT_GT(text.size(), 65536u);
    auto ctx = InitContext();
    EXPECT_EQ(Validate(ctx.get(), text), SMF_EVYRLIB);
    EXPECT_TRUE(ctx->heap != nullptr);
    EXPECT_EQ(ctx->entryCount, 1200u);
    EXPECT_EQ(CheckFile(ctx.get(), "some/longer/folder/name/file1199", "1199"), SMF_OK);
    ManifestRelease(ctx.get());
    EXPECT_EQ(ctx->textLength, 0u);
}

// The failed signature check leaves the body loaded, so files can still be checked against it.
TEST(ManifestLookup, FilesAreFoundAndTheirDigestsCompared) {
    auto ctx = InitContext();
    ASSERT_EQ(Validate(ctx.get(), Signed(Content(kFiles), kJunkSignature)), SMF_EVYRLIB);
    EXPECT_EQ(CheckFile(ctx.get(), "a.txt", "alpha"), SMF_OK);
    // A backslash in the name matches the slash stored in the manifest.
    EXPECT_EQ(CheckFile(ctx.get(), "dir\\c.txt", "charlie"), SMF_OK);
    // Matching files add nothing; the result is still the one from the signature check.
    EXPECT_EQ(ManifestGetResult(ctx.get()), SMF_EVYRLIB);

    EXPECT_EQ(CheckFile(ctx.get(), "b.txt", "Bravo"), SMF_EDIGEST);
    EXPECT_EQ(ManifestGetResult(ctx.get()), SMF_EDIGEST); // set outright, not only first
    EXPECT_EQ(ManifestGetCategory(ctx.get()), MANIFEST_CATEGORY_ERROR);
    EXPECT_NE(
        std::string(ManifestGetDetail(ctx.get())).find("\nDigest of file >b.txt< is not correct"),
        std::string::npos);

    // A name missing from the manifest fails with SMF_EFILENOTFOUND and adds a detail line naming
    // it.
    EXPECT_EQ(CheckFile(ctx.get(), "zz", ""), SMF_EFILENOTFOUND);
    EXPECT_NE(
        std::string(ManifestGetDetail(ctx.get())).find("\nFile >zz< was not found in manifest"),
        std::string::npos);
    // A tail of a listed name is found by the partial search only.
    ManifestEntry entry;
    // The exact search needs the whole listed name; with partial search "c.txt" matches the end of
    // "dir/c.txt", and its digest is then checked as usual.
    EXPECT_EQ(ManifestOpenFile(ctx.get(), &entry, "c.txt", 5, false), SMF_EFILENOTFOUND);
    ASSERT_EQ(ManifestOpenFile(ctx.get(), &entry, "c.txt", 5, true), SMF_OK);
    ASSERT_EQ(ManifestUpdateFile(&entry, "charlie", 7), SMF_OK);
    EXPECT_EQ(ManifestCloseFile(&entry), SMF_OK);
    EXPECT_EQ(ManifestOpenFile(ctx.get(), &entry, "zz.txt", 6, true), SMF_EFILENOTFOUND);
    EXPECT_NE(std::string(ManifestGetDetail(ctx.get()))
                  .find("\nFile (partial search) >zz.txt< was not found in manifest"),
              std::string::npos);
}

// With no entry there is no context to record in, so the calls on null return SMF_EINVARG and the
// detail later holds only the two not-found messages.
TEST(ManifestLookup, HandleErrors) {
    auto ctx = InitContext();
    EXPECT_EQ(ManifestUpdateFile(nullptr, "x", 1), SMF_EINVARG);
    EXPECT_EQ(ManifestCloseFile(nullptr), SMF_EINVARG);
    ManifestEntry unbound;
    EXPECT_EQ(ManifestUpdateFile(&unbound, "x", 1), SMF_OK); // not bound: ignored
    ManifestEntry entry;
    AddFiles(ctx.get(), {{"a", ""}});
    ASSERT_EQ(ManifestOpenFile(ctx.get(), &entry, "b", 1, false), SMF_OK);
    ASSERT_EQ(ManifestCloseFile(&entry), SMF_OK);
    // After a close the entry is no longer tied to a file, so update and close fail with
    // SMF_EFILENOTFOUND and a message saying its name is null.
    EXPECT_EQ(ManifestUpdateFile(&entry, "x", 1), SMF_EFILENOTFOUND);
    EXPECT_EQ(ManifestCloseFile(&entry), SMF_EFILENOTFOUND);
    EXPECT_STREQ(ManifestGetDetail(ctx.get()),
                 "File (update) (name is null) not found in manifest\n"
                 "File (close) (name is null) not found in manifest");
    EXPECT_EQ(ManifestGetResult(ctx.get()), SMF_EFILENOTFOUND);
}

// Each test gets a temporary directory, an initialised context and a signed text of kFiles; the
// local check finds the listed names in that directory.
class ManifestLocalCheckTest : public ::testing::Test {
protected:
    test::TempDir dir{true};
    std::unique_ptr<ManifestContext> ctx = InitContext();
    std::string text = Signed(Content(kFiles), kJunkSignature);

    // Writes every listed file with its listed content, dir/c.txt included.
    void WriteAll() {
        for (const auto& [name, content] : kFiles)
            dir.WriteFile(name, content);
    }
};

// The local check passes without a word: the return is the signature failure and no Local File
// message appears.
TEST_F(ManifestLocalCheckTest, AllFilesPresentAndUnchanged) {
    WriteAll();
    // The signature result stands; the files are fine.
    EXPECT_EQ(Validate(ctx.get(), text, true), SMF_EVYRLIB);
    EXPECT_EQ(std::string(ManifestGetDetail(ctx.get())).find("Local File"), std::string::npos);
}

// A missing file replaces the returned code with SMF_EFILENOTFOUND, and the detail carries errno 2
// with its system text.
TEST_F(ManifestLocalCheckTest, MissingFileStopsWith17) {
    WriteAll();
    std::filesystem::remove(dir / "b.txt");
    EXPECT_EQ(Validate(ctx.get(), text, true), SMF_EFILENOTFOUND);
    EXPECT_NE(std::string(ManifestGetDetail(ctx.get()))
                  .find("\nLocal File >b.txt< was not found. System error code 2. No such file "
                        "or directory"),
              std::string::npos)
        << ManifestGetDetail(ctx.get());
    EXPECT_EQ(ManifestGetCategory(ctx.get()), MANIFEST_CATEGORY_ERROR);
}

// Both a.txt and b.txt are changed, but only a.txt is reported.
TEST_F(ManifestLocalCheckTest, ChangedFileStopsWith10) {
    WriteAll();
    dir.WriteFile("a.txt", "ALPHA");
    dir.WriteFile("b.txt", "BRAVO");
    EXPECT_EQ(Validate(ctx.get(), text, true), SMF_EDIGEST);
    const std::string detail = ManifestGetDetail(ctx.get());
    EXPECT_NE(detail.find("\nLocal File >a.txt< digest is different to manifest"),
              std::string::npos);
    EXPECT_EQ(detail.find("b.txt"), std::string::npos); // the first failing file ends the check
    EXPECT_EQ(ManifestGetResult(ctx.get()), SMF_EDIGEST);
}

// A text written in the PKCS7 format is read with a key of the caller's: two messages arrive
// before any code, so the recorded result becomes SMF_ERROR while the call returns SMF_EVYRLIB.
TEST(ManifestRecording, SecondMessageWithoutCodeTurnsItIntoOne) {
    auto ctx = InitContext(nullptr, "PKCS7", nullptr);
    AddFiles(ctx.get(), kFiles);
    const std::string text = Signed(Text(*ctx) + "\n", kJunkSignature);
    auto reader = InitContext();
    // A key of the caller's and a format without time stamp: two messages before any code.
    EXPECT_EQ(Validate(reader.get(), text, false, "/nonexistent/key.pse"), SMF_EVYRLIB);
    EXPECT_EQ(ManifestGetResult(reader.get()), SMF_ERROR);
    const std::string detail = ManifestGetDetail(reader.get());
    // rfind starting at 0 can match only at position 0, so this checks that the detail begins with
    // the two messages in this order.
    EXPECT_EQ(detail.rfind("The signature was verified with an external key\n"
                           "The signature was without time stamp",
                           0),
              0u)
        << detail;
}

// The fixture's context holds kFiles as built; content is the same list as a stored text, and
// CompareWith writes a text to a file and compares the context with it.
class ManifestCompareTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::unique_ptr<ManifestContext> ctx = InitContext();
    std::string content = Content(kFiles);

    // SetUp fills ctx after the member initialisers have run, so ctx and content describe the same
    // files.
    void SetUp() override { AddFiles(ctx.get(), kFiles); }

    int CompareWith(const std::string& text) {
        dir.WriteFile("ext.smf", text);
        return ManifestCompareExternal(ctx.get(), (dir / "ext.smf").c_str());
    }
};

TEST_F(ManifestCompareTest, EqualForms) {
    // Drops the empty line and the last line feed, leaving a last line with no line feed.
    const std::string lastWithoutLineFeed = content.substr(0, content.size() - 2);
    // The first empty line ends the header, so body is the offset of the first body line.
    const size_t body = content.find("\n\n") + 2;
    std::string reordered = content.substr(0, body);
    {
        std::vector<std::string> lines;
        // Collects the body lines, each with its line feed, up to the empty line.
        for (size_t at = body; content[at] != '\n';) {
            const size_t end = content.find('\n', at);
            lines.push_back(content.substr(at, end - at + 1));
            at = end + 1;
        }
        // The lines in the order c, a, b, followed by the empty line.
        reordered += lines[2] + lines[0] + lines[1] + "\n";
    }
    std::string upper = content;
    // Upper-cases the 64 hex digits of the first body line's digest.
    for (size_t at = body; at < body + 64; ++at)
        upper[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[at])));
    const std::pair<const char*, std::string> cases[] = {
        {"ended body", content},
        {"lines only", content.substr(0, content.size() - 1)},
        {"last line without line feed", lastWithoutLineFeed},
        {"signature block ignored", Signed(content, kJunkSignature)},
        {"other order", reordered},
        {"upper-case digest", upper},
    };
    // Every form counts as equal and leaves the detail empty; all forms use one context, so any
    // message would carry over into the next case.
    for (const auto& [what, text] : cases) {
        EXPECT_EQ(CompareWith(text), SMF_OK) << what << "\n" << ManifestGetDetail(ctx.get());
        EXPECT_STREQ(ManifestGetDetail(ctx.get()), "") << what;
    }
}

// One comparison that must fail: the external text, the expected code and the exact detail.
struct CompareFailure {
    const char* what;
    std::string text;
    int result;
    std::string detail;
};

TEST_F(ManifestCompareTest, Failures) {
    // The offset of the first digest in content also holds for a one-file text under the same
    // algorithm, since the headers match; bDigest and otherDigest are the digests of "bravo" and
    // "BRAVO".
    const std::string bDigest = Content({{"b.txt", "bravo"}}).substr(content.find("\n\n") + 2, 64);
    const std::string otherDigest =
        Content({{"b.txt", "BRAVO"}}).substr(content.find("\n\n") + 2, 64);
    // The line for d takes 72 bytes (64 digest digits, 6 for the length field with its blanks, one
    // name byte, a line feed); the expected external length is one more than the internal length
    // plus that line.
    const CompareFailure cases[] = {
        {"extra line", Content({kFiles[0], kFiles[1], kFiles[2], {"d", ""}}), 18,
         "Incompatible content length of the internal(" + std::to_string(ctx->bodyLength) +
             ") and external(" + std::to_string(ctx->bodyLength + 73) + ") manifest"},
        {"other digest", Replace(content, bDigest, otherDigest), 10,
         "External manifest file >b.txt< digest is different to internal manifest"},
        {"other name", Replace(content, "0005 b.txt", "0005 B.txt"), 17,
         "External file >B.txt< was not found in the internal manifest"},
        {"other algorithm", Content(kFiles, "MD5"), 18, "The file hash algorithms are not equal"},
        {"not a manifest", "hello\n", 16, "Error while parsing the external manifest"},
    };
    // Each case gets a fresh context, since the first code sticks and messages pile up; without it
    // the detail would not equal the single expected message.
    for (const CompareFailure& c : cases) {
        auto fresh = InitContext();
        AddFiles(fresh.get(), kFiles);
        ctx = std::move(fresh);
        EXPECT_EQ(CompareWith(c.text), c.result) << c.what;
        EXPECT_EQ(ManifestGetDetail(ctx.get()), c.detail) << c.what;
        EXPECT_EQ(ManifestGetCategory(ctx.get()), MANIFEST_CATEGORY_ERROR) << c.what;
        EXPECT_EQ(ManifestGetResult(ctx.get()), c.result) << c.what;
    }
}

// Both null-argument refusals are recorded in the order made, one per line.
TEST_F(ManifestCompareTest, NullArguments) {
    EXPECT_EQ(ManifestCompareExternal(ctx.get(), nullptr), SMF_EINVARG);
    EXPECT_EQ(ManifestCompare(ctx.get(), nullptr), SMF_EINVARG);
    EXPECT_STREQ(ManifestGetDetail(ctx.get()),
                 "Invalid null argument passed for the manifest file name\n"
                 "Invalid null argument passed for the manifest handle");
}

// Comparing two contexts ignores line order; a context missing a file gives SMF_EBODY_NOT_EQUAL.
TEST_F(ManifestCompareTest, TwoContexts) {
    auto other = InitContext();
    AddFiles(other.get(), {kFiles[2], kFiles[0], kFiles[1]});
    EXPECT_EQ(ManifestCompare(ctx.get(), other.get()), SMF_OK);
    auto fewer = InitContext();
    AddFiles(fewer.get(), {kFiles[0], kFiles[1]});
    EXPECT_EQ(ManifestCompare(ctx.get(), fewer.get()), SMF_EBODY_NOT_EQUAL);
}

// Before any verification the signer, subject and issuer getters return the text "NULL", and
// asking does not add to the detail.
TEST(ManifestGetters, NothingVerified) {
    ManifestContext ctx;
    ASSERT_EQ(ManifestInit(&ctx, test::CryptoLibraryPath().c_str(), nullptr, nullptr, nullptr),
              SMF_OK);
    EXPECT_STREQ(ManifestGetSignerType(&ctx), "NULL");
    EXPECT_STREQ(ManifestGetSubject(&ctx), "NULL");
    EXPECT_STREQ(ManifestGetIssuer(&ctx), "NULL");
    EXPECT_STREQ(ManifestGetDetail(&ctx), "");
    EXPECT_EQ(ManifestGetResult(&ctx), SMF_OK);
}

// After ManifestGetSignerType, the refused empty name shows neither in the detail nor in the
// result.
TEST(ManifestGetters, DropMinorMessagesFirst) {
    auto ctx = InitContext();
    ManifestEntry entry;
    EXPECT_EQ(ManifestOpenFile(ctx.get(), &entry, "", 0, false), SMF_EINVARG);
    EXPECT_STREQ(ManifestGetSignerType(ctx.get()), "NULL");
    EXPECT_STREQ(ManifestGetDetail(ctx.get()), "");
    EXPECT_EQ(ManifestGetResult(ctx.get()), SMF_OK);
}

// After a failed verification the signer is "Unknown signer" and subject and issuer are "NULL";
// asking for the last two adds a line each to the detail, saying that an earlier error left no
// name.
TEST(ManifestGetters, AfterAFailedVerification) {
    auto ctx = InitContext();
    EXPECT_EQ(Validate(ctx.get(), Signed(Content(kFiles), kJunkSignature)), SMF_EVYRLIB);
    EXPECT_NE(ManifestGetVyrResult(ctx.get()), 0);
    EXPECT_STREQ(ManifestGetSignerType(ctx.get()), "Unknown signer");
    EXPECT_STREQ(ManifestGetSubject(ctx.get()), "NULL");
    EXPECT_STREQ(ManifestGetIssuer(ctx.get()), "NULL");
    const std::string detail = ManifestGetDetail(ctx.get());
    EXPECT_NE(detail.find("\nNo subject name available, because an error occurred before\n"
                          "No issuer name available, because an error occurred before"),
              std::string::npos)
        << detail;
}

} // namespace
} // namespace torvak
