// The getters of the manifest library: codes, detail text, category, signer type, subject
// and issuer; and ManifestRelease.

#include "manifest/Manifest.h"
#include "manifest/ManifestProcess.h"
#include "manifest/ManifestRecord.h"

namespace torvak {

namespace {

constexpr const char* kNull = "NULL";

// Drops minor messages (no VYR return code, SMF result code at most 5), then tells whether
// the getters have anything to report: a signature block was found or a code is set.
bool PrepareSignerQuery(ManifestContext& ctx) {
    if (ctx.detail && ctx.vyrCode == 0 && ctx.smfCode <= SMF_EINTERNAL) {
        ctx.detail.reset();
        ctx.smfCode = SMF_OK;
    }
    return ctx.hasSignatureBlock || ctx.smfCode != SMF_OK;
}

} // namespace

int ManifestGetResult(ManifestContext* ctx) {
    return ResolveContext(ctx).smfCode;
}

int ManifestGetVyrResult(ManifestContext* ctx) {
    return ResolveContext(ctx).vyrCode;
}

const char* ManifestGetDetail(ManifestContext* context) {
    const ManifestContext& ctx = ResolveContext(context);
    return ctx.detail ? ctx.detail->c_str() : "";
}

uint32_t ManifestGetCategory(ManifestContext* context) {
    const ManifestContext& ctx = ResolveContext(context);
    return ctx.detail ? ctx.category : MANIFEST_CATEGORY_OK;
}

const char* ManifestCategoryName(ManifestContext* ctx) {
    switch (ManifestGetCategory(ctx)) {
    case MANIFEST_CATEGORY_OK:
        return "OK";
    case MANIFEST_CATEGORY_LOGGABLE_WARNING:
        return "LOGGABLE_WARNING";
    case MANIFEST_CATEGORY_ERROR:
        return "ERROR";
    default:
        return "WARNING";
    }
}

const char* ManifestGetSignerType(ManifestContext* context) {
    ManifestContext& ctx = ResolveContext(context);
    if (!PrepareSignerQuery(ctx))
        return kNull;
    return ctx.signerType != nullptr ? ctx.signerType : kSignerUnknown;
}

const char* ManifestGetSubject(ManifestContext* context) {
    ManifestContext& ctx = ResolveContext(context);
    if (!PrepareSignerQuery(ctx))
        return kNull;
    if (ctx.subject)
        return ctx.subject->c_str();
    MANIFEST_RECORD(ctx, "No subject name available, because an error occurred before");
    return kNull;
}

const char* ManifestGetIssuer(ManifestContext* context) {
    ManifestContext& ctx = ResolveContext(context);
    if (!PrepareSignerQuery(ctx))
        return kNull;
    if (ctx.issuer)
        return ctx.issuer->c_str();
    MANIFEST_RECORD(ctx, "No issuer name available, because an error occurred before");
    return kNull;
}

void ManifestRelease(ManifestContext* ctx) {
    ResolveContext(ctx).ReleaseOwned();
}

} // namespace torvak
