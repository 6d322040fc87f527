// Hashing one file into a manifest context: ManifestOpenFile, ManifestUpdateFile and
// ManifestCloseFile. A writing context gets the file's body line at close; a reading context
// has the file's line looked up at open and its digest compared at close.

#include "manifest/Manifest.h"
#include "manifest/ManifestProcess.h"
#include "manifest/ManifestRecord.h"
#include "manifest/ManifestText.h"
#include "manifest/ManifestTrace.h"
#include "platform/CodePage.h"

#include <cstring>
#include <new>
#include <string>

namespace torvak {

namespace {

// A context that has text and is not being written counts as reading, so a fresh context after
// Load is treated as reading. A context with empty text never counts as reading.
bool IsReading(const ManifestContext& ctx) {
    return ctx.textLength > 0 && ctx.mode != MANIFEST_MODE_WRITING;
}

// Writes the header of a fresh or writing context whose text is empty.
int WriteHeader(ManifestContext& ctx) {
    // One byte beyond the header is reserved. headerLength and bodyStart both equal the header
    // size, so body lines start right after the header.
    const std::string header =
        FormatManifestHeader(ctx.fileHash, ctx.signatureFormat, ctx.signatureHash);
    if (!ctx.Reserve(header.size() + 1) || !ctx.Append(header)) {
        MANIFEST_RECORD(ctx, "WriteHeader of signed manifest failed");
        return SMF_EINTERNAL;
    }
    ctx.headerLength = header.size();
    ctx.bodyStart = header.size();
    ctx.bodyLength = 0;
    return SMF_OK;
}

// The arguments are checked before the entry is touched. From then on every failure releases the
// name, so a later ManifestUpdateFile or ManifestCloseFile reports the file as not found.
int OpenFile(ManifestContext& ctx, ManifestEntry* entry, const char* name, size_t length,
             bool partialSearch) {
    if (entry == nullptr) {
        MANIFEST_RECORD(ctx, "Manifest context handle null");
        return SMF_EINVARG;
    }
    if (name == nullptr || length == 0 || name[0] == '\0') {
        MANIFEST_RECORD(ctx, "Invalid empty input file name passed");
        return SMF_EINVARG;
    }
    entry->ReleaseName();
    entry->bytesHashed = 0;
    entry->line = -1;
    entry->partialMatch = false;
    entry->context = &ctx;
    entry->partialSearch = partialSearch;

    // The buffer allows three UTF-8 bytes per local byte plus a terminator, and the converted name
    // must stay below this size. Example: a length of 10 gives 33 bytes, which holds up to 32
    // UTF-8 bytes and the zero.
    const size_t bufferSize = 3 * length + 3;
    entry->name.reset(new (std::nothrow) char[bufferSize]);
    if (!entry->name) {
        MANIFEST_RECORD(ctx, "No Memory for ManifestOpenFile");
        return SMF_ENOMEM;
    }
    std::string utf8;
    if (!platform::LocalToUtf8(std::string_view(name, length), utf8) || utf8.size() >= bufferSize) {
        MANIFEST_RECORD(ctx, "Error in UcnToUtf8nCP");
        entry->ReleaseName();
        return SMF_ECONV;
    }
    // Backslashes become slashes before the lookup and before the name is written into a body
    // line.
    for (char& c : utf8)
        if (c == '\\')
            c = '/';
    std::memcpy(entry->name.get(), utf8.data(), utf8.size());
    entry->name[utf8.size()] = '\0';
    entry->nameLength = static_cast<uint32_t>(utf8.size());

    // Init fails for HA_NONE or any algorithm without a table row, and that failure is reported as
    // a digest-library error.
    if (!entry->hash.Init(ctx.fileHash)) {
        MANIFEST_RECORD(ctx, "Error in haInit");
        entry->ReleaseName();
        return SMF_EDIGESTLIB;
    }

    if (IsReading(ctx)) {
        const std::string_view sought(entry->name.get(), entry->nameLength);
        // The exact lookup runs first. The partial tail match is tried only when the exact lookup
        // misses and partial search was asked for, and partialMatch records which of the two found
        // the line.
        long line = ctx.FindLine(sought);
        if (line < 0 && partialSearch) {
            line = ctx.FindLinePartial(sought, 0);
            entry->partialMatch = line >= 0;
        }
        if (line < 0) {
            MANIFEST_RECORD(ctx, "File%s>%*.*s< was not found in manifest",
                            partialSearch ? " (partial search) " : " ",
                            static_cast<int>(entry->nameLength),
                            static_cast<int>(entry->nameLength), entry->name.get());
            // Marks the whole context as failed, not only this entry.
            ctx.category = MANIFEST_CATEGORY_ERROR;
            entry->ReleaseName();
            return SMF_EFILENOTFOUND;
        }
        entry->line = line;
        return SMF_OK;
    }
    // The first file opened on any context with empty text switches the context to writing and
    // writes the header. Later files on that context only start hashing.
    if (ctx.textLength == 0) {
        ctx.mode = MANIFEST_MODE_WRITING;
        const int result = WriteHeader(ctx);
        if (result != SMF_OK)
            entry->ReleaseName();
        return result;
    }
    return SMF_OK;
}

// True when the line's hex digest equals the digest of the finished hash.
bool LineDigestMatches(const ManifestContext& ctx, const ManifestLine& line,
                       const HashState& hash) {
    uint8_t expected[kHaMaxDigestLength];
    const std::string_view hex = ctx.LineDigest(line);
    // The line must hold exactly two hex digits per digest byte, for example 64 for SHA256, before
    // it is decoded and compared byte by byte.
    return hex.size() == 2 * size_t{hash.DigestLength()} && DecodeHexDigest(hex, expected) &&
           std::memcmp(expected, hash.Digest(), hash.DigestLength()) == 0;
}

int CloseReading(ManifestContext& ctx, ManifestEntry& entry) {
    const std::string_view name(entry.name.get(), entry.nameLength);
    bool equal = LineDigestMatches(ctx, ctx.lines[static_cast<size_t>(entry.line)], entry.hash);
    // A partial match may have found the wrong one of several lines that end alike.
    for (long other = entry.line; !equal && entry.partialMatch && other >= 0;) {
        // Each pass resumes the partial scan one line after the previous hit. The loop stops at
        // the first matching digest, or when no further line matches and other becomes -1.
        other = ctx.FindLinePartial(name, static_cast<size_t>(other) + 1);
        if (other >= 0)
            equal = LineDigestMatches(ctx, ctx.lines[static_cast<size_t>(other)], entry.hash);
    }
    // A name listed more than once (a newer copy of a file appended to a signed archive) has
    // one line per copy: each copy must match one of them.
    for (size_t other = static_cast<size_t>(entry.line) + 1;
         !equal && !entry.partialMatch && other < ctx.lines.size(); ++other) {
        // Only exact-name lines after the found one are checked, because FindLine returns only the
        // first line with a name.
        if (ctx.LineName(ctx.lines[other]) == name)
            equal = LineDigestMatches(ctx, ctx.lines[other], entry.hash);
    }
    // A match on any candidate line is enough, and which line matched is not recorded.
    if (equal) {
        MANIFEST_TRACE(2, "SMF: Hash found for entry >%*.*s< \n", static_cast<int>(name.size()),
                       static_cast<int>(name.size()), name.data());
        return SMF_OK;
    }
    MANIFEST_RECORD(ctx, "Digest of file >%*.*s< is not correct", static_cast<int>(name.size()),
                    static_cast<int>(name.size()), name.data());
    // smfCode on the context is set here directly, as well as being returned.
    ctx.smfCode = SMF_EDIGEST;
    ctx.category = MANIFEST_CATEGORY_ERROR;
    return SMF_EDIGEST;
}

int CloseWriting(ManifestContext& ctx, ManifestEntry& entry) {
    const std::string_view name(entry.name.get(), entry.nameLength);
    const size_t size = BodyLineSize(entry.hash.DigestLength(), name.size());
    // Reserve may move the text to a larger block, but the line records hold offsets, so earlier
    // lines stay valid. The capacity check below is what ensures the whole line fits.
    if (!ctx.Reserve(name.size() + 2 * size_t{entry.hash.DigestLength()} + 8)) {
        MANIFEST_RECORD(ctx, "No memory allocated for manifest buffer");
        return SMF_EPARSE;
    }
    // Names longer than 65,535 bytes are refused.
    if (name.size() > 0xFFFF || ctx.textLength + size > ctx.Capacity()) {
        MANIFEST_RECORD(ctx, "Write entry in manifest for file >%*.*s< failed",
                        static_cast<int>(name.size()), static_cast<int>(name.size()), name.data());
        return SMF_EINTERNAL;
    }
    const size_t offset = static_cast<size_t>(ctx.textLength);
    WriteBodyLine(ctx.Text() + offset, entry.hash.Digest(), entry.hash.DigestLength(), name);
    ctx.textLength += size;
    ctx.bodyLength += size;
    ++ctx.entryCount;
    ManifestLine line;
    line.lineOffset = offset;
    // The name starts six bytes after the hex digest. Example: SHA256 has 32 digest bytes, or 64
    // hex digits, so the name sits at offset + 70.
    line.nameOffset = offset + 2 * size_t{entry.hash.DigestLength()} + 6;
    line.nameLength = static_cast<uint32_t>(name.size());
    line.digestDigits = 2 * entry.hash.DigestLength();
    ctx.lines.push_back(line);
    return SMF_OK;
}

} // namespace

int ManifestOpenFile(ManifestContext* context, ManifestEntry* entry, const char* name,
                     size_t length, bool partialSearch) {
    // The given context, which may be null, is resolved first, and OpenFile's result goes through
    // ManifestStoreResult for that context.
    ManifestContext& ctx = ResolveContext(context);
    return ManifestStoreResult(ctx, OpenFile(ctx, entry, name, length, partialSearch));
}

int ManifestUpdateFile(ManifestEntry* entry, const void* data, size_t length) {
    if (entry == nullptr) {
        ManifestContext& ctx = ResolveContext(nullptr);
        MANIFEST_RECORD(ctx, "Manifest (update) context handle null.");
        return ManifestStoreResult(ctx, SMF_EINVARG);
    }
    // An entry that ManifestOpenFile has not bound to a context is accepted without any hashing.
    if (entry->context == nullptr)
        return SMF_OK;
    ManifestContext& ctx = *entry->context;
    if (!entry->name) {
        MANIFEST_RECORD(ctx, "File (update) (name is null) not found in manifest");
        return ManifestStoreResult(ctx, SMF_EFILENOTFOUND);
    }
    // A hash failure releases the name, so the following ManifestCloseFile reports the file as not
    // found instead of finishing a broken hash.
    if (length > 0 && !entry->hash.Update(data, length)) {
        MANIFEST_RECORD(ctx, "Error in haUpdate");
        entry->ReleaseName();
        return ManifestStoreResult(ctx, SMF_EDIGESTLIB);
    }
    entry->bytesHashed += length;
    return SMF_OK;
}

int ManifestCloseFile(ManifestEntry* entry) {
    if (entry == nullptr) {
        ManifestContext& ctx = ResolveContext(nullptr);
        MANIFEST_RECORD(ctx, "Manifest (close) context handle null.");
        return ManifestStoreResult(ctx, SMF_EINVARG);
    }
    ManifestContext& ctx = ResolveContext(entry->context);
    if (!entry->name) {
        MANIFEST_RECORD(ctx, "File (close) (name is null) not found in manifest");
        return ManifestStoreResult(ctx, SMF_EFILENOTFOUND);
    }
    int result;
    if (!entry->hash.Final()) {
        MANIFEST_RECORD(ctx, "Error in haFinal");
        result = SMF_EDIGESTLIB;
    } else if (entry->line >= 0 && static_cast<size_t>(entry->line) < ctx.lines.size() &&
               ctx.mode != MANIFEST_MODE_WRITING) {
        // This branch is taken only when the stored line index is still inside the current line
        // list and the context is not writing, which covers a reload with fewer lines.
        result = CloseReading(ctx, *entry);
    } else if (ctx.mode == MANIFEST_MODE_WRITING) {
        result = CloseWriting(ctx, *entry);
    } else {
        // The context was loaded again (or released) since the file was opened.
        MANIFEST_RECORD(ctx, "File >%*.*s< was not found in manifest",
                        static_cast<int>(entry->nameLength), static_cast<int>(entry->nameLength),
                        entry->name.get());
        result = SMF_EFILENOTFOUND;
    }
    // The name is released on every path, including success, so a second close of the same entry
    // reports the file as not found.
    entry->ReleaseName();
    return ManifestStoreResult(ctx, result);
}

} // namespace torvak
