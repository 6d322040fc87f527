/*
 * Keeps one process-wide trace state (a mutex, the trace file and an atomic level), built on first
 * use by State(). ManifestTraceOpenFromEnvironment must run first to raise the level above 0;
 * until then, and after ManifestTraceClose, ManifestTraceAt returns at its level check without
 * formatting anything. Opening, closing and writing share the mutex so lines from several threads
 * do not interleave, while the level check reads the atomic without the lock.
 */
#include "manifest/ManifestTrace.h"

#include "platform/Process.h"
#include "platform/TraceFile.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace torvak {

namespace {

struct TraceState {
    std::mutex lock;
    platform::TraceFile file;
    std::atomic<int> level{0};
};

TraceState& State() {
    static TraceState state;
    return state;
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

} // namespace

void ManifestTraceOpenFromEnvironment() {
    TraceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.file.IsOpen())
        return;
    std::string value;
    if (!platform::GetEnvironment(kManifestTraceVariable, value))
        return;
    int level = 0;
    for (const char c : value) {
        // Any non-digit gives 0, and so does a further digit once the value is already above 3,
        // which keeps a long digit string from overflowing; leading zeros pass ("0003" gives 3,
        // "12" gives 12 and is refused below).
        if (c < '0' || c > '9' || level > 3) {
            level = 0;
            break;
        }
        level = level * 10 + (c - '0');
    }
    if (level < 1 || level > 3)
        return;
    // The level is set only after the file opened, so a failed open leaves tracing off.
    if (state.file.Open(kManifestTraceFile))
        state.level.store(level);
}

void ManifestTraceClose() {
    TraceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.level.store(0);
    state.file.Close();
}

int ManifestTraceLevel() {
    return State().level.load(std::memory_order_relaxed);
}

void ManifestTraceAt(int level, const char* file, int line, const char* format, ...) {
    if (level > ManifestTraceLevel())
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The size is measured on a copy because the real vsnprintf below consumes args.
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text = std::string(BaseName(file)) + "(" + std::to_string(line) + "): ";
    if (size > 0) {
        const size_t prefix = text.size();
        // One byte more for vsnprintf's terminating zero, cut off again right after.
        text.resize(prefix + static_cast<size_t>(size) + 1);
        std::vsnprintf(text.data() + prefix, static_cast<size_t>(size) + 1, format, args);
        text.resize(prefix + static_cast<size_t>(size));
    }
    va_end(args);
    if (text.empty() || text.back() != '\n')
        text.push_back('\n');
    TraceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.file.Write(text);
}

} // namespace torvak
