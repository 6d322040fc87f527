/*
 * Collects error messages newest first and traces each one. When building a message or the text
 * throws std::bad_alloc, it drops into a low-memory state: the code is -1, Text() gives the fixed
 * text, and later messages are only traced.
 */
#include "manifest/SmfUtilError.h"

#include "manifest/ManifestTrace.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace torvak {

void SmfUtilError::Add(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // vsnprintf consumes a va_list, so the measuring call gets a copy and args stays usable for
    // the real write.
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message;
    try {
        if (size > 0) {
            // One extra char for the NUL that vsnprintf writes; the next resize drops it. A size
            // of 0 or a formatting error leaves message empty, and the empty message is still
            // added.
            message.resize(static_cast<size_t>(size) + 1);
            std::vsnprintf(message.data(), message.size(), format, args);
            message.resize(static_cast<size_t>(size));
        }
    } catch (const std::bad_alloc&) {
        va_end(args);
        SetLowMemory();
        return;
    }
    va_end(args);
    Put(message, message);
}

void SmfUtilError::AddMasked(const std::string& message, const std::string& traceText) {
    Put(message, traceText);
}

void SmfUtilError::Put(const std::string& message, const std::string& traceText) {
    MANIFEST_TRACE(1, "SmfUtil error: %s", traceText.c_str());
    // The trace above is written even in the low-memory state.
    if (lowMemory_)
        return;
    try {
        if (text_.empty())
            text_ = message;
        else
            text_ = message + " <-- " + text_;
    } catch (const std::bad_alloc&) {
        SetLowMemory();
    }
}

void SmfUtilError::SetLowMemory() {
    MANIFEST_TRACE(1, "SmfUtil: low-memory situation, the error texts are lost");
    lowMemory_ = true;
    code_ = -1;
    text_.clear(); // Text() gives the fixed text from now on
}

} // namespace torvak
