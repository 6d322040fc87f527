/*
 * Creates a new file under a name whose trailing six X are replaced by characters from
 * kUniqueNameAlphabet, opening it with O_EXCL so an existing file is never taken over. Each try
 * mixes a seed of wall-clock time and process id with a process-wide atomic counter, so repeated
 * calls and threads draw different names. Failures are counted by kind and end the search once
 * that kind's bound is reached. On failure -1 is returned with errno set.
 */
#include "platform/UniqueFile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace torvak::platform {

namespace {

constexpr size_t kPlaceholderLength = 6;

std::atomic<uint64_t> g_counter{0};

// A 64-bit mixing step (splitmix64): spreads time, process id and counter over all bits.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

int CreateUniqueFile(std::string& name) {
    if (name.size() < kPlaceholderLength ||
        name.compare(name.size() - kPlaceholderLength, kPlaceholderLength, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    const size_t start = name.size() - kPlaceholderLength;
    const size_t alphabetSize = std::strlen(kUniqueNameAlphabet);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t seed = (static_cast<uint64_t>(now.tv_sec) * 1000000007ull) ^
                          static_cast<uint64_t>(now.tv_nsec) ^
                          (static_cast<uint64_t>(getpid()) << 40);
    int missingDir = 0;
    int denied = 0;
    int other = 0;
    for (int attempt = 0; attempt < kUniqueMaxAttempts; ++attempt) {
        uint64_t value = Mix(seed ^ Mix(g_counter.fetch_add(1)));
        for (size_t i = 0; i < kPlaceholderLength; ++i) {
            // The value is written as base-alphabetSize digits, least significant first: for name
            // "logXXXXXX", start is 3 and name[3] gets value % alphabetSize.
            name[start + i] = kUniqueNameAlphabet[value % alphabetSize];
            value /= alphabetSize;
        }
        int fd = open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0)
            return fd;
        const int error = errno;
        if (error == EEXIST || error == EINTR)
            continue;
        if ((error == ENOENT || error == ENOTDIR) && ++missingDir >= kUniqueMaxMissingDir)
            break;
        if ((error == EACCES || error == EPERM || error == EROFS) && ++denied >= kUniqueMaxDenied)
            break;
        if (error != ENOENT && error != ENOTDIR && error != EACCES && error != EPERM &&
            error != EROFS && ++other >= kUniqueMaxOtherErrors)
            break;
        errno = error;
    }
    // After the loop errno holds the last failure, so a search that ran out of tries on taken
    // names reports EEXIST.
    if (errno == 0 || errno == EEXIST)
        errno = EEXIST;
    return -1;
}

bool CloseDescriptor(int descriptor) {
    return close(descriptor) == 0;
}

} // namespace torvak::platform
