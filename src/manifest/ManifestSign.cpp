// Signing a manifest: ManifestSign ends the body, has the cryptographic library sign header
// and body, has the signature time-stamped and appends the signature block.

#include "manifest/Manifest.h"
#include "manifest/ManifestBase64.h"
#include "manifest/ManifestProcess.h"
#include "manifest/ManifestRecord.h"
#include "manifest/ManifestText.h"
#include "manifest/ManifestTimestamp.h"
#include "manifest/ManifestTrace.h"
#include "manifest/SmfUtilTimestamp.h"

#include <atomic>
#include <cstring>

namespace torvak {

namespace {

// Signing fetches its time stamps through the program's own client unless a caller installs
// another one.
std::atomic<TimestampClient> gTimestampClient{
    static_cast<TimestampClient>(SmfUtilTimestampRequest)};

// Releases the library's octet strings and signer lists on every path.
struct VyrResources {
    const CryptoLibrary& library;
    VyrOctetstring* content = nullptr;
    VyrOctetstring* signature = nullptr;
    VyrSigRcpInfo* signers = nullptr;
    // Each release runs when Sign returns, on every path. The signature bytes that the timestamp
    // request points into therefore stay valid until the signature block has been built.
    ~VyrResources() {
        library.VyrDELVyrOctetstring(content);
        library.VyrDELVyrOctetstring(signature);
        library.VyrDELSigRcpVyrInfoList(signers);
    }
};

// Signs the whole text so far with one signer ("<implicit>" with the key store and PIN).
// 0, or 9 with the library's return code stored.
int CreateManifestSignature(ManifestContext& ctx, const CryptoLibrary& library, const char* pse,
                            const char* pin, VyrResources& held) {
    MANIFEST_TRACE(3, "SMF: signing with PSE >%s<, PIN %s\n", pse != nullptr ? pse : "",
                   pin != nullptr && pin[0] != '\0' ? "set" : "not set");
    int rc = 0;
    int signerResult = 0;
    VyrSigRcpInfo* signer = nullptr;
    rc = library.VyrNEWSigRcpVyrInfo("<implicit>", pse != nullptr && pse[0] != '\0' ? pse : nullptr,
                                     pin != nullptr && pin[0] != '\0' ? pin : nullptr,
                                     VYR_API_UNDEFINED_RESULT, &signer);
    if (rc == 0) {
        // Once inserted, the signer belongs to the list that ~VyrResources frees. Only when
        // insertion fails is it deleted here, directly.
        rc = library.VyrINSSigRcpVyrInfo(&held.signers, signer);
        if (rc != 0)
            library.VyrDELSigRcpVyrInfo(signer);
    }
    // The content is the whole text so far: the header, the body lines and the empty line Sign has
    // just appended. This is exactly the range the signature covers.
    if (rc == 0)
        rc = library.VyrEncode(kFormatPlain, reinterpret_cast<const unsigned char*>(ctx.Text()),
                               static_cast<size_t>(ctx.textLength), &held.content);
    if (rc == 0) {
        if (ctx.signatureHash.empty()) {
            MANIFEST_TRACE(2, "SMF: No signature hash algorithm defined, use default\n");
            ctx.signatureHash = "SHA256";
        }
        rc = library.VyrSign(kFormatPlain, ctx.signatureHash.c_str(), 1, 1, held.content,
                             held.signers, &held.signature);
        // When signing fails, the first signer's own result is kept, because it may say more than
        // the call's return code.
        if (rc != 0 && held.signers != nullptr)
            signerResult = held.signers->result;
    }
    if (rc == 0)
        return SMF_OK;
    // A message is recorded only if the context has no detail text yet. It uses the signer's
    // result unless that is 0 or still undefined, and otherwise falls back to rc.
    if (!ctx.detail) {
        const int code =
            signerResult != 0 && signerResult != VYR_API_UNDEFINED_RESULT ? signerResult : rc;
        MANIFEST_RECORD(ctx, "%s", library.ErrorText(code).c_str());
    }
    // The library's code is stored as the VYR code, leaving the SMF code to the caller.
    // ManifestSign then stores SMF_EVYRLIB there if no SMF code is set yet.
    ManifestStoreResult(ctx, SMF_OK, rc);
    return SMF_EVYRLIB;
}

int Sign(ManifestContext& ctx, const char* pse, const char* pin, const char* tsaUrl,
         const char* proxyUrl, char* out, uint64_t* outLength) {
    if (ctx.mode != MANIFEST_MODE_WRITING) {
        MANIFEST_RECORD(ctx, "Manifest context is not ready to sign (read mode) ");
        return SMF_EINTERNAL;
    }
    if (ctx.signatureFormat.empty())
        ctx.signatureFormat = kFormatTimestamped;
    if (ctx.signatureFormat.rfind(kFormatTimestamped, 0) != 0) {
        MANIFEST_RECORD(ctx, "Invalid VYR format supplied (must be PKCS7-TSTAMP)");
        return SMF_EINVARG;
    }
    if (!ctx.Reserve(52)) {
        MANIFEST_RECORD(ctx, "No memory allocated for manifest buffer");
        return SMF_EPARSE;
    }
    // This line feed is the empty line that ends the body, and bodyLength grows to include it.
    ctx.Append("\n");
    ++ctx.bodyLength;

    if (pse == nullptr || pse[0] == '\0')
        pse = kManifestSigningPse;
    const CryptoLibrary& library = ManifestLibrary();
    VyrResources held{library};
    const int signature = CreateManifestSignature(ctx, library, pse, pin, held);
    if (signature != SMF_OK) {
        MANIFEST_TRACE(1, "CreateManifestSignature failed with %s\n",
                       ManifestResultName(signature));
        return signature;
    }
    // The signature is made before the authority URL is checked, so a missing URL fails only after
    // the key store has been used.
    if (tsaUrl == nullptr || tsaUrl[0] == '\0') {
        MANIFEST_RECORD(ctx, "No Timestamp Authority set");
        return SMF_ETSA;
    }
    // The client is read once, so a concurrent ManifestSetTimestampClient affects only later
    // signings.
    const TimestampClient client = ManifestTimestampClient();
    if (client == nullptr) {
        MANIFEST_RECORD(ctx, "TSA initialization method failed ");
        return SMF_EVYRLIB;
    }
    TimestampRequest request;
    request.library = &library;
    // The request borrows the signature bytes owned by held; they are freed when Sign returns.
    request.signature = held.signature->data;
    request.signatureLength = held.signature->length;
    request.format = kFormatPlain;
    request.hashName = ctx.signatureHash.c_str();
    request.pse = pse;
    request.pin = pin;
    request.tsaUrl = tsaUrl;
    request.proxyUrl = proxyUrl;
    client(request);
    // An empty result counts as a failure even when errorCode is 0. The detail text then holds the
    // client's errorText, which may be empty.
    if (request.errorCode != 0 || request.result.empty()) {
        MANIFEST_RECORD(ctx, "%s", request.errorText.c_str());
        return SMF_ESIGNATURE;
    }
    const size_t size = request.result.size();
    const int block = ManifestAppendSignatureBlock(ctx, request.result.data(), size);
    if (block != SMF_OK)
        return block;
    return ManifestDeliverText(ctx, out, outLength);
}

} // namespace

int ManifestAppendSignatureBlock(ManifestContext& ctx, const uint8_t* signature, size_t size) {
    // The reserve bounds the Base64 text with two bytes per 64-character line plus fixed room. For
    // 100 signature bytes, q is 34, giving 136 characters and 2 full lines: 136 + 4 + 56 = 196.
    const size_t q = (size + 4) / 3;
    if (!ctx.Reserve(4 * q + 2 * (4 * q / 64) + 56)) {
        MANIFEST_RECORD(ctx, "No memory allocated for manifest buffer");
        return SMF_EPARSE;
    }
    ctx.Append(kSignatureBegin);
    size_t written = Base64EncodeLines(signature, size, ctx.Text() + ctx.textLength,
                                       static_cast<size_t>(ctx.Capacity() - ctx.textLength));
    // A zero count for non-empty input is treated as too little room. The code asks for as much
    // again as the text already holds and encodes a second time.
    if (written == 0 && size > 0) {
        if (!ctx.Reserve(static_cast<size_t>(ctx.textLength))) {
            MANIFEST_RECORD(ctx, "No memory allocated for manifest buffer");
            return SMF_EPARSE;
        }
        written = Base64EncodeLines(signature, size, ctx.Text() + ctx.textLength,
                                    static_cast<size_t>(ctx.Capacity() - ctx.textLength));
        if (written == 0) {
            MANIFEST_RECORD(ctx, "Error in Base64 Encoder. Buffer too small");
            return SMF_EENCODE;
        }
    }
    ctx.textLength += written;
    // The last line feed of the Base64 text stays; the END marker follows without one.
    if (!ctx.Reserve(kSignatureEnd.size() + 1) || !ctx.Append(kSignatureEnd)) {
        MANIFEST_RECORD(ctx, "No memory allocated for manifest buffer");
        return SMF_EPARSE;
    }
    // The terminator sits right after the counted text. Any NUL byte inside the counted length is
    // reported as an internal error.
    ctx.Text()[ctx.textLength] = '\0';
    if (std::memchr(ctx.Text(), '\0', static_cast<size_t>(ctx.textLength)) != nullptr) {
        MANIFEST_RECORD(ctx, "Error in Signature Length Calculation");
        return SMF_EINTERNAL;
    }
    return SMF_OK;
}

int ManifestDeliverText(ManifestContext& ctx, char* out, uint64_t* outLength) {
    if (outLength == nullptr)
        return SMF_OK;
    // The needed length is always written back, even when the copy then fails. Passing 0 therefore
    // only queries the size: a first call with 0 returns, say, 1234, and a second call with a
    // 1234-byte buffer receives the text.
    const uint64_t have = *outLength;
    *outLength = ctx.textLength;
    if (have == 0)
        return SMF_OK;
    if (have < ctx.textLength) {
        MANIFEST_RECORD(ctx, "Output buffer for manifest file too small");
        return SMF_EINVARG;
    }
    if (out == nullptr) {
        MANIFEST_RECORD(ctx, "Output buffer for manifest file is null");
        return SMF_EINVARG;
    }
    // Exactly textLength bytes are copied, with no terminator after them.
    std::memcpy(out, ctx.Text(), static_cast<size_t>(ctx.textLength));
    return SMF_OK;
}

TimestampClient ManifestSetTimestampClient(TimestampClient client) {
    // The previous client is returned so that a caller can put it back later.
    return gTimestampClient.exchange(client);
}

TimestampClient ManifestTimestampClient() {
    return gTimestampClient.load();
}

int ManifestSign(ManifestContext* context, const char* pse, const char* pin, const char* tsaUrl,
                 const char* proxyUrl, char* out, uint64_t* outLength) {
    ManifestContext& ctx = ResolveContext(context);
    // The context gets Sign's code only if it has no SMF code yet; the return value is Sign's code
    // either way.
    return ManifestStoreResult(ctx, Sign(ctx, pse, pin, tsaUrl, proxyUrl, out, outLength));
}

} // namespace torvak
