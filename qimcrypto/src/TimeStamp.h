#pragma once
// RFC 3161 time stamps over a signature value: the request, the check of a response or an
// embedded token, and embedding the token into the SignedData.

#include "Ossl.h"
#include "qimcrypto.h"

#include <ctime>
#include <string>

namespace qimcr {

struct TokenCheck {
    int result = 0;       // 0, or the VYR code of the first problem found
    std::string text;     // what went wrong
    time_t time = 0;      // the token's time (genTime)
    std::string timeText; // the same as "YYYYMMDDhhmmssZ"
    X509Ptr tsaCert;      // the certificate that signed the token, when found
};

// Reads the token's time and refuses a token from the future (333) or without readable
// TSTInfo (323), without verifying anything else. Fills time, timeText and tsaCert.
TokenCheck ReadToken(PKCS7* token);

// Checks a token over data (the signature value): version, the token's own signature, its
// imprint over data, and the TSA chain against anchors (extra: more untrusted certificates).
// The chain is validated at the token's time when atTokenTime, else now. A token dated in the
// future is refused (333). Never throws for a bad token; the verdict is in the result.
TokenCheck CheckToken(PKCS7* token, const std::string& data, const CertList& anchors,
                      const CertList& extra, bool atTokenTime);

// DER TimeStampReq for data hashed with md, with a random nonce.
std::string MakeTimeStampRequest(const EVP_MD* md, const std::string& data, bool certReq);

// Checks response against request and data (status granted, token present, nonce, imprint,
// token signature, TSA chain now) and returns the token; throws VyrFailure otherwise.
Pkcs7Ptr CheckTimeStampResponse(const std::string& request, const std::string& response,
                                const std::string& data, const CertList& anchors,
                                TokenCheck& check);

// A new record for the time-stamp authority of a checked token: id, result, time, certificate.
VyrSigRcpInfo* MakeTsaRecord(const TokenCheck& check);

// Adds token as the unsigned attribute id-aa-timeStampToken of si.
void EmbedToken(PKCS7_SIGNER_INFO* si, PKCS7* token);

// The token embedded in si, or null when there is none; fails with 322 when it is there but
// cannot be decoded.
Pkcs7Ptr EmbeddedToken(PKCS7_SIGNER_INFO* si);

} // namespace qimcr
