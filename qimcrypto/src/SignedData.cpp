/*
 * Helpers over OpenSSL's PKCS#7 SignedData: decoding with VYR error codes, reaching a SignerInfo
 * and its signature value, listing the carried certificates, DER encoding and hashing.
 * DecodeSignedData and SingleSignerInfo establish what SignatureValue relies on.
 */
#include "SignedData.h"

#include "Errors.h"

#include <climits>

namespace qimcr {

Pkcs7Ptr DecodeSignedData(const VyrOctetstring* bytes) {
    if (bytes == nullptr || (bytes->data == nullptr && bytes->length != 0)) {
        Fail(17, "no signature given");
    }
    if (bytes->length == 0) {
        Fail(3, "the signature is empty");
    }
    // d2i_PKCS7 takes the length as a long, so larger inputs are refused before the cast.
    if (bytes->length > static_cast<size_t>(LONG_MAX)) {
        Fail(256, "the signature is too large");
    }
    const unsigned char* p = bytes->data;
    // p is a separate pointer because d2i_PKCS7 advances it past the bytes it reads.
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(bytes->length)));
    if (!p7) {
        Fail(256, "the signature is not DER-encoded PKCS#7");
    }
    if (!PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr) {
        Fail(328, "the PKCS#7 structure is not SignedData");
    }
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7.get());
    if (sk_PKCS7_SIGNER_INFO_num(infos) <= 0) {
        Fail(329, "the SignedData has no SignerInfo");
    }
    return p7;
}

PKCS7_SIGNER_INFO* SingleSignerInfo(PKCS7* p7) {
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
    if (sk_PKCS7_SIGNER_INFO_num(infos) != 1) {
        Fail(334, "a time stamp needs a SignedData with exactly one SignerInfo");
    }
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(infos, 0);
    // The signature value is what a time stamp is made over, so an empty one is refused here.
    if (si == nullptr || si->enc_digest == nullptr || si->enc_digest->length <= 0) {
        Fail(332, "the SignerInfo has no signature value");
    }
    return si;
}

// The raw signature bytes; si must have a non-null enc_digest, as SingleSignerInfo ensures.
std::string SignatureValue(const PKCS7_SIGNER_INFO* si) {
    return std::string(reinterpret_cast<const char*>(si->enc_digest->data),
                       static_cast<size_t>(si->enc_digest->length));
}

CertList CarriedCertificates(PKCS7* p7) {
    // A null or non-signed structure yields an empty list rather than a failure.
    if (p7 == nullptr || !PKCS7_type_is_signed(p7) || p7->d.sign == nullptr) {
        return CertList();
    }
    return FromStack(p7->d.sign->cert);
}

std::string EncodePkcs7(PKCS7* p7) {
    unsigned char* der = nullptr;
    // With der null, i2d_PKCS7 allocates the output, which is copied into the string and then
    // released with OPENSSL_free.
    const int length = i2d_PKCS7(p7, &der);
    if (length <= 0) {
        Fail(11, "the signature cannot be encoded");
    }
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

std::string Digest(const EVP_MD* md, const std::string& bytes) {
    // EVP_MAX_MD_SIZE fits the longest digest; the string keeps only the length EVP_Digest
    // reports, e.g. 32 bytes for SHA-256.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1) {
        Fail(18, "digest failed");
    }
    return std::string(reinterpret_cast<char*>(out), length);
}

} // namespace qimcr
