// The signature block: Base64 lines of 64 characters checked against OpenSSL's encoder, the
// lenient decoder, the END marker without line feed, and how ManifestSign hands the finished
// text out (copy, size query, too small or null buffer).

#include "manifest/ManifestBase64.h"
#include "manifest/ManifestFixture.h"
#include "manifest/ManifestTimestamp.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvak {
namespace {

// Returns size bytes whose values change with their position and wrap modulo 256, so a shifted,
// dropped or repeated byte changes the encoded text.
std::vector<uint8_t> Bytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    return bytes;
}

// OpenSSL's Base64 of bytes, broken into lines of 64 characters each ended by a line feed.
std::string OpenSslLines(const std::vector<uint8_t>& bytes) {
    // EVP_EncodeBlock writes four characters for each started group of three bytes and a closing
    // NUL, so 47 bytes need 4 * 16 + 1 = 65 places; its return value n counts the characters
    // without the NUL.
    std::vector<unsigned char> flat(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(flat.data(), bytes.data(), static_cast<int>(bytes.size()));
    std::string lines;
    // Cuts the flat text every 64 characters: 49 bytes give 68 characters, so one full line and
    // one line of 4, each ended by a line feed.
    for (int at = 0; at < n; at += 64)
        lines += std::string(reinterpret_cast<const char*>(flat.data()) + at,
                             static_cast<size_t>(std::min(64, n - at))) +
                 "\n";
    return lines;
}

TEST(ManifestBase64, LinesEqualOpenSsl) {
    // 48 bytes fill exactly one line of 64 characters, while 47 and 49 fall just short of it or
    // spill one group into a second line; 1, 2 and 3 cover each amount of padding.
    for (size_t size : {1u, 2u, 3u, 47u, 48u, 49u, 95u, 96u, 1000u, 4099u}) {
        const std::vector<uint8_t> bytes = Bytes(size);
        const std::string expected = OpenSslLines(bytes);
        ASSERT_EQ(Base64EncodedLinesSize(size), expected.size()) << size;
        std::string out(expected.size(), '?');
        // The size function must match the real output exactly; for 48 bytes that is 64 characters
        // and one line feed, 65 in all.
        EXPECT_EQ(Base64EncodeLines(bytes.data(), size, out.data(), out.size()), expected.size());
        EXPECT_EQ(out, expected) << size;
        // One byte less room: nothing is written.
        std::string small(expected.size() - 1, '?');
        EXPECT_EQ(Base64EncodeLines(bytes.data(), size, small.data(), small.size()), 0u);
        EXPECT_EQ(small, std::string(expected.size() - 1, '?'));
    }
}

TEST(ManifestBase64, DecodesLenientlyAndInPlace) {
    const std::vector<uint8_t> bytes = Bytes(200);
    std::string text = OpenSslLines(bytes);
    // Blanks, carriage returns and other stray characters are skipped.
    text.insert(10, " \r\t*");
    text.insert(0, "\n");
    size_t size = 0;
    // The output pointer is the text's own buffer; four characters yield at most three bytes, so
    // the written bytes stay behind the characters still to be read.
    ASSERT_TRUE(Base64DecodeLenient(text.data(), text.size(),
                                    reinterpret_cast<uint8_t*>(text.data()), size));
    EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.begin() + static_cast<long>(size)), bytes);
}

TEST(ManifestBase64, StopsAtTheFirstPadding) {
    std::string text = "QUJD"
                       "RA=="
                       "RUZH"; // "ABC", "D", then ignored
    std::vector<uint8_t> out(text.size());
    size_t size = 0;
    ASSERT_TRUE(Base64DecodeLenient(text.data(), text.size(), out.data(), size));
    // A size of 4 shows that the group after the padding adds nothing to the output.
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(size)), "ABCD");
}

TEST(ManifestBase64, SingleLeftOverCharacterIsAnError) {
    const std::string text = "QUJDR";
    std::vector<uint8_t> out(text.size());
    size_t size = 0;
    // Four characters decode to three bytes, and the fifth carries only six bits, too few for a
    // byte, so the call fails.
    EXPECT_FALSE(Base64DecodeLenient(text.data(), text.size(), out.data(), size));
}

TEST(ManifestSignatureBlock, AppendedAfterTheBody) {
    auto ctx = test::InitContext();
    test::AddFiles(ctx.get(), {{"a", "x"}});
    ctx->Reserve(1);
    ctx->Append("\n");
    const std::string content = test::Text(*ctx);
    // 700 bytes make 936 characters, which is 14 full lines and a last line of 40, so the short
    // last line inside the block is checked too.
    const std::vector<uint8_t> signature = Bytes(700);
    ASSERT_EQ(ManifestAppendSignatureBlock(*ctx, signature.data(), signature.size()), SMF_OK);
    // The block starts right after the existing text, and its END line has no line feed after it.
    EXPECT_EQ(test::Text(*ctx), content + "-----BEGIN SIGNATURE-----\n" + OpenSslLines(signature) +
                                    "-----END SIGNATURE-----");
}

TEST(ManifestSignatureBlock, ZeroByteInTheTextIsRefused) {
    auto ctx = test::InitContext();
    const std::string name("a\0b", 3);
    test::AddFiles(ctx.get(), {{name, "x"}});
    const std::vector<uint8_t> signature = Bytes(10);
    // The text holds a zero byte inside a file name, and the call refuses it with an internal
    // error.
    EXPECT_EQ(ManifestAppendSignatureBlock(*ctx, signature.data(), signature.size()),
              SMF_EINTERNAL);
    EXPECT_STREQ(ManifestGetDetail(ctx.get()), "Error in Signature Length Calculation");
}

TEST(ManifestSignatureBlock, HandingTheTextOut) {
    auto ctx = test::InitContext();
    test::AddFiles(ctx.get(), {{"a", "x"}});
    const std::string text = test::Text(*ctx);

    // With neither a buffer nor a length pointer the call has nothing to do and still succeeds.
    EXPECT_EQ(ManifestDeliverText(*ctx, nullptr, nullptr), SMF_OK); // nothing asked

    uint64_t length = 0; // size query
    // A null buffer with a length of 0 is a size query: length is set to the text's size and
    // nothing is copied.
    EXPECT_EQ(ManifestDeliverText(*ctx, nullptr, &length), SMF_OK);
    EXPECT_EQ(length, text.size());

    std::string out(text.size() + 5, '?');
    length = out.size();
    EXPECT_EQ(ManifestDeliverText(*ctx, out.data(), &length), SMF_OK);
    EXPECT_EQ(length, text.size());
    // Only the text's bytes are copied, with no terminating zero, so the five spare places keep
    // their '?'.
    EXPECT_EQ(out, text + "?????");
    EXPECT_STREQ(ManifestGetDetail(ctx.get()), "");

    std::string small(text.size() - 1, '?');
    length = small.size();
    EXPECT_EQ(ManifestDeliverText(*ctx, small.data(), &length), SMF_EINVARG);
    // A buffer that is too small still gets length set to the size needed.
    EXPECT_EQ(length, text.size());
    EXPECT_EQ(small, std::string(text.size() - 1, '?')); // never partly delivered

    length = text.size();
    EXPECT_EQ(ManifestDeliverText(*ctx, nullptr, &length), SMF_EINVARG);
    // A null buffer with a nonzero length is refused; the detail keeps the previous call's message
    // and adds the new one after a line feed, while the earlier successful call had left it empty.
    EXPECT_STREQ(ManifestGetDetail(ctx.get()), "Output buffer for manifest file too small\n"
                                               "Output buffer for manifest file is null");
}

} // namespace
} // namespace torvak
