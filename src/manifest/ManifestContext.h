#pragma once
// The manifest context and the manifest entry handle.
//
// A context holds one manifest text while it is built (writing) or after it was loaded
// (reading), with the first result code, the error category and the detail text of the
// operations run on it. The text lives in a 65,536-byte buffer inside the context while it
// fits; a longer text moves to a heap block that grows by doubling. The operations on contexts
// and handles are the functions of Manifest.h; the members here are their shared state.
//
// A context refers to its own inline buffer, so it is neither copied nor moved.

#include "manifest/ManifestHash.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvak {

inline constexpr size_t kManifestInlineSize = 65536;

// Error categories of a context.
enum ManifestCategory : uint32_t {
    MANIFEST_CATEGORY_OK = 0,
    MANIFEST_CATEGORY_LOGGABLE_WARNING = 1,
    MANIFEST_CATEGORY_WARNING = 2,
    MANIFEST_CATEGORY_ERROR = 3,
};

enum ManifestMode : uint8_t {
    MANIFEST_MODE_FRESH = 0,
    MANIFEST_MODE_WRITING = 1, // a header has been written
    MANIFEST_MODE_READING = 2, // a signed manifest was loaded
};

// How far the text parser got.
enum ManifestParseState : uint32_t {
    MANIFEST_PARSE_NONE = 0,
    MANIFEST_PARSE_HEADER = 1, // header read; the body starts at bodyStart
    MANIFEST_PARSE_BODY = 2,   // body read up to and including its empty line
};

// The signer types a verification leaves in a context.
inline constexpr const char* kSignerQimSoftware = "QIM software";
inline constexpr const char* kSignerQimValidation = "QIM validation";
inline constexpr const char* kSignerExternal = "External";
inline constexpr const char* kSignerUnknown = "Unknown signer";

// One body line of the text: offsets into the text, so that they survive the move of the text
// to a larger block.
struct ManifestLine {
    size_t lineOffset = 0;     // first byte of the line (its digest)
    size_t nameOffset = 0;     // first byte of the name
    uint32_t nameLength = 0;   // bytes of the name
    uint32_t digestDigits = 0; // hexadecimal digits of the digest
};

class ManifestContext {
public:
    ManifestContext() = default;
    ManifestContext(const ManifestContext&) = delete;
    ManifestContext& operator=(const ManifestContext&) = delete;

    // The text in use (inline or heap buffer) and its capacity.
    char* Text() { return heap ? heap.get() : inlineBuffer; }
    const char* Text() const { return heap ? heap.get() : inlineBuffer; }
    uint64_t Capacity() const { return heap ? capacity : kManifestInlineSize; }
    std::string_view TextView() const { return {Text(), static_cast<size_t>(textLength)}; }

    // Makes room for n more bytes of text: when text length + n is not below the capacity the
    // text moves to a heap block of n + 2 x capacity bytes. False when no memory can be had
    // (the text is unchanged then).
    bool Reserve(size_t n);

    // Appends bytes (room must have been reserved). False when they do not fit.
    bool Append(std::string_view bytes);

    // Replaces the text with a copy of bytes: up to 65,536 bytes into the inline buffer, a
    // longer text into a heap block of its length + 1. False when no memory can be had.
    bool Load(std::string_view bytes);

    // Takes an owned block of size bytes, the first length of which are the text.
    void Adopt(std::unique_ptr<char[]> block, size_t size, size_t length);

    // Frees what the context owns (heap block, texts, line list) and points the text at the
    // inline buffer again; codes, category, mode and algorithms are kept.
    void ReleaseOwned();

    // Resets every field to its state after construction (the inline buffer's bytes aside).
    void Clear();

    // Looks a name up among the body lines: the index of the first line whose name has the
    // same bytes, or -1.
    long FindLine(std::string_view name);

    // Index of the first line at or after from whose name equals the tail of name or whose
    // tail equals name (the shorter of the two is the tail of the longer), or -1.
    long FindLinePartial(std::string_view name, size_t from) const;

    std::string_view LineName(const ManifestLine& line) const {
        return {Text() + line.nameOffset, line.nameLength};
    }
    std::string_view LineDigest(const ManifestLine& line) const {
        return {Text() + line.lineOffset, line.digestDigits};
    }

    char inlineBuffer[kManifestInlineSize];
    std::unique_ptr<char[]> heap; // replaces the inline buffer when set
    uint64_t capacity = 0;        // size of the heap block; 0 while the inline buffer is used

    size_t bodyStart = 0; // offset of the first body line of a parsed text
    bool hasSignatureBlock = false;
    size_t signatureStart = 0; // offset of the signature block of a parsed text
    uint64_t headerLength = 0;
    uint64_t bodyLength = 0; // body lines and, once ended, the empty line
    uint64_t textLength = 0;

    HaAlgorithm fileHash = HA_NONE;
    uint32_t category = MANIFEST_CATEGORY_OK;
    int vyrCode = 0; // first non-zero return code of the cryptographic library
    int smfCode = 0; // first non-zero result of this context
    uint32_t digestLength = 0;
    uint8_t mode = MANIFEST_MODE_FRESH;
    uint32_t parseState = MANIFEST_PARSE_NONE;
    uint32_t entryCount = 0;
    const char* signerType = nullptr;

    std::vector<ManifestLine> lines;
    std::optional<std::string> subject;
    std::optional<std::string> issuer;
    std::string signatureFormat;       // "PKCS7-TSTAMP", "PKCS7" or empty (unset)
    std::string signatureHash;         // canonical name or empty (unset)
    std::optional<std::string> detail; // messages joined by line feeds

    // The decoded signature of a loaded text: its bytes sit inside the text, where the Base64
    // text was decoded in place.
    size_t signatureOffset = 0;
    size_t signatureLength = 0;

private:
    void IndexLines();

    // Open-addressing index of lines by name (index + 1, 0 for a free slot), filled lazily
    // for the lines [0, indexed).
    std::vector<uint32_t> index_;
    size_t indexed_ = 0;
};

// One file being hashed into a context, or looked up and checked against a loaded one.
struct ManifestEntry {
    std::unique_ptr<char[]> name; // UTF-8 name, buffer of 3 x native length + 3 bytes
    uint32_t nameLength = 0;
    uint64_t bytesHashed = 0;
    long line = -1; // index of the file's line in a loaded manifest, or -1
    ManifestContext* context = nullptr;
    bool partialSearch = false;
    bool partialMatch = false; // the line was found by a partial match
    HashState hash;

    // Frees the name and the hash state; the binding to the context stays.
    void ReleaseName() {
        name.reset();
        nameLength = 0;
        hash.Reset();
    }
};

} // namespace torvak
