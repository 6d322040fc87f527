/*
 * Builds and checks RFC 3161 time stamps over a SignedData's signature value with OpenSSL's TS
 * functions. Signing goes through MakeTimeStampRequest, then CheckTimeStampResponse on the TSA's
 * answer, then EmbedToken to store the token as an unsigned attribute. Verification goes through
 * EmbeddedToken, then ReadToken for the time, then CheckToken for the full check. ReadToken fills
 * the TokenCheck that CheckToken extends and that MakeTsaRecord turns into a result record. A bad
 * token is reported in TokenCheck, while a bad request or response throws VyrFailure.
 */
#include "TimeStamp.h"

#include "Errors.h"
#include "Names.h"
#include "Records.h"
#include "SignedData.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>

namespace qimcr {

namespace {

// A token may be dated this much after our own clock without counting as from the future.
constexpr time_t kClockSkewSeconds = 300;

// Drains OpenSSL's whole error queue, appending each message and its text data to text. The code
// comes from the first TS-library error whose reason is known: chain or TSA trust problems give
// 330, imprint or nonce mismatches give 326, and 325 stays if nothing matches. A verify error
// followed by an imprint mismatch yields 330, since later entries no longer change result.
int ClassifyTokenFailure(std::string& text) {
    int result = 325;
    unsigned long code;
    const char* data = nullptr;
    int flags = 0;
    while ((code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += std::string("; ") + buffer;
        if (data != nullptr && (flags & ERR_TXT_STRING) != 0 && *data != '\0') {
            text += std::string(" (") + data + ")";
        }
        if (ERR_GET_LIB(code) != ERR_LIB_TS || result != 325) {
            continue;
        }
        switch (ERR_GET_REASON(code)) {
        case TS_R_CERTIFICATE_VERIFY_ERROR:
        case TS_R_INVALID_SIGNER_CERTIFICATE_PURPOSE:
        case TS_R_TSA_UNTRUSTED:
            result = 330;
            break;
        case TS_R_MESSAGE_IMPRINT_MISMATCH:
        case TS_R_NONCE_MISMATCH:
        case TS_R_NONCE_NOT_RETURNED:
            result = 326;
            break;
        default:
            break;
        }
    }
    return result;
}

} // namespace

TokenCheck ReadToken(PKCS7* token) {
    TokenCheck check;
    ERR_clear_error();
    TsTstInfoPtr tst(PKCS7_to_TS_TST_INFO(token));
    if (!tst) {
        check.result = 323;
        check.text = "the time-stamp token holds no readable TSTInfo";
        // The queue is cleared on this path too, so later OpenSSL calls do not see errors left
        // from the failed parse.
        ERR_clear_error();
        return check;
    }
    const ASN1_GENERALIZEDTIME* genTime = TS_TST_INFO_get_time(tst.get());
    if (!TimeSeconds(genTime, check.time)) {
        check.result = 323;
        check.text = "the time of the time-stamp token cannot be read";
        return check;
    }
    check.timeText = TimeText(genTime);

    // Only the certificates the token itself carries are searched, so tsaCert stays null if the
    // TSA included none; that is not an error here.
    STACK_OF(X509)* signers = PKCS7_get0_signers(token, nullptr, 0);
    if (signers != nullptr && sk_X509_num(signers) > 0) {
        X509* tsa = sk_X509_value(signers, 0);
        X509_up_ref(tsa);
        check.tsaCert.reset(tsa);
    }
    sk_X509_free(signers);
    // Errors the signer lookup may have queued are dropped, since a missing TSA certificate is
    // allowed.
    ERR_clear_error();

    // With the clock at 12:00:00, a token dated 12:05:00 passes and one dated 12:05:01 is refused
    // with 333.
    if (check.time > std::time(nullptr) + kClockSkewSeconds) {
        check.result = 333;
        check.text = "the time stamp " + check.timeText + " lies in the future";
    }
    return check;
}

TokenCheck CheckToken(PKCS7* token, const std::string& data, const CertList& anchors,
                      const CertList& extra, bool atTokenTime) {
    // A token that ReadToken refuses (323 or 333) is returned without further checks.
    TokenCheck check = ReadToken(token);
    if (check.result != 0) {
        return check;
    }
    if (check.tsaCert) {
        // X509_cmp_time gives 1 when notBefore is later than the token time and -1 when notAfter
        // is earlier. Either means the TSA certificate was not valid when it stamped; without a
        // tsaCert this check is skipped.
        const int beforeStart =
            X509_cmp_time(X509_get0_notBefore(check.tsaCert.get()), &check.time);
        const int afterEnd = X509_cmp_time(X509_get0_notAfter(check.tsaCert.get()), &check.time);
        if (beforeStart > 0 || afterEnd < 0) {
            check.result = 337;
            check.text = "the time stamp " + check.timeText +
                         " lies outside the validity of the TSA certificate";
            return check;
        }
    }

    TsVerifyCtxPtr ctx(TS_VERIFY_CTX_new());
    // The BIO points into data without copying it, so data must stay alive while ctx is used,
    // which holds within this call.
    BioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    if (!ctx || !bio) {
        throw std::bad_alloc();
    }
    StorePtr store = MakeTrustStore(anchors);
    if (atTokenTime) {
        // Chain validity is then judged at the token's time; otherwise the store checks validity
        // at the current time.
        X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store.get()), check.time);
    }
    X509StackPtr untrusted = ToStack(extra);
    // The signature check is always asked for: without it a forged token would pass.
    TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
    // The context takes over the BIO, store and stack and frees them itself, so each holder gives
    // up its pointer.
    TS_VERIFY_CTX_set_data(ctx.get(), bio.release());
    TS_VERIFY_CTX_set_store(ctx.get(), store.release());
    TS_VERIFY_CTX_set_certs(ctx.get(), untrusted.release());
    if (TS_RESP_verify_token(ctx.get(), token) != 1) {
        check.text = "the time-stamp token does not verify";
        check.result = ClassifyTokenFailure(check.text);
    }
    ERR_clear_error();
    return check;
}

// The request carries version 1, the imprint of data under md with md's algorithm identifier, and
// a fresh nonce. certReq asks the TSA to include its certificate, which ReadToken needs to fill
// tsaCert.
std::string MakeTimeStampRequest(const EVP_MD* md, const std::string& data, bool certReq) {
    TsReqPtr req(TS_REQ_new());
    std::unique_ptr<TS_MSG_IMPRINT, OsslDeleter<TS_MSG_IMPRINT_free>> imprint(TS_MSG_IMPRINT_new());
    std::unique_ptr<X509_ALGOR, OsslDeleter<X509_ALGOR_free>> algor(X509_ALGOR_new());
    std::unique_ptr<ASN1_INTEGER, OsslDeleter<ASN1_INTEGER_free>> nonce;
    std::unique_ptr<BIGNUM, OsslDeleter<BN_free>> bn(BN_new());
    if (!req || !imprint || !algor || !bn) {
        throw std::bad_alloc();
    }
    const std::string hash = Digest(md, data);
    X509_ALGOR_set_md(algor.get(), md);
    // The setters copy the algorithm, imprint and nonce into the request, so the local holders
    // still free their own objects.
    if (!TS_MSG_IMPRINT_set_algo(imprint.get(), algor.get()) ||
        !TS_MSG_IMPRINT_set_msg(imprint.get(),
                                reinterpret_cast<unsigned char*>(const_cast<char*>(hash.data())),
                                static_cast<int>(hash.size())) ||
        !TS_REQ_set_version(req.get(), 1) || !TS_REQ_set_msg_imprint(req.get(), imprint.get())) {
        Fail(11, "the time-stamp request cannot be built");
    }
    // 64 random bits, top bit set so that the nonce always has the same length.
    if (BN_rand(bn.get(), 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) != 1) {
        Fail(18, "no random nonce could be made");
    }
    // BN_RAND_TOP_ONE puts the value between 2^63 and 2^64-1, so the DER INTEGER always has eight
    // value bytes after a leading zero byte.
    nonce.reset(BN_to_ASN1_INTEGER(bn.get(), nullptr));
    if (!nonce || !TS_REQ_set_nonce(req.get(), nonce.get()) ||
        !TS_REQ_set_cert_req(req.get(), certReq ? 1 : 0)) {
        Fail(11, "the time-stamp request cannot be built");
    }
    unsigned char* der = nullptr;
    const int length = i2d_TS_REQ(req.get(), &der);
    if (length <= 0) {
        Fail(11, "the time-stamp request cannot be encoded");
    }
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

Pkcs7Ptr CheckTimeStampResponse(const std::string& request, const std::string& response,
                                const std::string& data, const CertList& anchors,
                                TokenCheck& check) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(request.data());
    // The request supplies the imprint and nonce that the response is checked against.
    TsReqPtr req(d2i_TS_REQ(nullptr, &p, static_cast<long>(request.size())));
    if (!req || request.size() > LONG_MAX) {
        Fail(320, "the time-stamp request cannot be decoded");
    }
    p = reinterpret_cast<const unsigned char*>(response.data());
    TsRespPtr resp(d2i_TS_RESP(nullptr, &p, static_cast<long>(response.size())));
    if (!resp || response.size() > LONG_MAX) {
        Fail(321, "the time-stamp response cannot be decoded");
    }
    TS_STATUS_INFO* status = TS_RESP_get_status_info(resp.get());
    // A missing status reads as -1. Only 0 (granted) and 1 (granted with modifications) are
    // accepted; any other value fails with 327 and shows the number.
    const long granted =
        status != nullptr ? ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status)) : -1;
    if (granted != TS_STATUS_GRANTED && granted != TS_STATUS_GRANTED_WITH_MODS) {
        Fail(327, "the time-stamp authority did not grant the request (status " +
                      std::to_string(granted) + ")");
    }
    PKCS7* token = TS_RESP_get_token(resp.get());
    TS_TST_INFO* tst = TS_RESP_get_tst_info(resp.get());
    if (token == nullptr || tst == nullptr) {
        Fail(324, "the time-stamp response holds no token");
    }

    // The request must be the one for this signature value, and the answer for that request.
    TS_MSG_IMPRINT* reqImprint = TS_REQ_get_msg_imprint(req.get());
    // The imprint is recomputed from data with the request's own algorithm. An algorithm OpenSSL
    // does not know leaves md null and fails like a mismatch.
    const EVP_MD* md = EVP_get_digestbyobj(TS_MSG_IMPRINT_get_algo(reqImprint)->algorithm);
    const ASN1_OCTET_STRING* reqHash = TS_MSG_IMPRINT_get_msg(reqImprint);
    if (md == nullptr || Digest(md, data) != std::string(reinterpret_cast<const char*>(
                                                             ASN1_STRING_get0_data(reqHash)),
                                                         ASN1_STRING_length(reqHash))) {
        Fail(326, "the time-stamp request was not made for this signature");
    }
    TS_MSG_IMPRINT* tokImprint = TS_TST_INFO_get_msg_imprint(tst);
    if (OBJ_cmp(TS_MSG_IMPRINT_get_algo(tokImprint)->algorithm,
                TS_MSG_IMPRINT_get_algo(reqImprint)->algorithm) != 0 ||
        ASN1_OCTET_STRING_cmp(TS_MSG_IMPRINT_get_msg(tokImprint), reqHash) != 0) {
        Fail(326, "the time-stamp token is for other data than the request");
    }
    const ASN1_INTEGER* reqNonce = TS_REQ_get_nonce(req.get());
    const ASN1_INTEGER* tokNonce = TS_TST_INFO_get_nonce(tst);
    // The token must carry a nonce only if the request had one, and then the two must be equal.
    if (reqNonce != nullptr && (tokNonce == nullptr || ASN1_INTEGER_cmp(reqNonce, tokNonce) != 0)) {
        Fail(326, "the nonce of the time-stamp token differs from the request's");
    }

    // The TSA chain of a fresh token is validated at the current time, with no extra untrusted
    // certificates. check stays filled even when the failure below is thrown.
    check = CheckToken(token, data, anchors, CertList(), false);
    if (check.result != 0) {
        Fail(check.result, check.text);
    }
    // token belongs to resp, which is freed on return, so the caller gets its own copy.
    Pkcs7Ptr copy(PKCS7_dup(token));
    if (!copy) {
        throw std::bad_alloc();
    }
    return copy;
}

VyrSigRcpInfo* MakeTsaRecord(const TokenCheck& check) {
    // The holder frees the record if a later step throws. The result is copied even when nonzero,
    // and id and certificate stay unset without a TSA certificate.
    InfoHolder tsa(NewInfo());
    tsa.info->result = check.result;
    if (check.tsaCert) {
        tsa.info->id = DupText(NameText(X509_get_subject_name(check.tsaCert.get())));
        tsa.info->certificate = NewOctets(CertificateDer(check.tsaCert.get()));
    }
    if (!check.timeText.empty()) {
        tsa.info->signing_time = DupText(check.timeText);
    }
    return tsa.release();
}

// The token goes into an unsigned attribute, so adding it does not change the signature value it
// covers.
void EmbedToken(PKCS7_SIGNER_INFO* si, PKCS7* token) {
    const std::string der = EncodePkcs7(token);
    ASN1_STRING* seq = ASN1_STRING_new();
    // Until PKCS7_add_attribute accepts seq, each failure path frees it here.
    if (seq == nullptr || !ASN1_STRING_set(seq, der.data(), static_cast<int>(der.size()))) {
        ASN1_STRING_free(seq);
        throw std::bad_alloc();
    }
    // PKCS7_add_attribute replaces an attribute of the same type and takes seq.
    if (!PKCS7_add_attribute(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, seq)) {
        ASN1_STRING_free(seq);
        Fail(11, "the time-stamp token cannot be added to the signature");
    }
}

Pkcs7Ptr EmbeddedToken(PKCS7_SIGNER_INFO* si) {
    // PKCS7_get_attribute searches the unsigned attributes, where EmbedToken puts the token.
    ASN1_TYPE* attr = PKCS7_get_attribute(si, NID_id_smime_aa_timeStampToken);
    if (attr == nullptr) {
        return Pkcs7Ptr();
    }
    if (attr->type != V_ASN1_SEQUENCE || attr->value.sequence == nullptr) {
        Fail(322, "the time-stamp attribute is not a token");
    }
    const unsigned char* p = attr->value.sequence->data;
    // The SEQUENCE value holds the complete DER token as EmbedToken wrote it, so it decodes as a
    // whole PKCS#7.
    Pkcs7Ptr token(d2i_PKCS7(nullptr, &p, attr->value.sequence->length));
    if (!token || !PKCS7_type_is_signed(token.get())) {
        Fail(322, "the embedded time-stamp token cannot be decoded");
    }
    return token;
}

} // namespace qimcr
