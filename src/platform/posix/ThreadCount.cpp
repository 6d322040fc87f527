/*
 * Picks the default worker count: a valid TORVAK_THREADS value wins, otherwise the number of
 * processors the process may run on, which is never below 1.
 */
#include "platform/ThreadCount.h"

#include <cstdlib>
#include <sched.h>
#include <unistd.h>

namespace torvak::platform {

namespace {

constexpr unsigned long kMaxThreads = 1024;

// The value of TORVAK_THREADS, or 0 when it is unset or not a number from 1 to kMaxThreads.
unsigned ThreadsFromEnvironment() {
    const char* text = std::getenv("TORVAK_THREADS");
    // The leading-digit check rejects "-1" and " 4", which strtoul would otherwise accept.
    if (text == nullptr || *text < '0' || *text > '9')
        return 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // Trailing text or a value out of range gives 0: "8" gives 8, while "8x" and "2000" give 0.
    if (*end != '\0' || value < 1 || value > kMaxThreads)
        return 0;
    return static_cast<unsigned>(value);
}

unsigned AllowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask honours taskset or cgroup limits; the online processor count is only a
    // fallback.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

} // namespace

unsigned DefaultThreadCount() {
    const unsigned chosen = ThreadsFromEnvironment();
    return chosen != 0 ? chosen : AllowedProcessors();
}

} // namespace torvak::platform
