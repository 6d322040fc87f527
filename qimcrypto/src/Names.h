#pragma once
// Names and texts: hash algorithm names, signature formats, certificate names and times.

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>
#include <string>

namespace qimcr {

enum class Format { Pkcs7, Pkcs7Tstamp };

// "PKCS7" or "PKCS7-TSTAMP" (exactly, ignoring letter case); fails with 2 otherwise, 17 for
// null.
Format ParseFormat(const char* name);

// The digest for a hash name (MD5, SHA1, SHA256, SHA384, SHA512; letter case ignored, an
// optional hyphen between letters and digits). Fails with 10 for an unknown name, 17 for
// null, and with 19 for MD5 and SHA1 when forNewSignature.
const EVP_MD* DigestByName(const char* name, bool forNewSignature);

// "CN=..., O=..., C=.." with the most specific part first; UTF-8.
std::string NameText(const X509_NAME* name);

// "YYYYMMDDhhmmssZ" for an ASN.1 time; empty when it cannot be read.
std::string TimeText(const ASN1_TIME* time);

// Seconds since 1970 for an ASN.1 time; false when it cannot be read.
bool TimeSeconds(const ASN1_TIME* time, time_t& seconds);

// Parses "YYYYMMDDhhmmssZ" (or the same without Z); false when malformed.
bool ParseTimeText(const char* text, time_t& seconds);

// The DER bytes of a certificate.
std::string CertificateDer(X509* cert);

} // namespace qimcr
