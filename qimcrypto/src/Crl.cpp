/*
 * Turns caller bytes into a VyrCrlArray and decides whether a certificate is revoked according to
 * those CRLs. DecodeCrls picks PEM when a "-----BEGIN " marker appears anywhere in the bytes;
 * otherwise it tries one DER CRL and then a DER PKCS#7 bag, collecting CRLs and any certificates
 * the bags carry. CheckWithCrls builds a Context of PSE anchors and candidate issuers and calls
 * CheckOne for the certificate. With chain set, it repeats CheckOne up the line of verified CRL
 * signers. A revocation fails at once; otherwise the first error seen wins, and an outdated CRL
 * counts only when nothing else failed.
 */
#include "Crl.h"

#include "Errors.h"
#include "LastChain.h"
#include "Names.h"
#include "Pse.h"
#include "qimcrypto.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstring>
#include <ctime>

namespace qimcr {

namespace {

// 256u << 20 is 256 MiB, small enough for the int and long casts in the decoders.
constexpr size_t kMaxCrlBytes = 256u << 20;

void TakeBag(VyrCrlArray& out, PKCS7* p7) {
    // Only signed PKCS#7 is used; a null message or any other type adds nothing.
    if (p7 == nullptr || !PKCS7_type_is_signed(p7) || p7->d.sign == nullptr) {
        return;
    }
    STACK_OF(X509_CRL)* crls = p7->d.sign->crl;
    for (int i = 0; i < sk_X509_CRL_num(crls); ++i) {
        X509_CRL* crl = sk_X509_CRL_value(crls, i);
        // The stack stays owned by p7, which is freed after this call, so each CRL gets its own
        // reference before the array takes it.
        X509_CRL_up_ref(crl);
        out.crls.emplace_back(crl);
    }
    for (auto& cert : FromStack(p7->d.sign->cert)) {
        out.certs.push_back(std::move(cert));
    }
}

void DecodeDer(VyrCrlArray& out, const unsigned char* bytes, long length) {
    const unsigned char* p = bytes;
    X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, length));
    if (crl) {
        out.crls.push_back(std::move(crl));
        return;
    }
    // A failed CRL parse leaves errors queued and p advanced, so both are reset before the same
    // bytes are read again as PKCS#7. If neither parse works, out stays empty and DecodeCrls fails
    // with 42.
    ERR_clear_error();
    p = bytes;
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, length));
    TakeBag(out, p7.get());
}

void DecodePem(VyrCrlArray& out, const unsigned char* bytes, size_t length) {
    BioPtr bio(BIO_new_mem_buf(bytes, static_cast<int>(length)));
    if (!bio) {
        throw std::bad_alloc();
    }
    // Reading stops at the first block PEM_read_bio cannot read, whether at the end of the data or
    // at a malformed block. Labels other than the three handled here are skipped, and a block
    // whose body does not decode is dropped without error.
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long size = 0;
        if (!PEM_read_bio(bio.get(), &name, &header, &data, &size)) {
            ERR_clear_error();
            break;
        }
        const std::string kind = name;
        const unsigned char* p = data;
        if (kind == "X509 CRL") {
            if (X509_CRL* crl = d2i_X509_CRL(nullptr, &p, size)) {
                out.crls.emplace_back(crl);
            }
        } else if (kind == "PKCS7") {
            Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, size));
            TakeBag(out, p7.get());
        } else if (kind == "CERTIFICATE") {
            if (X509* cert = d2i_X509(nullptr, &p, size)) {
                out.certs.emplace_back(cert);
            }
        }
        // The three buffers PEM_read_bio allocated are freed after every block it read.
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        ERR_clear_error();
    }
}

bool Contains(const CertList& list, X509* cert) {
    for (const auto& member : list) {
        // X509_cmp compares certificate content, not pointers, so the same certificate taken from
        // a bag matches its anchor copy.
        if (X509_cmp(member.get(), cert) == 0) {
            return true;
        }
    }
    return false;
}

struct Context {
    // Built fresh for each CheckWithCrls call; crls and anchors are references, so the PSE and the
    // array must outlive the Context.
    const VyrCrlArray& crls;
    const CertList& anchors;
    CertList candidates; // anchors, bag certificates, last verified chain
    time_t checkTime;
};

// True when issuer chains to the anchors at the check time.
bool Trusted(const Context& c, X509* issuer) {
    // An anchor passes without building a chain. Otherwise a store made from the anchors verifies
    // issuer at checkTime, with every candidate offered as an untrusted intermediate. A chain that
    // does not verify gives false; only allocation failures throw.
    if (Contains(c.anchors, issuer)) {
        return true;
    }
    StorePtr store = MakeTrustStore(c.anchors);
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    X509StackPtr untrusted = ToStack(c.candidates);
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), issuer, untrusted.get()) != 1) {
        throw std::bad_alloc();
    }
    X509_STORE_CTX_set_time(ctx.get(), 0, c.checkTime);
    const bool ok = X509_verify_cert(ctx.get()) == 1;
    ERR_clear_error();
    return ok;
}

struct Verdict {
    int rc = 0;
    int reason = -1;
    bool outdated = false;
    // Holds the last trusted CRL signer found. rc 0 means no error, and reason -1 means no
    // reasonCode.
    X509* issuer = nullptr; // the verified CRL issuer (for the walk up the chain)
    std::string text;
};

int ReasonOf(X509_REVOKED* revoked) {
    int critical = 0;
    ASN1_ENUMERATED* reason = static_cast<ASN1_ENUMERATED*>(
        X509_REVOKED_get_ext_d2i(revoked, NID_crl_reason, &critical, nullptr));
    // A missing reasonCode extension, or one that cannot be decoded, gives -1.
    if (reason == nullptr) {
        return -1;
    }
    const long value = ASN1_ENUMERATED_get(reason);
    ASN1_ENUMERATED_free(reason);
    return static_cast<int>(value);
}

// The verdict of the CRLs for one certificate.
Verdict CheckOne(const Context& c, X509* cert) {
    // For each CRL whose issuer name equals cert's issuer, the first candidate of that subject
    // name whose key verifies the CRL becomes the signer. A signer that is not Trusted only sets
    // untrustedIssuer. For example, one CRL that cannot be verified plus one signed by an
    // untrusted signer gives VYR_API_BAD_CRLSIGNER_CERT.
    Verdict v;
    const X509_NAME* issuerName = X509_get_issuer_name(cert);
    bool anyCrl = false;
    bool anyVerified = false;
    bool untrustedIssuer = false;
    for (const auto& crl : c.crls.crls) {
        if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), issuerName) != 0) {
            continue;
        }
        anyCrl = true;
        // The CRL counts only when signed by a certificate of that name we can trust.
        X509* signer = nullptr;
        for (const auto& candidate : c.candidates) {
            if (X509_NAME_cmp(X509_get_subject_name(candidate.get()), issuerName) != 0) {
                continue;
            }
            EVP_PKEY* key = X509_get0_pubkey(candidate.get());
            if (key != nullptr && X509_CRL_verify(crl.get(), key) == 1) {
                signer = candidate.get();
                break;
            }
        }
        ERR_clear_error();
        if (signer == nullptr) {
            continue;
        }
        if (!Trusted(c, signer)) {
            untrustedIssuer = true;
            continue;
        }
        anyVerified = true;
        v.issuer = signer;
        X509_REVOKED* revoked = nullptr;
        if (X509_CRL_get0_by_cert(crl.get(), &revoked, cert) == 1 && revoked != nullptr) {
            v.rc = VYR_API_REVOCATION_CERT_REVOKED;
            v.reason = ReasonOf(revoked);
            v.text = "certificate " + NameText(X509_get_subject_name(cert)) + " is revoked since " +
                     TimeText(X509_REVOKED_get0_revocationDate(revoked));
            return v; // revoked wins over everything, outdated CRL or not
        }
        const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl.get());
        // nextUpdate is compared with the current clock, not checkTime; a CRL without nextUpdate
        // is never outdated.
        if (next != nullptr && X509_cmp_current_time(next) < 0) {
            v.outdated = true;
        }
    }
    if (!anyCrl) {
        v.rc = VYR_API_NO_CRL_FOR_CERT;
        v.text = "no CRL of " + NameText(issuerName) + " was given";
    } else if (!anyVerified) {
        v.rc = untrustedIssuer ? VYR_API_BAD_CRLSIGNER_CERT : VYR_API_CRL_SIGNATURE_NOT_VERIFIED;
        v.text =
            untrustedIssuer
                ? "the issuer of the CRL of " + NameText(issuerName) + " is not trusted by the PSE"
                : "the signature of the CRL of " + NameText(issuerName) + " cannot be verified";
    }
    return v;
}

} // namespace

std::unique_ptr<VyrCrlArray> DecodeCrls(const unsigned char* bytes, size_t length) {
    if (bytes == nullptr || length == 0) {
        Fail(3, "no CRL bytes given");
    }
    if (length > kMaxCrlBytes) {
        Fail(42, "the CRL data is too large");
    }
    auto out = std::make_unique<VyrCrlArray>();
    const char* text = reinterpret_cast<const char*>(bytes);
    // The marker may appear anywhere, so a buffer that contains it sends all its bytes to the PEM
    // reader, whatever comes before it.
    const bool pem = std::string_view(text, length).find("-----BEGIN ") != std::string_view::npos;
    if (pem) {
        DecodePem(*out, bytes, length);
    } else {
        DecodeDer(*out, bytes, static_cast<long>(length));
    }
    ERR_clear_error();
    // Certificates alone are not enough; at least one CRL must decode.
    if (out->crls.empty()) {
        Fail(42, "no CRL could be decoded");
    }
    return out;
}

int CheckWithCrls(X509* cert, const VyrCrlArray& crls, bool chain, const char* pseName,
                  const char* pin, const char* signingTime, int& reason) {
    reason = -1;
    time_t checkTime = std::time(nullptr);
    // With signingTime given, issuers are judged as of that time instead of now.
    if (signingTime != nullptr && !ParseTimeText(signingTime, checkTime)) {
        Fail(17, "the signing time is not of the form YYYYMMDDhhmmssZ");
    }
    const Pse trust = LoadPse(pseName, pin);
    Context c{crls, trust.certs, CertList(), checkTime};
    for (const auto* list : {&trust.certs, &crls.certs}) {
        for (const auto& cert : *list) {
            // Each candidate takes its own reference, so the PSE and bag certificates are not
            // moved out of their lists.
            X509_up_ref(cert.get());
            c.candidates.emplace_back(cert.get());
        }
    }
    for (auto& cert : LastChain()) {
        c.candidates.push_back(std::move(cert));
    }

    // Example: leaf, then an intermediate CA, then the root anchor. Step 0 checks the leaf, whose
    // CRL signer is the intermediate. Step 1 checks the intermediate, whose CRL signer is the
    // anchor, and the walk stops there. The walk also stops without chain, with no trusted signer,
    // or at a self-issued signer.
    int firstError = 0;
    std::string errorText;
    bool outdated = false;
    X509* current = cert;
    // Bounded walk: each step moves to a verified issuer; a chain longer than the candidates
    // would repeat itself.
    for (size_t step = 0; step <= c.candidates.size(); ++step) {
        Verdict v = CheckOne(c, current);
        // A revocation at any level fails at once, ahead of earlier errors. reason is set first
        // because it is passed by reference and outlives the throw.
        if (v.rc == VYR_API_REVOCATION_CERT_REVOKED) {
            reason = v.reason;
            Fail(v.rc, v.text);
        }
        outdated = outdated || v.outdated;
        if (v.rc != 0 && firstError == 0) {
            firstError = v.rc;
            errorText = v.text;
        }
        if (!chain || v.issuer == nullptr || Contains(trust.certs, v.issuer) ||
            X509_check_issued(v.issuer, v.issuer) == X509_V_OK) {
            break;
        }
        current = v.issuer;
    }
    // Outdated is reported only when every step was otherwise free of errors.
    if (firstError != 0) {
        Fail(firstError, errorText);
    }
    if (outdated) {
        Fail(VYR_API_CRL_OUTDATED, "a CRL used is past its nextUpdate time");
    }
    return 0;
}

} // namespace qimcr
