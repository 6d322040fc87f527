/*
 * Makes and checks PKCS#7 SignedData signatures with OpenSSL and maps each outcome to a VYR code.
 * SignContent loads the signer's PSE and refuses a key, certificate or validity it cannot use. It
 * then builds the SignedData in partial mode, adds the signer and, if asked, its chain, and
 * encodes the result. VerifySignature decodes the signature and finds the signer's certificate. It
 * then checks, in order, the signature value, for PKCS7-TSTAMP the embedded token's time, the
 * signer's chain against the PSE, and the token itself. Bad arguments throw VyrFailure through
 * Fail; a signer's problem is recorded in its VyrSigRcpInfo and reported as VYR_API_SIGNER_ERRORS.
 */
#include "Signature.h"

#include "Errors.h"
#include "LastChain.h"
#include "Names.h"
#include "Pse.h"
#include "Records.h"
#include "SignedData.h"
#include "TimeStamp.h"

#include <openssl/err.h>

#include <climits>

namespace qimcr {

namespace {

// A signer-level verdict: recorded as the signer's result, the call returns 5.
int SignerVerdict(VyrSigRcpInfo* info, int result, const std::string& text) {
    // The record keeps the specific code, while the return value only tells the caller that some
    // signer failed.
    info->result = result;
    RecordSignerFailure(result, text);
    return VYR_API_SIGNER_ERRORS;
}

// Wraps the caller's bytes in a read-only memory BIO. Zero-length content still gets a non-null
// data pointer, since content->data may be null then. Lengths above INT_MAX are refused because
// BIO_new_mem_buf takes an int.
BioPtr ContentBio(const VyrOctetstring* content) {
    static const char empty = 0;
    const void* data = content->length > 0 ? static_cast<const void*>(content->data) : &empty;
    if (content->length > static_cast<size_t>(INT_MAX)) {
        Fail(17, "the content is too large");
    }
    BioPtr bio(BIO_new_mem_buf(data, static_cast<int>(content->length)));
    if (!bio) {
        throw std::bad_alloc();
    }
    return bio;
}

// The content for PKCS7_verify, behind a pass-through filter: given a plain memory BIO,
// OpenSSL 3.0 makes a second one of its own that it does not free when the SignedData names
// a digest it cannot set up.
BioPtr VerifyContentBio(const VyrOctetstring* content) {
    // The memory BIO is released into the chain headed by the null filter, so the returned BioPtr
    // is the only handle left to both.
    BioPtr memory = ContentBio(content);
    BioPtr filter(BIO_new(BIO_f_null()));
    if (!filter) {
        throw std::bad_alloc();
    }
    BIO_push(filter.get(), memory.release());
    return filter;
}

// Null data is accepted only with length 0, so empty content is valid while missing content fails
// with 17.
void CheckContent(const VyrOctetstring* content) {
    if (content == nullptr || (content->data == nullptr && content->length != 0)) {
        Fail(17, "no content given");
    }
}

// An expired certificate counts as expired before the time stamp only when it is the signer itself
// (depth 0) and the chain was checked at the token's time. An expired intermediate at depth 1
// gives VYR_API_CERT_EXPIRED. Missing issuers and untrusted or self-signed roots mean the PSE does
// not know the signer; any other error is a chain-building error.
int ClassifyChainError(int error, int depth, bool atTokenTime) {
    switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
        return VYR_API_UNKNOWN_SIGNER;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return atTokenTime && depth == 0 ? VYR_API_SIGNER_CERT_EXPIRED_BEFORE_TSTAMP
                                         : VYR_API_CERT_EXPIRED;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return VYR_API_CERT_EXPIRED;
    default:
        return VYR_API_CHAINBUILD_ERROR;
    }
}

} // namespace

// Only the record that signers points to is used. Argument errors throw before that record is
// touched; PSE, key, certificate and signing problems are stored in it and return 5.
int SignContent(const char* format, const char* hashName, int includeCerts, int detached,
                const VyrOctetstring* content, VyrSigRcpInfo* signers, VyrOctetstring** signature) {
    if (signature == nullptr) {
        Fail(17, "no place for the signature given");
    }
    *signature = nullptr;
    if (ParseFormat(format) != Format::Pkcs7) {
        Fail(2, "signatures are made as PKCS7; the time stamp is added afterwards");
    }
    const EVP_MD* md = DigestByName(hashName, true);
    if ((includeCerts != 0 && includeCerts != 1) || (detached != 0 && detached != 1)) {
        Fail(17, "include-certificates and detached must be 0 or 1");
    }
    CheckContent(content);
    if (signers == nullptr) {
        Fail(53, "no signer given");
    }
    VyrSigRcpInfo* info = signers;

    Pse pse;
    try {
        // A 17 from LoadPse is reported as VYR_API_UNKNOWN_PROFILE; any other code is kept as it
        // is.
        pse = LoadPse(info->pse_name, info->pin);
    } catch (const VyrFailure& failure) {
        return SignerVerdict(info, failure.rc == 17 ? VYR_API_UNKNOWN_PROFILE : failure.rc,
                             failure.text);
    }
    if (!pse.key) {
        return SignerVerdict(info, VYR_API_INVALID_PROFILE, "the PSE holds no private key");
    }
    if (!pse.cert) {
        return SignerVerdict(info, VYR_API_NOCERTIFICATE,
                             "the PSE holds no certificate for its private key");
    }
    // A notBefore later than now means not yet valid, and a notAfter earlier than now means
    // expired; both are refused as VYR_API_CERT_EXPIRED.
    if (X509_cmp_current_time(X509_get0_notBefore(pse.cert.get())) > 0 ||
        X509_cmp_current_time(X509_get0_notAfter(pse.cert.get())) < 0) {
        return SignerVerdict(info, VYR_API_CERT_EXPIRED, "the signer certificate is not valid now");
    }

    // PKCS7_BINARY keeps the content bytes unchanged rather than translating line endings.
    // PKCS7_NOCERTS leaves out even the signer certificate, so a verifier then needs that
    // certificate in its own PSE.
    const int flags = PKCS7_BINARY | PKCS7_NOSMIMECAP | (detached ? PKCS7_DETACHED : 0) |
                      (includeCerts ? 0 : PKCS7_NOCERTS);
    // Given no certificate or key and PKCS7_PARTIAL, PKCS7_sign only sets up an empty SignedData.
    // The signer and chain can then be added before PKCS7_final digests the content.
    Pkcs7Ptr p7(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags | PKCS7_PARTIAL));
    if (!p7) {
        Fail(11, "the SignedData cannot be set up");
    }
    if (PKCS7_sign_add_signer(p7.get(), pse.cert.get(), pse.key.get(), md, flags) == nullptr) {
        return SignerVerdict(info, VYR_API_INVALID_PROFILE,
                             "the PSE's key cannot sign with this hash algorithm");
    }
    if (includeCerts) {
        for (const auto& cert : ChainFrom(pse.cert.get(), pse.certs)) {
            if (!PKCS7_add_certificate(p7.get(), cert.get())) {
                Fail(11, "a chain certificate cannot be added");
            }
        }
    }
    BioPtr data = ContentBio(content);
    // PKCS7_final reads the content, digests it and signs; with PKCS7_DETACHED the content is not
    // kept in the output.
    if (PKCS7_final(p7.get(), data.get(), flags) != 1) {
        return SignerVerdict(info, VYR_API_SIGNER_NOT_OK, "the signature cannot be made");
    }
    // The holder owns the encoded signature until the signer's result is set; only then does it
    // pass to the caller.
    OctetsHolder out(NewOctets(EncodePkcs7(p7.get())));
    info->result = 0;
    *signature = out.release();
    return 0;
}

// Argument errors and an undecodable signature throw. Once the signer record exists, problems with
// the signer return 5 and hand the caller that record, carrying the failing code and whatever is
// known by then: name, certificate, signing time and, for PKCS7-TSTAMP, a TSA record.
int VerifySignature(const char* format, int detached, const VyrOctetstring* signature,
                    const VyrOctetstring* content, const char* pseName, const char* pin,
                    VyrSigRcpInfo** signers) {
    if (signers == nullptr) {
        Fail(17, "no place for the signer list given");
    }
    *signers = nullptr;
    const Format fmt = ParseFormat(format);
    if (detached != 0 && detached != 1) {
        Fail(17, "detached must be 0 or 1");
    }
    if (detached) {
        CheckContent(content);
    }
    const Pse trust = LoadPse(pseName, pin);
    Pkcs7Ptr p7 = DecodeSignedData(signature);
    // PKCS7_get_detached is true when the SignedData holds no content, so hasContent tells whether
    // the signed bytes are inside.
    const bool hasContent = !PKCS7_get_detached(p7.get());
    if (detached && hasContent) {
        Fail(329, "the signature carries its content but was given detached content");
    }
    if (!detached && !hasContent) {
        Fail(3, "the signature is detached and no content was given");
    }
    // PKCS7-TSTAMP demands exactly one SignerInfo (334 otherwise); plain PKCS7 looks only at the
    // first SignerInfo.
    PKCS7_SIGNER_INFO* si = fmt == Format::Pkcs7Tstamp
                                ? SingleSignerInfo(p7.get())
                                : sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
    const CertList carried = CarriedCertificates(p7.get());

    InfoHolder info(NewInfo());
    *signers = nullptr;
    // Each signer-level failure below goes through here, so the partly filled record reaches the
    // caller together with the code.
    auto verdict = [&](int result, const std::string& text) {
        const int rc = SignerVerdict(info.info, result, text);
        *signers = info.release();
        return rc;
    };

    // Who signed: the certificate named by the SignerInfo, from the signature or the PSE.
    X509StackPtr pool = ToStack(trust.certs);
    // With flags 0, OpenSSL searches for the signer in the certificates the SignedData carries as
    // well as in pool. The returned stack does not own its certificates, so the one kept gets its
    // own reference before the stack is freed.
    STACK_OF(X509)* found = PKCS7_get0_signers(p7.get(), pool.get(), 0);
    X509Ptr signerCert;
    if (found != nullptr && sk_X509_num(found) > 0) {
        X509* cert = sk_X509_value(found, 0);
        X509_up_ref(cert);
        signerCert.reset(cert);
    }
    sk_X509_free(found);
    if (!signerCert) {
        return verdict(VYR_API_UNKNOWN_SIGNER,
                       "the signer certificate is neither in the signature nor in the PSE");
    }
    info.info->id = DupText(NameText(X509_get_subject_name(signerCert.get())));
    info.info->certificate = NewOctets(CertificateDer(signerCert.get()));
    // A signed signingTime of either ASN.1 time type becomes the record's signing time; a value
    // TimeText cannot render is left out.
    if (ASN1_TYPE* t = PKCS7_get_signed_attribute(si, NID_pkcs9_signingTime);
        t != nullptr && (t->type == V_ASN1_UTCTIME || t->type == V_ASN1_GENERALIZEDTIME)) {
        const std::string when = TimeText(t->value.utctime);
        if (!when.empty()) {
            info.info->signing_time = DupText(when);
        }
    }

    // 1. The signature value over the content, without any trust decision.
    BioPtr data = detached ? VerifyContentBio(content) : BioPtr();
    ERR_clear_error();
    // PKCS7_NOVERIFY checks only the digest and signature, leaving trust to step 3. For attached
    // signatures data is null, and PKCS7_verify reads the content inside the SignedData.
    if (PKCS7_verify(p7.get(), pool.get(), nullptr, data.get(), nullptr,
                     PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
        return verdict(VYR_API_SIGNER_NOT_OK,
                       "the signature does not match the content or the signer's key");
    }

    // 2. For PKCS7-TSTAMP the token must be there; its time is the time at which the
    //    signer's chain is validated.
    Pkcs7Ptr token;
    bool atTokenTime = false;
    time_t checkTime = 0;
    if (fmt == Format::Pkcs7Tstamp) {
        try {
            // A malformed token attribute throws 322, which is turned into a signer verdict here
            // instead of escaping the call.
            token = EmbeddedToken(si);
        } catch (const VyrFailure& failure) {
            return verdict(failure.rc, failure.text);
        }
        if (!token) {
            return verdict(VYR_API_PKCS7_WITHOUT_TSTAMP,
                           "the signature carries no RFC 3161 time-stamp token");
        }
        // This only reads the token's time and refuses unreadable or future tokens; the token's
        // signature is checked in step 4.
        TokenCheck claimed = ReadToken(token.get());
        if (claimed.result != 0) {
            return verdict(claimed.result, claimed.text);
        }
        atTokenTime = true;
        checkTime = claimed.time;
    }

    // 3. The signer's chain to the PSE's certificates (before the token's own checks, so that
    //    a signer the PSE does not know is reported as such).
    StorePtr store = MakeTrustStore(trust.certs);
    // The PSE's certificates are the trust anchors; the certificates the signature carries serve
    // only as untrusted intermediates for building the path.
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    X509StackPtr untrusted = ToStack(carried);
    if (!ctx ||
        X509_STORE_CTX_init(ctx.get(), store.get(), signerCert.get(), untrusted.get()) != 1) {
        throw std::bad_alloc();
    }
    if (atTokenTime) {
        // From here on, validity periods are judged at the token's time, so a signer certificate
        // that expired after the time stamp still verifies.
        X509_STORE_CTX_set_time(ctx.get(), 0, checkTime);
    }
    if (X509_verify_cert(ctx.get()) != 1) {
        const int error = X509_STORE_CTX_get_error(ctx.get());
        // Depth 0 is the signer certificate itself, which ClassifyChainError needs in order to
        // tell an expired signer from an expired CA.
        const int result =
            ClassifyChainError(error, X509_STORE_CTX_get_error_depth(ctx.get()), atTokenTime);
        return verdict(result, std::string("the signer's certificate chain does not verify: ") +
                                   X509_verify_cert_error_string(error));
    }

    // 4. The token itself: its signature, its imprint over the signature value, its TSA chain.
    if (token) {
        // The token must cover the SignatureValue bytes. Its TSA chain is checked against the same
        // PSE anchors at the token's time, with the carried certificates as helpers.
        TokenCheck check = CheckToken(token.get(), SignatureValue(si), trust.certs, carried, true);
        // The TSA record is attached before the result is examined, so a failing token still shows
        // its TSA and time.
        info.info->timestamp_signer = MakeTsaRecord(check);
        if (check.result != 0) {
            return verdict(check.result, check.text);
        }
        // The token's time is the time the signature is known to have existed.
        std::free(info.info->signing_time);
        info.info->signing_time = nullptr;
        info.info->signing_time = DupText(check.timeText);
    }

    // The verified path from signer to anchor, followed by each carried certificate with its own
    // reference.
    CertList chain = FromStack(X509_STORE_CTX_get0_chain(ctx.get()));
    for (const auto& cert : carried) {
        X509_up_ref(cert.get());
        chain.emplace_back(cert.get());
    }
    // Reached only after every check has passed.
    RememberLastChain(std::move(chain));

    info.info->result = 0;
    *signers = info.release();
    return 0;
}

} // namespace qimcr
