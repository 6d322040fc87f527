#pragma once
// Return codes of the cryptographic library: the numeric code, its name and a one-line
// description. Used for the "VYR-RC" part of signature messages and for detail texts.

#include <string>

namespace torvak {

// Codes the program itself tests for; the full table is in VyrCodes.cpp.
enum VyrCode : int {
    VYR_API_OK = 0,
    VYR_API_SIGNER_ERRORS = 5,
    VYR_API_SECTK_FUNCTION_NOT_AVAIL = 16,
    VYR_API_UNKNOWN_SIGNER = 22,
    VYR_API_INVALID_PASSWORD = 25,
    VYR_API_UNDEFINED_RESULT = 28,
    VYR_API_REVOCATION_CERT_REVOKED = 31,
    VYR_API_CRL_OUTDATED = 44,
    VYR_API_PKCS7_WITHOUT_TSTAMP = 335,
};

// The name of a code ("VYR_API_OK"); a code not in the table gives
// "Unknown VYR-RC 0x%08x" with the code in eight hexadecimal digits.
std::string VyrCodeName(int code);

// The one-line description of a code; a code not in the table gives the same
// "Unknown VYR-RC 0x%08x" text as VyrCodeName.
std::string VyrCodeDescription(int code);

// Number of rows of the table (for tests that walk it).
int VyrCodeCount();

// The code of row i, 0 <= i < VyrCodeCount(), in ascending code order.
int VyrCodeAt(int i);

} // namespace torvak
