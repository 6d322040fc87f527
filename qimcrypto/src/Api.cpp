// The exported entry points. Each one runs its work inside Guard, so that no C++ exception
// ever crosses the library boundary and every failure leaves a text for
// VyrSecTKLastErrorInfo.

#include "qimcrypto.h"

#include "Crl.h"
#include "Errors.h"
#include "LastChain.h"
#include "Names.h"
#include "Pse.h"
#include "Records.h"
#include "Signature.h"
#include "SignedData.h"
#include "TimeStamp.h"

#include <openssl/crypto.h>
#include <openssl/opensslv.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>

using namespace qimcr;

// Exposes the library as plain C functions: each one checks its arguments, runs its work inside
// Guard so that a failure comes back as a return code, and passes the real decoding, signing, CRL
// and time-stamp work to qimcr helpers. Out-pointers are set to null first and filled only after
// every step has succeeded, with OctetsHolder and InfoHolder owning partial results until their
// release. Objects handed out go back through the matching VyrDEL or VyrFree function. qimcr_init
// prepares OpenSSL, and qimcr_done drops the cached last chain and the legacy provider.
static_assert(offsetof(QIMCR_VERSION, patch) == 12, "patch level at byte 12");
static_assert(offsetof(QIMCR_VERSION, record_size) == 40, "record size at byte 40");
static_assert(offsetof(QIMCR_VERSION, product) == 56, "product pointer at byte 56");
static_assert(sizeof(QIMCR_VERSION) == 64, "record of 64 bytes");

// Opaque handle given to callers; it owns one X509 through X509Ptr, so deleting the wrapper also
// releases the certificate.
struct VyrCertificate {
    X509Ptr cert;
};

namespace {

// A single static record: qimcr_get_version hands out its address, so callers must not free it,
// and it lives as long as the library. record_size is taken from sizeof, which the asserts above
// fix at 64.
const QIMCR_VERSION kVersion = {
    8, 1, 0, 40, "2026-12-13", sizeof(QIMCR_VERSION), 0, OPENSSL_VERSION_TEXT, QIMCR_PRODUCT_NAME,
};

// Copies a caller's octet string into a std::string. Only a null record or null data with a
// nonzero length is refused, with code 17; a zero length passes this check, so callers that need
// content test empty() themselves.
std::string Bytes(const VyrOctetstring* octets, const char* what) {
    if (octets == nullptr || (octets->data == nullptr && octets->length != 0)) {
        Fail(17, std::string("no ") + what + " given");
    }
    return std::string(reinterpret_cast<const char*>(octets->data), octets->length);
}

} // namespace

extern "C" {

// Needs no Guard because nothing here can throw; the caller gets a pointer to the shared record,
// not a copy.
QIMCR_API int qimcr_get_version(const QIMCR_VERSION** record) {
    if (record == nullptr) {
        return VYR_API_INVALID_FUNCARGS;
    }
    *record = &kVersion;
    return 0;
}

QIMCR_API int qimcr_init(void) {
    return Guard([] {
        // OPENSSL_init_crypto reports success with 1; any other value is turned into
        // VYR_API_UNKNOWN_SECTK_ERROR.
        if (OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                                    OPENSSL_INIT_ADD_ALL_DIGESTS,
                                nullptr) != 1) {
            Fail(VYR_API_UNKNOWN_SECTK_ERROR, "OpenSSL cannot be initialised");
        }
        return 0;
    });
}

QIMCR_API int qimcr_done(void) {
    return Guard([] {
        // The cached chain is otherwise added to the issuer candidates of every later
        // CheckWithCrls call.
        ForgetLastChain();
        ReleaseLegacyProvider();
        return 0;
    });
}

QIMCR_API int VyrSecTKLastErrorInfo(int rc, VyrOctetstring** short_text,
                                    VyrOctetstring** detail_text) {
    // Either out-pointer may be null, but not both. The short text is Describe(rc). The detail is
    // that short text, then ": ", then the text LastFailureText holds for rc; when it holds none,
    // the detail stays null. Any exception, such as a failed allocation, maps to VYR_API_NOMEMORY.
    if (short_text == nullptr && detail_text == nullptr) {
        return VYR_API_INVALID_FUNCARGS;
    }
    // Not through Guard: asking for the text must not replace it.
    try {
        if (short_text != nullptr) {
            *short_text = nullptr;
        }
        if (detail_text != nullptr) {
            *detail_text = nullptr;
        }
        OctetsHolder shortOut(NewOctets(std::string(Describe(rc))));
        std::string detail;
        OctetsHolder detailOut(nullptr);
        if (detail_text != nullptr && LastFailureText(rc, detail)) {
            detailOut.octets = NewOctets(std::string(Describe(rc)) + ": " + detail);
        }
        // Results are released only after both texts were built, so a throw leaves both outputs
        // null and the holders free what was made.
        if (short_text != nullptr) {
            *short_text = shortOut.release();
        }
        if (detail_text != nullptr) {
            *detail_text = detailOut.release();
        }
        return 0;
    } catch (...) {
        return VYR_API_NOMEMORY;
    }
}

QIMCR_API int VyrEncode(const char* format, const unsigned char* content, size_t length,
                        VyrOctetstring** out) {
    return Guard([&] {
        // Null content is accepted only with length 0, which yields an empty result.
        if (out == nullptr || (content == nullptr && length != 0)) {
            Fail(17, "VyrEncode needs content and a place for the result");
        }
        *out = nullptr;
        // The format is only validated, and the result is a plain copy of the content. Because the
        // check runs before any allocation, an unknown format leaves *out null.
        ParseFormat(format);
        *out = NewOctets(content, length);
        return 0;
    });
}

QIMCR_API int VyrDELVyrOctetstring(VyrOctetstring* octets) {
    // Returns 0 in every case, so the result tells the caller nothing about the pointer given.
    FreeOctets(octets);
    return 0;
}

QIMCR_API int VyrNEWSigRcpVyrInfo(const char* id, const char* pse_name, const char* pin, int result,
                                  VyrSigRcpInfo** info) {
    return Guard([&] {
        if (info == nullptr) {
            Fail(17, "no place for the signer record given");
        }
        *info = nullptr;
        // InfoHolder frees the half-built record if a later DupText throws. The caller's strings
        // are duplicated, so the caller keeps ownership of its own strings.
        InfoHolder made(NewInfo());
        made.info->id = DupText(id);
        made.info->pse_name = DupText(pse_name);
        made.info->pin = DupText(pin);
        made.info->result = result;
        *info = made.release();
        return 0;
    });
}

QIMCR_API int VyrINSSigRcpVyrInfo(VyrSigRcpInfo** list, VyrSigRcpInfo* info) {
    return Guard([&] {
        if (list == nullptr || info == nullptr) {
            Fail(17, "VyrINSSigRcpVyrInfo needs a list and a record");
        }
        // end points at the link to update, starting with the head pointer itself, so an empty
        // list (*list null) simply makes info the head.
        VyrSigRcpInfo** end = list;
        while (*end != nullptr) {
            // The same record, compared by pointer, is refused; linking it a second time would
            // close the list into a cycle.
            if (*end == info) {
                Fail(17, "the record is already in the list");
            }
            end = &(*end)->next;
        }
        *end = info;
        return 0;
    });
}

QIMCR_API int VyrDELSigRcpVyrInfo(VyrSigRcpInfo* info) {
    FreeInfo(info);
    return 0;
}

QIMCR_API int VyrDELSigRcpVyrInfoList(VyrSigRcpInfo* list) {
    while (list != nullptr) {
        // next is read before FreeInfo releases the record it is stored in.
        VyrSigRcpInfo* next = list->next;
        FreeInfo(list);
        list = next;
    }
    return 0;
}

QIMCR_API int VyrSign(const char* format, const char* hash_name, int include_certs, int detached,
                      const VyrOctetstring* content, VyrSigRcpInfo* signers,
                      VyrOctetstring** signature) {
    return Guard([&] {
        return SignContent(format, hash_name, include_certs, detached, content, signers, signature);
    });
}

QIMCR_API int VyrVerify(const char* format, int detached, const VyrOctetstring* signature,
                        const VyrOctetstring* content, const char* pse_name, const char* pin,
                        VyrSigRcpInfo** signers) {
    return Guard([&] {
        return VerifySignature(format, detached, signature, content, pse_name, pin, signers);
    });
}

QIMCR_API int VyrCertfromASN1(const unsigned char* der, size_t length, VyrCertificate** cert) {
    return Guard([&] {
        // Accepts 1 byte up to 1 << 24 = 16,777,216 bytes. The upper bound also keeps the cast to
        // long in range.
        if (cert == nullptr || der == nullptr) {
            Fail(17, "VyrCertfromASN1 needs bytes and a place for the result");
        }
        *cert = nullptr;
        if (length == 0 || length > (1u << 24)) {
            Fail(40, "no certificate of that size");
        }
        const unsigned char* p = der;
        X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(length)));
        // d2i_X509 advances p past what it parsed, so p must end exactly at der + length. For
        // example, a 1200-byte certificate in a 1201-byte buffer fails with 40.
        if (!x || p != der + length) {
            Fail(40, "the bytes are not exactly one DER certificate");
        }
        *cert = new VyrCertificate{std::move(x)};
        return 0;
    });
}

QIMCR_API int VyrParseCertificate(const VyrCertificate* cert, const char* field,
                                  VyrOctetstring** value) {
    return Guard([&] {
        if (cert == nullptr || field == nullptr || value == nullptr) {
            Fail(17, "VyrParseCertificate needs a certificate, a field and a place");
        }
        *value = nullptr;
        std::string name;
        // Field names match without regard to case: at most 16 characters are upper-cased, so
        // "notAfter" selects NOTAFTER. A longer name is cut to 16 characters, matches no branch
        // and fails with 17.
        for (const char* p = field; *p != '\0' && name.size() < 16; ++p) {
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        }
        X509* x = cert->cert.get();
        std::string text;
        if (name == "ISSUER") {
            text = NameText(X509_get_issuer_name(x));
        } else if (name == "SUBJECT") {
            text = NameText(X509_get_subject_name(x));
        } else if (name == "NOTBEFORE") {
            text = TimeText(X509_get0_notBefore(x));
        } else if (name == "NOTAFTER") {
            text = TimeText(X509_get0_notAfter(x));
        } else if (name == "SERIAL") {
            // Failure in either the BIGNUM conversion or the hex text throws bad_alloc. The hex
            // text is copied into text before OPENSSL_free releases it.
            BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
            char* hex = bn != nullptr ? BN_bn2hex(bn) : nullptr;
            BN_free(bn);
            if (hex == nullptr) {
                throw std::bad_alloc();
            }
            text = hex;
            OPENSSL_free(hex);
        } else {
            Fail(17, "unknown certificate field '" + std::string(field) + "'");
        }
        *value = NewOctets(text);
        return 0;
    });
}

QIMCR_API int VyrFreeCertificate(VyrCertificate* cert) {
    // A null cert is a no-op under delete; otherwise X509Ptr releases the certificate.
    delete cert;
    return 0;
}

QIMCR_API int VyrDecodeCrlArray(const unsigned char* bytes, size_t length, VyrCrlArray** crls) {
    return Guard([&] {
        if (crls == nullptr) {
            Fail(17, "no place for the CRLs given");
        }
        *crls = nullptr;
        *crls = DecodeCrls(bytes, length).release();
        return 0;
    });
}

QIMCR_API int VyrFreeCrlArray(VyrCrlArray* crls) {
    delete crls;
    return 0;
}

QIMCR_API int VyrCheckCertWithCrlArray(const VyrCertificate* cert, const VyrCrlArray* crls,
                                       int chain, const char* pse_name, const char* pin,
                                       const char* signing_time, int* revocation_reason) {
    // reason lives outside Guard so that CheckWithCrls can set it before it throws. It is passed
    // on only for VYR_API_REVOCATION_CERT_REVOKED; success and every other code give -1.
    int reason = -1;
    const int rc = Guard([&] {
        if (cert == nullptr || crls == nullptr || (chain != 0 && chain != 1)) {
            Fail(17, "VyrCheckCertWithCrlArray needs a certificate, CRLs and chain 0 or 1");
        }
        return CheckWithCrls(cert->cert.get(), *crls, chain == 1, pse_name, pin, signing_time,
                             reason);
    });
    if (revocation_reason != nullptr) {
        *revocation_reason = rc == VYR_API_REVOCATION_CERT_REVOKED ? reason : -1;
    }
    return rc;
}

QIMCR_API int VyrGetTimeStampReq(const char* format, const char* hash_name, int cert_req,
                                 const VyrOctetstring* signature, VyrOctetstring** request) {
    return Guard([&] {
        if (request == nullptr || (cert_req != 0 && cert_req != 1)) {
            Fail(17, "VyrGetTimeStampReq needs a place for the request and cert_req 0 or 1");
        }
        *request = nullptr;
        ParseFormat(format);
        // The digest is looked up by hash_name, and the request covers the signature value of the
        // one signer in the SignedData. cert_req is passed on as a bool.
        const EVP_MD* md = DigestByName(hash_name, true);
        Pkcs7Ptr p7 = DecodeSignedData(signature);
        PKCS7_SIGNER_INFO* si = SingleSignerInfo(p7.get());
        *request = NewOctets(MakeTimeStampRequest(md, SignatureValue(si), cert_req == 1));
        return 0;
    });
}

QIMCR_API int VyrAddTimeStampResp(const char* format, const VyrOctetstring* signature,
                                  const VyrOctetstring* request, const VyrOctetstring* response,
                                  const char* pse_name, const char* pin,
                                  VyrOctetstring** signature_out, VyrSigRcpInfo** tsa_signer) {
    return Guard([&] {
        if (signature_out == nullptr) {
            Fail(17, "no place for the time-stamped signature given");
        }
        *signature_out = nullptr;
        if (tsa_signer != nullptr) {
            *tsa_signer = nullptr;
        }
        // Order matters: format, then request and response bytes, the single signer, the PSE
        // certificates, and then the response check against request, signature value and PSE. Only
        // after that does EmbedToken add the token to the signer info and the SignedData get
        // re-encoded. tsa_signer is optional.
        ParseFormat(format);
        const std::string req = Bytes(request, "time-stamp request");
        const std::string resp = Bytes(response, "time-stamp response");
        // Empty request or response bytes pass Bytes, but each fails here with its own code, 320
        // or 321.
        if (req.empty()) {
            Fail(320, "the time-stamp request is empty");
        }
        if (resp.empty()) {
            Fail(321, "the time-stamp response is empty");
        }
        Pkcs7Ptr p7 = DecodeSignedData(signature);
        PKCS7_SIGNER_INFO* si = SingleSignerInfo(p7.get());
        const Pse trust = LoadPse(pse_name, pin);
        TokenCheck check;
        Pkcs7Ptr token = CheckTimeStampResponse(req, resp, SignatureValue(si), trust.certs, check);
        EmbedToken(si, token.get());
        OctetsHolder out(NewOctets(EncodePkcs7(p7.get())));
        InfoHolder tsa(MakeTsaRecord(check));
        *signature_out = out.release();
        if (tsa_signer != nullptr) {
            *tsa_signer = tsa.release();
        }
        return 0;
    });
}

} // extern "C"
