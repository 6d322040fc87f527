// Conversion between the local code page and UTF-8: pass-through with validation for UTF-8
// and ASCII code sets, iconv conversion for the others, and failure reporting.

#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace torvak::platform {
namespace {

class CodePageTest : public ::testing::Test {
protected:
    // InitCodePage changes state that the conversion calls read without being passed it, so each
    // test puts back kDefaultCodePage to keep its code page from reaching the next test.
    void TearDown() override { InitCodePage(kDefaultCodePage); }
};

TEST_F(CodePageTest, Utf8PassesThroughWhenValid) {
    ASSERT_TRUE(InitCodePage(65001));
    // out starts non-empty so the checks show the conversion replaces the output rather than
    // appending to it.
    std::string out = "stale";
    // With code page 65001 the UTF-8 input comes back byte for byte, as the next line checks.
    EXPECT_TRUE(LocalToUtf8("d\xc3\xa9j\xc3\xa0/\xe2\x82\xac", out));
    EXPECT_EQ(out, "d\xc3\xa9j\xc3\xa0/\xe2\x82\xac");
    EXPECT_TRUE(Utf8ToLocal("plain", out));
    EXPECT_EQ(out, "plain");
}

TEST_F(CodePageTest, InvalidUtf8FailsInPassThrough) {
    ASSERT_TRUE(InitCodePage(20127));
    std::string out = "stale";
    // This code page also takes the pass-through path, so bytes that are not valid UTF-8 are
    // refused instead of converted, and out is emptied instead of keeping "stale".
    EXPECT_FALSE(LocalToUtf8("caf\xe9", out));
    EXPECT_EQ(out, "");
    // The check holds in the other direction too: a lone lead byte with no continuation makes
    // Utf8ToLocal fail.
    EXPECT_FALSE(Utf8ToLocal("\xc3", out));
}

TEST_F(CodePageTest, Latin1ConvertsBothWays) {
    ASSERT_TRUE(InitCodePage(28591));
    EXPECT_EQ(LocalCodeSet(), "ISO-8859-1");
    std::string utf8;
    ASSERT_TRUE(LocalToUtf8("caf\xe9 \xfc", utf8));
    // Each Latin-1 byte above 0x7F becomes two UTF-8 bytes, so the 6-byte input gives these 8
    // bytes.
    EXPECT_EQ(utf8, "caf\xc3\xa9 \xc3\xbc");
    std::string local;
    ASSERT_TRUE(Utf8ToLocal(utf8, local));
    EXPECT_EQ(local, "caf\xe9 \xfc");
    // A character Latin-1 lacks cannot be converted.
    EXPECT_FALSE(Utf8ToLocal("\xe2\x82\xac", local));
    // A failed conversion leaves the output empty, not partly filled.
    EXPECT_EQ(local, "");
}

TEST_F(CodePageTest, Cp1252HasTheEuroSign) {
    ASSERT_TRUE(InitCodePage(1252));
    std::string utf8;
    ASSERT_TRUE(LocalToUtf8("\x80", utf8));
    EXPECT_EQ(utf8, "\xe2\x82\xac");
}

TEST_F(CodePageTest, LongNamesConvertCompletely) {
    ASSERT_TRUE(InitCodePage(28591));
    const std::string local(5000, '\xe9');
    std::string utf8;
    ASSERT_TRUE(LocalToUtf8(local, utf8));
    // 5000 one-byte characters each widen to two bytes, so 10000 bytes show that no part of a long
    // input is dropped.
    EXPECT_EQ(utf8.size(), 10000u);
}

TEST_F(CodePageTest, UnknownCodePageFallsBackToUtf8) {
    // InitCodePage reports failure for a code page it does not know, yet conversion still works as
    // UTF-8 pass-through, as the valid two-byte sequence shows.
    EXPECT_FALSE(InitCodePage(99999));
    std::string out;
    EXPECT_TRUE(LocalToUtf8("\xc3\xa9", out));
}

// One input for IsValidUtf8 and the answer expected for it; name only labels the case.
struct Utf8Case {
    const char* name; // of the test case
    const char* text;
    bool valid;
};

// The bytes of a case are not printable; the case name tells them apart in test listings.
void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf8ValidityTest : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ValidityTest, Decides) {
    // Each case checks only the yes-or-no result of IsValidUtf8 on its text.
    EXPECT_EQ(IsValidUtf8(GetParam().text), GetParam().valid);
}

// Well-formed sequences, the empty one included, are set against overlong forms, the surrogate
// range, values above the maximum, lone continuation bytes, truncated sequences and byte 0xFF.
INSTANTIATE_TEST_SUITE_P(Sequences, Utf8ValidityTest,
                         ::testing::Values(Utf8Case{"Empty", "", true},
                                           Utf8Case{"Ascii", "ascii", true},
                                           Utf8Case{"TwoBytes", "\xc3\xa9", true},
                                           Utf8Case{"FourBytes", "\xf0\x9f\x98\x80", true},
                                           Utf8Case{"OverlongTwo", "\xc0\xaf", false},
                                           Utf8Case{"OverlongThree", "\xe0\x80\xaf", false},
                                           Utf8Case{"Surrogate", "\xed\xa0\x80", false},
                                           Utf8Case{"AboveMaximum", "\xf4\x90\x80\x80", false},
                                           Utf8Case{"LoneContinuation", "\x80", false},
                                           Utf8Case{"TruncatedTwo", "\xc3", false},
                                           Utf8Case{"TruncatedThree", "\xe2\x82", false},
                                           Utf8Case{"ByteFF", "\xff", false}),
                         [](const ::testing::TestParamInfo<Utf8Case>& info) {
                             // The case name becomes the suffix of the test name, so each must be
                             // unique and use only characters gtest allows in test names.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace torvak::platform
