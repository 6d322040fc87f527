#pragma once
// The unique names of temporary files in a directory (shared by the POSIX backend files that
// create a file, or give one a name, under a name nobody has taken).

#include "platform/UniqueFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace torvak::platform {

inline constexpr size_t kUniquePlaceholderLength = 6; // "XXXXXX"

// Replaces the last six characters of leaf by the next name of the calling thread's sequence.
// The sequence is seeded once per thread and carried on from name to name: no two calls of a
// thread try the same names, and the process id is asked once, not for every file.
inline void DrawUniqueName(std::string& leaf) {
    thread_local uint64_t state = [] {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        int local = 0;
        return (static_cast<uint64_t>(now.tv_sec) * 1000000007ull) ^
               static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 40) ^
               reinterpret_cast<uintptr_t>(&local);
    }();
    // splitmix64 steps: names spread over the whole alphabet.
    state += 0x9E3779B97F4A7C15ull;
    uint64_t value = state;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    value ^= value >> 31;
    const size_t alphabetSize = std::strlen(kUniqueNameAlphabet);
    const size_t start = leaf.size() - kUniquePlaceholderLength;
    for (size_t i = 0; i < kUniquePlaceholderLength; ++i) {
        leaf[start + i] = kUniqueNameAlphabet[value % alphabetSize];
        value /= alphabetSize;
    }
}

// Tries names for leaf, which ends in "XXXXXX", until attempt(leaf) makes something under
// one: attempt returns true then, or false with errno set. A name that is taken (EEXIST)
// draws the next one; any other failure counts, and the maxFailures-th ends the search, as
// does the attempt bound of UniqueFile.h. False with errno set (EINVAL for a leaf without the
// six X, EEXIST when every name tried was taken).
template <typename Attempt>
bool TryUniqueNames(std::string& leaf, int maxFailures, Attempt attempt) {
    if (leaf.size() < kUniquePlaceholderLength ||
        leaf.compare(leaf.size() - kUniquePlaceholderLength, kUniquePlaceholderLength, "XXXXXX") !=
            0) {
        errno = EINVAL;
        return false;
    }
    int failures = 0;
    for (int tried = 0; tried < kUniqueMaxAttempts; ++tried) {
        DrawUniqueName(leaf);
        if (attempt(static_cast<const std::string&>(leaf)))
            return true;
        if (errno == EEXIST)
            continue;
        if (++failures >= maxFailures)
            break;
    }
    if (errno == 0)
        errno = EEXIST;
    return false;
}

} // namespace torvak::platform
