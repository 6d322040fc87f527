/*
 * Turns printf-style arguments into strings and files them in a context. ManifestRecordAt formats
 * a message, writes it to the trace and merges it into the context's detail text, SMF code and
 * category. ManifestStoreResult keeps only the first result and VYR codes an operation reports.
 */
#include "manifest/ManifestRecord.h"

#include "manifest/ManifestTrace.h"
#include "manifest/SmfCodes.h"

#include <cstdarg>
#include <cstdio>

namespace torvak {

namespace {

std::string FormatList(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0)
        return {};
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(size));
    return text;
}

} // namespace

std::string ManifestFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatList(format, args);
    va_end(args);
    return text;
}

void ManifestRecordAt(ManifestContext& ctx, const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = FormatList(format, args);
    va_end(args);
    ManifestTraceAt(1, file, line, "%s", message.c_str());
    if (!ctx.detail) {
        ctx.detail = std::move(message);
    } else {
        ctx.detail->push_back('\n');
        ctx.detail->append(message);
        if (ctx.smfCode == SMF_OK)
            ctx.smfCode = SMF_ERROR;
    }
    if (ctx.category == MANIFEST_CATEGORY_OK)
        ctx.category = MANIFEST_CATEGORY_WARNING;
}

int ManifestStoreResult(ManifestContext& ctx, int result, int vyr) {
    if (result != 0 && ctx.smfCode == 0)
        ctx.smfCode = result;
    if (vyr != 0 && ctx.vyrCode == 0)
        ctx.vyrCode = vyr;
    return result;
}

} // namespace torvak
