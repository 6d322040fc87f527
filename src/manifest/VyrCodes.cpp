/*
 * Maps the crypto library's return codes to names and descriptions through one constant table
 * sorted by code. The codes have gaps, so a look-up is a binary search, not an index. A code
 * missing from the table gets a generated "Unknown VYR-RC" text from both VyrCodeName and
 * VyrCodeDescription. A compile-time check keeps the table sorted, and VyrCodeCount with VyrCodeAt
 * let callers walk all codes in ascending order.
 */
#include "manifest/VyrCodes.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace torvak {

namespace {

// One table row: the numeric code, its symbolic name and a readable description. Both strings are
// literals with static storage, so Find can hand out pointers into the table.
struct VyrRow {
    int code;
    const char* name;
    const char* description;
};

// Ascending by code, so that a look-up can use binary search.
constexpr std::array<VyrRow, 89> kVyrTable = {{
    {0, "VYR_API_OK", "Success"},
    {1, "VYR_API_NOSECTK", "The security toolkit is not available"},
    {2, "VYR_API_INVALID_FORMAT", "The data format is invalid or not supported"},
    {3, "VYR_API_NODATA", "No data was supplied"},
    {4, "VYR_API_NOMEMORY", "Out of memory"},
    {5, "VYR_API_SIGNER_ERRORS", "A signing operation could not be performed or failed"},
    {6, "VYR_API_NORESULTLISTMEMORY", "No memory for the result list"},
    {7, "VYR_API_UNKNOWN_PAB", "The address book (PSE) is not known"},
    {8, "VYR_API_INVALID_PAB_PASSWORD", "Wrong password for the address book (PSE)"},
    {9, "VYR_API_RECIPIENT_ERRORS", "An operation for a recipient failed"},
    {10, "VYR_API_INVALID_MDALG", "The message digest algorithm is invalid"},
    {11, "VYR_API_ENCODE_FAILED", "Encoding failed"},
    {12, "VYR_API_DECODE_FAILED", "Decoding failed"},
    {13, "VYR_API_UNKNOWN_SECTK_ERROR", "Unknown error of the security toolkit"},
    {16, "VYR_API_SECTK_FUNCTION_NOT_AVAIL", "The function is not available in the library"},
    {17, "VYR_API_INVALID_FUNCARGS", "Invalid function arguments"},
    {18, "VYR_API_INTERNAL_BUG", "Internal error of the library"},
    {19, "VYR_API_INSECURE_MDALG", "The message digest algorithm is not secure enough"},
    {20, "VYR_API_CERT_EXPIRED", "The certificate has expired"},
    {21, "VYR_API_PROFILE_LOCKED", "The profile (PSE) is locked"},
    {22, "VYR_API_UNKNOWN_SIGNER",
     "Signer is not known or not trusted *OR* Recipient not found (in address book/PSE)"},
    {23, "VYR_API_UNKNOWN_PROFILE", "The profile (PSE) is not known"},
    {24, "VYR_API_INVALID_PROFILE", "The profile (PSE) is invalid"},
    {25, "VYR_API_INVALID_PASSWORD", "Wrong or missing password for Profile (PSE)"},
    {26, "VYR_API_NOCERTIFICATE", "No certificate available"},
    {27, "VYR_API_SIGNER_NOT_OK", "The signer could not be verified"},
    {28, "VYR_API_UNDEFINED_RESULT", "This signer or recipient entry was not processed"},
    {29, "VYR_API_BAD_NAME", "The name is invalid"},
    {30, "VYR_API_ALG_MISMATCH", "The algorithms do not match"},
    {31, "VYR_API_REVOCATION_CERT_REVOKED", "A certificate in the path has been revoked"},
    {32, "VYR_API_REVOCATION_CHECK_FAILED", "The revocation check failed"},
    {33, "VYR_API_REVOCATION_CHECK_ERROR", "An error occurred during the revocation check"},
    {34, "VYR_API_REVOCATION_CERT_UNKNOWN", "The revocation state of a certificate is unknown"},
    {35, "VYR_API_REVOCATION_CERT_ON_HOLD", "A certificate in the path is on hold"},
    {40, "VYR_API_BAD_CERT", "The certificate is invalid"},
    {41, "VYR_API_BAD_CRLSIGNER_CERT", "The certificate of the CRL signer is invalid"},
    {42, "VYR_API_BAD_CRL", "The CRL is invalid"},
    {43, "VYR_API_NO_CRL_FOR_CERT", "No CRL found for the certificate"},
    {44, "VYR_API_CRL_OUTDATED", "CRL is outdated (CurrentTime>CRL.nextUpdate)"},
    {49, "VYR_API_CRL_SIGNATURE_NOT_VERIFIED", "The signature of the CRL could not be verified"},
    {51, "VYR_AUX_NOMEMORY", "Out of memory in an auxiliary function"},
    {52, "VYR_AUX_NOSIGRCPID", "No signer or recipient identifier given"},
    {53, "VYR_AUX_NOSIGRCPINFO", "No signer or recipient information given"},
    {54, "VYR_AUX_NOSIGRCPINFOLIST", "No signer or recipient list given"},
    {81, "VYR_API_CHAINBUILD_ERROR", "The certificate chain could not be built"},
    {82, "VYR_API_CHAINPARSE_ERROR", "The certificate chain could not be parsed"},
    {201, "VYR_KRN_NOOP", "No operation was performed"},
    {202, "VYR_KRN_NOMEMORY", "Out of memory in the kernel layer"},
    {203, "VYR_KRN_OPINV", "Invalid operation"},
    {204, "VYR_KRN_NOVYRLIB", "The cryptographic library is not loaded"},
    {205, "VYR_KRN_SIGNER_LIST_ERROR", "The signer list is invalid"},
    {206, "VYR_KRN_RECIPIENT_ERROR", "The recipient list is invalid"},
    {208, "VYR_KRN_INPUT_DATA_ERROR", "The input data is invalid"},
    {209, "VYR_KRN_INVALID_PAR", "Invalid parameter"},
    {210, "VYR_KRN_INVALID_PARLEN", "Invalid parameter length"},
    {256, "VYR_API_ERROR_DECODING_PKCS7", "The PKCS#7 structure could not be decoded"},
    {257, "VYR_API_ERROR_WRONG_PK", "Wrong public key"},
    {258, "VYR_API_ERROR_UPDATE_CERT", "The certificate could not be updated"},
    {259, "VYR_API_ERROR_UPDATE_PKROOT", "The root key could not be updated"},
    {260, "VYR_API_ERROR_UPDATE_FCPATH", "The certification path could not be updated"},
    {261, "VYR_API_ERROR_DECODING_X509", "The X.509 certificate could not be decoded"},
    {262, "VYR_API_ERROR_DECODING_BASE64", "The Base64 data could not be decoded"},
    {263, "VYR_API_ERROR_DECODING_PEM", "The PEM data could not be decoded"},
    {264, "VYR_API_ERROR_VERIFY_CERT", "The certificate could not be verified"},
    {265, "VYR_API_ERROR_DECODING_INPUT", "The input could not be decoded"},
    {272, "VYR_API_ERROR_READING_INPUT", "The input could not be read"},
    {273, "VYR_API_ERROR_NO_RESOURCES", "Not enough resources"},
    {274, "VYR_API_ERROR_INCOMPLETE_CERT_PATH", "The certification path is incomplete"},
    {288, "VYR_API_ERROR_CREATE_KEYVALUE", "The key value could not be created"},
    {289, "VYR_API_ERROR_UNSUPPORTED_KEYVALUE", "The key value is not supported"},
    {290, "VYR_API_ERROR_PARSE_KEYVALUE", "The key value could not be parsed"},
    {320, "VYR_API_ERROR_DECODING_TSTAMP_REQ", "The time-stamp request could not be decoded"},
    {321, "VYR_API_ERROR_DECODING_TSTAMP_RESP", "The time-stamp response could not be decoded"},
    {322, "VYR_API_ERROR_DECODING_TSTOKEN", "The time-stamp token could not be decoded"},
    {323, "VYR_API_ERROR_DECODING_TSTINFO", "The time-stamp information could not be decoded"},
    {324, "VYR_API_MISSING_TSTOKEN", "The time-stamp token is missing"},
    {325, "VYR_API_BAD_TSTOKEN", "The time-stamp token is invalid"},
    {326, "VYR_API_BAD_TSTINFO", "The time-stamp information is invalid"},
    {327, "VYR_API_WRONG_TSTAMP_RESP", "The time-stamp response does not match the request"},
    {328, "VYR_API_PKCS7_NO_SIGNEDDATA", "The PKCS#7 structure holds no signed data"},
    {329, "VYR_API_PKCS7_BAD_SIGNEDDATA", "The signed data of the PKCS#7 structure is invalid"},
    {330, "VYR_API_BAD_TSA_CERT", "The certificate of the time-stamp authority is invalid"},
    {331, "VYR_API_SIGNER_CERT_EXPIRED_BEFORE_TSTAMP",
     "The signer certificate expired before the time stamp was made"},
    {332, "VYR_API_PKCS7_SD_BAD_SIGNERINFO", "The signer information is invalid"},
    {333, "VYR_API_TSTAMP_FROM_THE_FUTURE", "The time stamp lies in the future"},
    {334, "VYR_API_TSTAMP_ONLY_WITH_SINGLE_SIGNER", "A time stamp needs exactly one signer"},
    {335, "VYR_API_PKCS7_WITHOUT_TSTAMP", "supplied PKCS7 does not contain an RFC3161 TimeStamp"},
    {336, "VYR_API_TSTAMP_NOT_FRESH", "The time stamp is not fresh"},
    {337, "VYR_API_TSTAMP_OUTSIDE_TSA_CERT_VALIDITY",
     "The time stamp lies outside the validity of the TSA certificate"},
}};

constexpr bool IsStrictlyAscending() {
    // Returns false if any code is not greater than the one before it, which also rejects
    // duplicates, or if a row after the first has a null name.
    for (size_t i = 1; i < kVyrTable.size(); ++i)
        if (kVyrTable[i - 1].code >= kVyrTable[i].code || kVyrTable[i].name == nullptr)
            return false;
    return true;
}
// Evaluated at compile time, so an entry added out of order breaks the build. It also catches
// fewer initializers than the declared 89: the trailing rows become code 0 with a null name, and 0
// after 337 is not ascending.
static_assert(IsStrictlyAscending(), "the table must be complete and sorted by code");

const VyrRow* Find(int code) {
    // lower_bound finds the first row whose code is not less than code; the comparator takes the
    // row on the left and the key on the right, as lower_bound requires. Example: code 14 lands on
    // the row for 16.
    auto it = std::lower_bound(kVyrTable.begin(), kVyrTable.end(), code,
                               [](const VyrRow& row, int c) { return row.code < c; });
    // Not found when the search runs past the last row, as with any code above 337, or stops at a
    // different code, as with 14 above.
    if (it == kVyrTable.end() || it->code != code)
        return nullptr;
    return &*it;
}

std::string UnknownText(int code) {
    char buffer[40];
    // The code is printed as 8 hex digits of its unsigned value, so -1 reads "Unknown VYR-RC
    // 0xffffffff". The longest result has 25 characters and fits the 40-byte buffer.
    std::snprintf(buffer, sizeof buffer, "Unknown VYR-RC 0x%08x", static_cast<unsigned>(code));
    return buffer;
}

} // namespace

std::string VyrCodeName(int code) {
    const VyrRow* row = Find(code);
    // Copies the name out of the table. An unknown code gets the same text from here and from
    // VyrCodeDescription.
    return row ? std::string(row->name) : UnknownText(code);
}

std::string VyrCodeDescription(int code) {
    const VyrRow* row = Find(code);
    return row ? std::string(row->description) : UnknownText(code);
}

int VyrCodeCount() {
    // The number of table rows, 89. Valid indices for VyrCodeAt run from 0 to VyrCodeCount() - 1.
    return static_cast<int>(kVyrTable.size());
}

int VyrCodeAt(int i) {
    // at() throws std::out_of_range for an index outside the table; a negative i becomes a huge
    // size_t and throws as well. Index 0 gives 0, index 88 gives 337.
    return kVyrTable.at(static_cast<size_t>(i)).code;
}

} // namespace torvak
