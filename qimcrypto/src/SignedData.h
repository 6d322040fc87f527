#pragma once
// Decoding PKCS#7 SignedData and reaching its single SignerInfo.

#include "Ossl.h"
#include "qimcrypto.h"

#include <string>

namespace qimcr {

// Decodes DER PKCS#7 SignedData. Fails with 17 (null), 3 (empty), 256 (not DER PKCS#7),
// 328 (not SignedData), 329 (no SignerInfo).
Pkcs7Ptr DecodeSignedData(const VyrOctetstring* bytes);

// The only SignerInfo; fails with 334 when there is more than one.
PKCS7_SIGNER_INFO* SingleSignerInfo(PKCS7* p7);

// The bytes of the SignerInfo's signature value (what a time stamp covers).
std::string SignatureValue(const PKCS7_SIGNER_INFO* si);

// The certificates the SignedData carries (may be empty).
CertList CarriedCertificates(PKCS7* p7);

// DER encoding; fails with 11.
std::string EncodePkcs7(PKCS7* p7);

// Digest of bytes.
std::string Digest(const EVP_MD* md, const std::string& bytes);

} // namespace qimcr
