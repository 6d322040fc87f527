#include "compress/CsTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace torvak {

namespace {

// The trace state: the flags word, the installed hook and the default trace file. The file
// is opened on the first text written without a hook and stays open (flushed after every
// piece) until the process ends.
struct TraceState {
    std::atomic<uint32_t> flags{0};
    std::mutex lock; // serialises the sink: hook calls and file writes
    CsTraceHook hook = nullptr;
    std::FILE* file = nullptr;

    ~TraceState() {
        if (file != nullptr)
            std::fclose(file);
    }
};

TraceState& State() {
    static TraceState state;
    return state;
}

void Emit(const char* text) {
    TraceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.hook != nullptr) {
        state.hook(text);
        return;
    }
    if (state.file == nullptr) {
        state.file = std::fopen("cstrace.trc", "w");
        if (state.file == nullptr) {
            std::fputs("\nError:trace file could not be opened\n", stdout);
            std::fflush(stdout);
            return;
        }
    }
    std::fputs(text, state.file);
    std::fflush(state.file);
}

} // namespace

void CsSetTraceFlags(uint32_t flags) {
    State().flags.store(flags, std::memory_order_relaxed);
}

uint32_t CsGetTraceFlags() {
    return State().flags.load(std::memory_order_relaxed);
}

void CsSetTraceHook(CsTraceHook hook) {
    TraceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.hook = hook;
}

void CsTrace(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Emit(text);
}

void CsTraceHex(const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    constexpr size_t kPerLine = 20;
    char line[kPerLine * 3 + 2];
    for (size_t start = 0; start < size; start += kPerLine) {
        size_t count = size - start < kPerLine ? size - start : kPerLine;
        char* p = line;
        for (size_t i = 0; i < count; ++i) {
            *p++ = kDigits[data[start + i] >> 4];
            *p++ = kDigits[data[start + i] & 0x0F];
            *p++ = i + 1 < count ? ' ' : '\n';
        }
        *p = '\0';
        Emit(line);
    }
}

} // namespace torvak
