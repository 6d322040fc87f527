#pragma once
// The two error objects of signing and manifest checking. Their headlines follow the
// manifest library's result codes (SmfCodes.h) and the cryptographic library's return codes
// (VyrCodes.h).

#include "base/CExcept.h"

#include <string>

namespace torvak {

// Signature verification failed. Number 60; the headline
// "TORVAK: error in signature verification (error 60). VYR-RC: <name> \nDetail: " is limited
// to 511 characters, then the detail text follows.
class CInvalSignatureExcept : public CExcept {
public:
    CInvalSignatureExcept(const std::string& detail, int vyrCode);
};

// Manifest processing failed. The number (54 to 61) and the headline follow the manifest
// library's result code (SmfCodes.h); the headline is limited to 511 characters, then the
// detail text follows. With smfCode + vyrCode <= 0 the number is 54.
class CInvalManifestExcept : public CExcept {
public:
    CInvalManifestExcept(const std::string& detail, int smfCode, int vyrCode);
};

} // namespace torvak
