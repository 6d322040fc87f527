// The names of the manifest library's result codes and the cryptographic library's return
// codes, as used in error headlines.

#include "manifest/SmfCodes.h"
#include "manifest/VyrCodes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>

namespace torvak {
namespace {

TEST(SmfCodes, NamesByCode) {
    EXPECT_STREQ(ManifestResultName(SMF_OK), "SMF_OK");
    EXPECT_STREQ(ManifestResultName(8), "SMF_ESIGNATURE");
    EXPECT_STREQ(ManifestResultName(10), "SMF_EDIGEST");
    EXPECT_STREQ(ManifestResultName(19), "SMF_ETSA");
    EXPECT_STREQ(ManifestResultName(26), "SMF_ESIGNATURE_UNKNOWN");
    EXPECT_STREQ(ManifestResultName(27), "SMF_UNKNOWN_ERROR");
    EXPECT_STREQ(ManifestResultName(-1), "SMF_UNKNOWN_ERROR");
}

TEST(VyrCodes, TableHas89AscendingRowsWithDistinctNames) {
    ASSERT_EQ(VyrCodeCount(), 89);
    std::set<std::string> names;
    for (int i = 0; i < VyrCodeCount(); ++i) {
        if (i > 0) {
            EXPECT_LT(VyrCodeAt(i - 1), VyrCodeAt(i));
        }
        const std::string name = VyrCodeName(VyrCodeAt(i));
        EXPECT_EQ(name.rfind("VYR_", 0), 0u) << name;
        EXPECT_FALSE(VyrCodeDescription(VyrCodeAt(i)).empty());
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 89u);
}

struct VyrCase {
    int code;
    const char* name;
};

// The code and the name it must have.
void PrintTo(const VyrCase& c, std::ostream* os) {
    *os << c.code << " " << c.name;
}

class VyrNameTest : public ::testing::TestWithParam<VyrCase> {};

TEST_P(VyrNameTest, Name) {
    EXPECT_EQ(VyrCodeName(GetParam().code), GetParam().name);
}

// The codes given explicitly, and some that follow their predecessor by one.
INSTANTIATE_TEST_SUITE_P(
    Codes, VyrNameTest,
    ::testing::Values(
        VyrCase{0, "VYR_API_OK"}, VyrCase{4, "VYR_API_NOMEMORY"},
        VyrCase{13, "VYR_API_UNKNOWN_SECTK_ERROR"}, VyrCase{16, "VYR_API_SECTK_FUNCTION_NOT_AVAIL"},
        VyrCase{19, "VYR_API_INSECURE_MDALG"}, VyrCase{22, "VYR_API_UNKNOWN_SIGNER"},
        VyrCase{28, "VYR_API_UNDEFINED_RESULT"}, VyrCase{35, "VYR_API_REVOCATION_CERT_ON_HOLD"},
        VyrCase{40, "VYR_API_BAD_CERT"}, VyrCase{44, "VYR_API_CRL_OUTDATED"},
        VyrCase{49, "VYR_API_CRL_SIGNATURE_NOT_VERIFIED"}, VyrCase{54, "VYR_AUX_NOSIGRCPINFOLIST"},
        VyrCase{82, "VYR_API_CHAINPARSE_ERROR"}, VyrCase{204, "VYR_KRN_NOVYRLIB"},
        VyrCase{206, "VYR_KRN_RECIPIENT_ERROR"}, VyrCase{210, "VYR_KRN_INVALID_PARLEN"},
        VyrCase{256, "VYR_API_ERROR_DECODING_PKCS7"}, VyrCase{265, "VYR_API_ERROR_DECODING_INPUT"},
        VyrCase{274, "VYR_API_ERROR_INCOMPLETE_CERT_PATH"},
        VyrCase{290, "VYR_API_ERROR_PARSE_KEYVALUE"}, VyrCase{335, "VYR_API_PKCS7_WITHOUT_TSTAMP"},
        VyrCase{337, "VYR_API_TSTAMP_OUTSIDE_TSA_CERT_VALIDITY"}));

TEST(VyrCodes, FixedDescriptions) {
    EXPECT_EQ(VyrCodeDescription(0), "Success");
    EXPECT_EQ(VyrCodeDescription(5), "A signing operation could not be performed or failed");
    EXPECT_EQ(VyrCodeDescription(22),
              "Signer is not known or not trusted *OR* Recipient not found (in address book/PSE)");
    EXPECT_EQ(VyrCodeDescription(25), "Wrong or missing password for Profile (PSE)");
    EXPECT_EQ(VyrCodeDescription(28), "This signer or recipient entry was not processed");
    EXPECT_EQ(VyrCodeDescription(31), "A certificate in the path has been revoked");
    EXPECT_EQ(VyrCodeDescription(44), "CRL is outdated (CurrentTime>CRL.nextUpdate)");
    EXPECT_EQ(VyrCodeDescription(335), "supplied PKCS7 does not contain an RFC3161 TimeStamp");
}

TEST(VyrCodes, UnknownCode) {
    EXPECT_EQ(VyrCodeName(14), "Unknown VYR-RC 0x0000000e");
    EXPECT_EQ(VyrCodeDescription(338), "Unknown VYR-RC 0x00000152");
    EXPECT_EQ(VyrCodeName(-1), "Unknown VYR-RC 0xffffffff");
}

} // namespace
} // namespace torvak
