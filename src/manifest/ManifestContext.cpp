/*
 * Holds a manifest text in an inline buffer or a growable heap block, replaces or resets it, and
 * finds body lines by name. Load and Adopt drop the line list and the name index along with the
 * old text, because both hold offsets into it. FindLine fills its open-addressing index lazily, so
 * lines appended between lookups are picked up at the next lookup. FindLinePartial scans the lines
 * without using the index.
 */
#include "manifest/ManifestContext.h"

#include <cstring>
#include <functional>
#include <new>

namespace torvak {

namespace {

size_t HashName(std::string_view name) {
    return std::hash<std::string_view>{}(name);
}

} // namespace

// Growth happens even when textLength + n exactly equals the capacity. Example: inline capacity
// 65,536, textLength 65,530 and n 10 give 65,540, so a block of 10 + 2 x 65,536 = 131,082 bytes is
// allocated and receives a copy of the 65,530 text bytes.
bool ManifestContext::Reserve(size_t n) {
    const uint64_t have = Capacity();
    if (textLength + n < have)
        return true;
    const uint64_t size = n + 2 * have;
    std::unique_ptr<char[]> block(new (std::nothrow) char[size]);
    if (!block)
        return false;
    std::memcpy(block.get(), Text(), textLength);
    heap = std::move(block);
    capacity = size;
    return true;
}

bool ManifestContext::Append(std::string_view bytes) {
    // Never grows the buffer, and the bytes may fill the capacity exactly.
    if (textLength + bytes.size() > Capacity())
        return false;
    std::memcpy(Text() + textLength, bytes.data(), bytes.size());
    textLength += bytes.size();
    return true;
}

bool ManifestContext::Load(std::string_view bytes) {
    // Texts of up to and including 65,536 bytes go inline with no terminator written. Dropping the
    // heap block and zeroing capacity makes Capacity report the inline size again.
    if (bytes.size() <= kManifestInlineSize) {
        heap.reset();
        capacity = 0;
        std::memcpy(inlineBuffer, bytes.data(), bytes.size());
    } else {
        std::unique_ptr<char[]> block(new (std::nothrow) char[bytes.size() + 1]);
        if (!block)
            return false;
        std::memcpy(block.get(), bytes.data(), bytes.size());
        block[bytes.size()] = '\0';
        heap = std::move(block);
        capacity = bytes.size() + 1;
    }
    textLength = bytes.size();
    // Parse offsets such as bodyStart and headerLength are not reset here.
    lines.clear();
    index_.clear();
    indexed_ = 0;
    return true;
}

void ManifestContext::Adopt(std::unique_ptr<char[]> block, size_t size, size_t length) {
    heap = std::move(block);
    capacity = size;
    textLength = length;
    lines.clear();
    index_.clear();
    indexed_ = 0;
}

void ManifestContext::ReleaseOwned() {
    // While the inline buffer is in use, this branch is skipped, so its text and offsets are kept.
    if (heap) {
        // The text lived in the heap block: nothing of it is left.
        textLength = 0;
        headerLength = 0;
        bodyLength = 0;
        bodyStart = 0;
        hasSignatureBlock = false;
        signatureStart = 0;
        signatureOffset = 0;
        signatureLength = 0;
        parseState = MANIFEST_PARSE_NONE;
    }
    heap.reset();
    capacity = 0;
    lines = {};
    index_ = {};
    indexed_ = 0;
    subject.reset();
    issuer.reset();
    signatureFormat = {};
    signatureHash = {};
    detail.reset();
}

void ManifestContext::Clear() {
    ReleaseOwned();
    bodyStart = 0;
    hasSignatureBlock = false;
    signatureStart = 0;
    headerLength = 0;
    bodyLength = 0;
    textLength = 0;
    fileHash = HA_NONE;
    category = MANIFEST_CATEGORY_OK;
    vyrCode = 0;
    smfCode = 0;
    digestLength = 0;
    mode = MANIFEST_MODE_FRESH;
    parseState = MANIFEST_PARSE_NONE;
    entryCount = 0;
    signerType = nullptr;
    signatureOffset = 0;
    signatureLength = 0;
}

void ManifestContext::IndexLines() {
    if (lines.size() > indexed_ && (indexed_ == 0 || lines.size() * 2 > index_.size())) {
        // (Re)build at a load of at most one half.
        size_t slots = 16;
        while (slots < lines.size() * 2 + 2)
            slots *= 2;
        index_.assign(slots, 0);
        indexed_ = 0;
    }
    const size_t mask = index_.size() - 1;
    for (; indexed_ < lines.size(); ++indexed_) {
        const std::string_view name = LineName(lines[indexed_]);
        size_t slot = HashName(name) & mask;
        for (;;) {
            const uint32_t held = index_[slot];
            if (held == 0) {
                // The slot stores the line index + 1, so that 0 can mark a free slot.
                index_[slot] = static_cast<uint32_t>(indexed_ + 1);
                break;
            }
            // Only the first line of a name is indexed: a search finds the first one.
            if (LineName(lines[held - 1]) == name)
                break;
            slot = (slot + 1) & mask;
        }
    }
}

long ManifestContext::FindLine(std::string_view name) {
    if (lines.empty())
        return -1;
    IndexLines();
    const size_t mask = index_.size() - 1;
    // Because the load is at most one half, a free slot always exists, and reaching it ends a
    // lookup that misses.
    for (size_t slot = HashName(name) & mask;; slot = (slot + 1) & mask) {
        const uint32_t held = index_[slot];
        if (held == 0)
            return -1;
        if (LineName(lines[held - 1]) == name)
            return static_cast<long>(held - 1);
    }
}

long ManifestContext::FindLinePartial(std::string_view name, size_t from) const {
    for (size_t i = from; i < lines.size(); ++i) {
        const std::string_view other = LineName(lines[i]);
        const std::string_view shorter = other.size() < name.size() ? other : name;
        const std::string_view longer = other.size() < name.size() ? name : other;
        // Matching compares byte tails, not path parts: 'a.txt' matches both 'dir/a.txt' and
        // 'data.txt', and an empty name matches every line.
        if (longer.substr(longer.size() - shorter.size()) == shorter)
            return static_cast<long>(i);
    }
    return -1;
}

} // namespace torvak
