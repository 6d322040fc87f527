// Comparing manifests: ManifestCompare (two contexts) and ManifestCompareExternal (a context
// and a manifest file).

#include "manifest/Manifest.h"
#include "manifest/ManifestProcess.h"
#include "manifest/ManifestRecord.h"
#include "manifest/ManifestText.h"
#include "platform/FileHandle.h"
#include "platform/SystemError.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>

namespace torvak {

namespace {

// Checks that the lengths match first, then compares byte by byte after tolower. Digest texts that
// differ only in letter case count as equal.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The offsets of an external line are checked against textLength before its name or digest is
// read. A line that would reach past the text is refused.
bool LineInside(const ManifestContext& ctx, const ManifestLine& line) {
    return line.lineOffset + line.digestDigits <= ctx.textLength &&
           line.nameOffset + line.nameLength <= ctx.textLength;
}

// The checks run in this order: hash algorithm, body length window, a fast byte comparison, then a
// lookup line by line. Every mismatch is recorded in the internal context, and the external one is
// left untouched.
int Compare(ManifestContext& internal, ManifestContext* externalPointer) {
    if (externalPointer == nullptr) {
        MANIFEST_RECORD(internal, "Invalid null argument passed for the manifest handle");
        return SMF_EINVARG;
    }
    ManifestContext& external = *externalPointer;
    if (internal.fileHash != external.fileHash) {
        MANIFEST_RECORD(internal, "The file hash algorithms are not equal");
        return SMF_EBODY_NOT_EQUAL;
    }
    // The external body may be 0 to 2 bytes longer. With an internal length of 100, lengths 100,
    // 101 and 102 pass, and 103 is refused.
    if (external.bodyLength < internal.bodyLength ||
        external.bodyLength > internal.bodyLength + 2) {
        MANIFEST_RECORD(internal,
                        "Incompatible content length of the internal(%d) and external(%d) "
                        "manifest",
                        static_cast<int>(internal.bodyLength),
                        static_cast<int>(external.bodyLength));
        return SMF_EBODY_NOT_EQUAL;
    }
    // Compares only internal.bodyLength bytes, and only when both bodies lie inside their texts.
    // Any extra external bytes are ignored here.
    if (internal.bodyStart + internal.bodyLength <= internal.textLength &&
        external.bodyStart + external.bodyLength <= external.textLength &&
        std::memcmp(internal.Text() + internal.bodyStart, external.Text() + external.bodyStart,
                    static_cast<size_t>(internal.bodyLength)) == 0)
        return SMF_OK;
    // The bytes already differ, so two bodies without any entries cannot be matched line by line.
    if (internal.entryCount == 0 && external.entryCount == 0) {
        MANIFEST_RECORD(internal, "No manifest files found");
        return SMF_EBODY_NOT_EQUAL;
    }
    if (internal.entryCount != external.entryCount) {
        MANIFEST_RECORD(
            internal, "Different size of files in the internal(%d) and external(%d) manifest",
            static_cast<int>(internal.entryCount), static_cast<int>(external.entryCount));
        return SMF_EBODY_NOT_EQUAL;
    }
    // Each external line must have a line of the same name in internal, with a digest equal up to
    // letter case. The first failure ends the comparison with its own code.
    for (uint32_t i = 0; i < external.entryCount; ++i) {
        // This guards against an entryCount larger than the parsed line list.
        if (i >= external.lines.size()) {
            MANIFEST_RECORD(internal, "The manifest content is not equal");
            return SMF_EBODY_NOT_EQUAL;
        }
        const ManifestLine& line = external.lines[i];
        if (!LineInside(external, line)) {
            MANIFEST_RECORD(internal, "The external manifest body could not be read");
            return SMF_EBODY_NOT_EQUAL;
        }
        const std::string_view name = external.LineName(line);
        const int nameLength = static_cast<int>(name.size());
        // A negative result means the name is absent. Otherwise it is an index into
        // internal.lines.
        const long found = internal.FindLine(name);
        if (found < 0) {
            MANIFEST_RECORD(internal,
                            "External file >%*.*s< was not found in the internal manifest",
                            nameLength, nameLength, name.data());
            return SMF_EFILENOTFOUND;
        }
        if (!EqualIgnoringCase(internal.LineDigest(internal.lines[static_cast<size_t>(found)]),
                               external.LineDigest(line))) {
            MANIFEST_RECORD(internal,
                            "External manifest file >%*.*s< digest is different to internal "
                            "manifest",
                            nameLength, nameLength, name.data());
            return SMF_EDIGEST;
        }
    }
    return SMF_OK;
}

// Reads the whole file into a block of its size + 2 and ends the text with a line feed (two
// when it did not end with one). Returns 0 or the result, with the message recorded.
int ReadExternal(ManifestContext& ctx, const char* fileName, std::unique_ptr<char[]>& block,
                 size_t& blockSize, size_t& length) {
    // The system error code of the call that failed; 0 when none did (a file too large, a
    // read that came up short).
    int code = 0;
    const platform::FileHandle handle =
        platform::OpenFileHandle(fileName, platform::OpenDisposition::OpenExisting, false);
    uint64_t size = 0;
    bool opened = handle != platform::kInvalidFileHandle;
    if (opened && !platform::GetFileHandleSize(handle, size))
        opened = false;
    if (!opened)
        code = platform::LastErrorCode();
    else if (size >= (uint64_t{1} << 40))
        opened = false;
    if (opened) {
        // The two spare bytes hold the line feeds appended at the end.
        blockSize = static_cast<size_t>(size) + 2;
        block.reset(new (std::nothrow) char[blockSize]);
        if (!block) {
            platform::CloseFileHandle(handle);
            MANIFEST_RECORD(ctx, "Not able to allocate memory for the buffer of external "
                                 "manifest file");
            return SMF_ENOMEM;
        }
        length = 0;
        while (opened && length < size) {
            const uint64_t left = size - length;
            // Each read asks for at most 0x40000000 bytes, so the request fits the uint32_t count.
            // A short read stops the loop with opened false, and code stays 0 when the call itself
            // succeeded.
            const uint32_t want = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
            uint32_t done = 0;
            const bool read = platform::ReadFileHandle(handle, block.get() + length, want, done);
            if (!read)
                code = platform::LastErrorCode();
            opened = read && done == want;
            length += done;
        }
    }
    if (!opened) {
        const std::string text = platform::ErrorText(code);
        if (handle != platform::kInvalidFileHandle)
            platform::CloseFileHandle(handle);
        MANIFEST_RECORD(ctx,
                        "External manifest file >%s< could not be opened. System error code "
                        ">%d< >%s<",
                        fileName, code, text.c_str());
        return SMF_EFILENOTFOUND;
    }
    platform::CloseFileHandle(handle);
    // Example: "a" becomes "a\n\n", "a\n" becomes "a\n\n", and an empty file becomes "\n\n". Every
    // text thus ends with an empty line.
    const bool endsWithLineFeed = length > 0 && block[length - 1] == '\n';
    block[length++] = '\n';
    if (!endsWithLineFeed)
        block[length++] = '\n';
    return SMF_OK;
}

int CompareExternal(ManifestContext& ctx, const char* fileName) {
    if (fileName == nullptr) {
        MANIFEST_RECORD(ctx, "Invalid null argument passed for the manifest file name");
        return SMF_EINVARG;
    }
    std::unique_ptr<char[]> block;
    size_t blockSize = 0;
    size_t length = 0;
    const int read = ReadExternal(ctx, fileName, block, blockSize, length);
    if (read != SMF_OK)
        return read;
    // The temporary context is freed on every return, including parse failures. Adopt hands it the
    // block, which the unique_ptr gives up.
    std::unique_ptr<ManifestContext> external(new (std::nothrow) ManifestContext);
    if (!external) {
        MANIFEST_RECORD(ctx, "Not able to allocate memory for the buffer of external "
                             "manifest file");
        return SMF_ENOMEM;
    }
    external->Adopt(std::move(block), blockSize, length);
    // Reading mode is set before the header and body are parsed.
    external->mode = MANIFEST_MODE_READING;
    if (!ParseManifestHeader(*external) || !ParseManifestBody(*external)) {
        MANIFEST_RECORD(ctx, "Error while parsing the external manifest");
        return SMF_EPARSE;
    }
    return Compare(ctx, external.get());
}

} // namespace

// A null internal context resolves to the default context, while a null external one fails in
// Compare. Any failure sets the category to error before ManifestStoreResult records the code.
int ManifestCompare(ManifestContext* internalContext, ManifestContext* external) {
    ManifestContext& internal = ResolveContext(internalContext);
    const int result = Compare(internal, external);
    if (result != SMF_OK)
        internal.category = MANIFEST_CATEGORY_ERROR;
    return ManifestStoreResult(internal, result);
}

// Read, parse and compare failures all set the error category. The code then goes through
// ManifestStoreResult like ManifestCompare's.
int ManifestCompareExternal(ManifestContext* context, const char* fileName) {
    ManifestContext& ctx = ResolveContext(context);
    const int result = CompareExternal(ctx, fileName);
    if (result != SMF_OK)
        ctx.category = MANIFEST_CATEGORY_ERROR;
    return ManifestStoreResult(ctx, result);
}

} // namespace torvak
