// Fuzz target: the manifest text readers.
//
// The input is read twice: as a signed manifest loaded for verification (header, body, the
// signature block's Base64 window decoded in place: everything ManifestValidate does before
// the signature check) and as an external manifest (line feeds put after the text, header and
// body read with no algorithm preset, as ManifestCompareExternal does). Whatever the bytes,
// reading must end cleanly, and what it finds must lie inside the text: every body line, the
// body, the signature window and the decoded signature. Every parsed name must be found again
// by the name search at a line with the same name, and a manifest must compare equal to a
// second reading of itself.
#include "manifest/Manifest.h"
#include "manifest/ManifestBase64.h"
#include "manifest/ManifestText.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace torvak;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

void CheckLines(ManifestContext& ctx) {
    Require(ctx.headerLength + ctx.bodyLength <= ctx.textLength);
    Require(ctx.lines.size() == ctx.entryCount);
    for (size_t i = 0; i < ctx.lines.size(); ++i) {
        const ManifestLine& line = ctx.lines[i];
        Require(line.lineOffset >= ctx.bodyStart);
        Require(line.digestDigits == 2 * ctx.digestLength);
        Require(line.nameOffset + line.nameLength < ctx.textLength);
        Require(line.nameOffset + line.nameLength < ctx.bodyStart + ctx.bodyLength);
        const long found = ctx.FindLine(ctx.LineName(line));
        Require(found >= 0 && static_cast<size_t>(found) <= i);
        Require(ctx.LineName(ctx.lines[static_cast<size_t>(found)]) == ctx.LineName(line));
    }
}

bool ReadSigned(ManifestContext& ctx, std::string_view text) {
    if (!ctx.Load(text))
        return false;
    ctx.fileHash = HA_SHA256;
    ctx.digestLength = 32;
    ctx.mode = MANIFEST_MODE_READING;
    if (!ParseManifestHeader(ctx) || !ParseManifestBody(ctx))
        return false;
    CheckLines(ctx);
    size_t offset = 0;
    size_t length = 0;
    if (!SignatureWindow(ctx, offset, length))
        return true;
    Require(offset >= ctx.signatureStart && offset + length <= ctx.textLength);
    size_t decoded = 0;
    if (Base64DecodeLenient(ctx.Text() + offset, length,
                            reinterpret_cast<uint8_t*>(ctx.Text() + offset), decoded))
        Require(decoded <= length / 4 * 3 + 2);
    return true;
}

bool ReadExternal(ManifestContext& ctx, std::string_view text) {
    std::string copy(text);
    const bool endsWithLineFeed = !copy.empty() && copy.back() == '\n';
    copy += endsWithLineFeed ? "\n" : "\n\n";
    if (!ctx.Load(copy))
        return false;
    ctx.mode = MANIFEST_MODE_READING;
    if (!ParseManifestHeader(ctx) || !ParseManifestBody(ctx))
        return false;
    CheckLines(ctx);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto loaded = std::make_unique<ManifestContext>();
    ReadSigned(*loaded, text);

    auto external = std::make_unique<ManifestContext>();
    auto again = std::make_unique<ManifestContext>();
    if (ReadExternal(*external, text)) {
        Require(ReadExternal(*again, text));
        Require(ManifestCompare(external.get(), again.get()) == SMF_OK);
        if (loaded->parseState == MANIFEST_PARSE_BODY)
            ManifestCompare(loaded.get(), external.get());
    }
    return 0;
}
