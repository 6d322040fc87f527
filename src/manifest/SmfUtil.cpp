/*
 * Heap requests and error texts share one process-wide low-memory flag. A failed or oversized
 * request sets it, every later request is refused with nullptr while it is set, and
 * SmfUtilResetLowMemory clears it. SmfUtilErrorInfo::Add formats, traces and prepends messages,
 * except while the flag is set, when it overwrites code and text with the fixed low-memory values.
 */
#include "manifest/SmfUtil.h"

#include "manifest/ManifestRecord.h"
#include "manifest/ManifestTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace torvak {

namespace {

std::atomic<bool> gLowMemory{false};

// Refuses in the low-memory state, enters it when the request fails.
template <typename T> std::unique_ptr<T[]> Allocate(size_t size, const char* unit) {
    if (gLowMemory.load()) {
        MANIFEST_TRACE(1, "New request for memory not executed because low-memory situation "
                          "occurred previously; this will be reset with the next API call to "
                          "RSecVYRs");
        return nullptr;
    }
    // Allocates one element more than size. A size above kSmfUtilMaxRequest yields nullptr without
    // allocating and so also sets the flag.
    std::unique_ptr<T[]> block(size <= kSmfUtilMaxRequest ? new (std::nothrow) T[size + 1]
                                                          : nullptr);
    if (!block) {
        gLowMemory.store(true);
        MANIFEST_TRACE(1, "Dynamic allocation of %d %s failed", static_cast<int>(size), unit);
    }
    return block;
}

} // namespace

std::unique_ptr<uint8_t[]> SmfUtilAllocateBytes(size_t size) {
    return Allocate<uint8_t>(size, "bytes");
}

std::unique_ptr<char[]> SmfUtilAllocateChars(size_t size) {
    return Allocate<char>(size, "characters");
}

bool SmfUtilLowMemory() {
    return gLowMemory.load();
}

void SmfUtilResetLowMemory() {
    gLowMemory.store(false);
}

void SmfUtilErrorInfo::Add(const char* format, ...) {
    if (gLowMemory.load()) {
        code_ = kSmfUtilLowMemoryCode;
        text_ = kSmfUtilLowMemoryText;
        return;
    }
    va_list args;
    va_start(args, format);
    const std::string message = ManifestFormatList(format, args);
    va_end(args);
    MANIFEST_TRACE(1, "%s", message.c_str());
    // Example: adding "b" to the text "a" gives "b <-- a".
    text_ = text_.empty() ? message : message + " <-- " + text_;
}

} // namespace torvak
