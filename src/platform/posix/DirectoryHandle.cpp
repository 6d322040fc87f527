#include "platform/DirectoryHandle.h"

#include "platform/TestSeams.h"
#include "platform/UniqueFile.h"
#include "platform/posix/StatusFromStat.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace torvak::platform {

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int OpenAt(int directory, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = openat(directory, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A directory entry that is a link makes open fail with ELOOP under O_NOFOLLOW; anything else
// that is no directory with ENOTDIR.
int OpenComponent(int parent, const std::string& name, bool create) {
    int fd = OpenAt(parent, name.c_str(), kDirectoryFlags);
    if (fd >= 0 || errno != ENOENT || !create)
        return fd;
    if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
        return -1;
    return OpenAt(parent, name.c_str(), kDirectoryFlags);
}

} // namespace

DirectoryHandle OpenDirectoryBeneath(const std::string& base, const std::string& relative,
                                     bool create, std::string& failedPath) {
    failedPath = base.empty() ? "." : base;
    int current =
        OpenAt(AT_FDCWD, base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0)
        return kInvalidDirectoryHandle;
    std::string path = base;
    size_t pos = 0;
    while (pos <= relative.size()) {
        size_t end = relative.find('/', pos);
        if (end == std::string::npos)
            end = relative.size();
        const std::string component = relative.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += component;
        const int next =
            component == ".." ? (errno = EINVAL, -1) : OpenComponent(current, component, create);
        const int error = errno;
        close(current);
        if (next < 0) {
            failedPath = path;
            errno = error;
            return kInvalidDirectoryHandle;
        }
        current = next;
    }
    failedPath.clear();
    return current;
}

bool CloseDirectoryHandle(DirectoryHandle directory) {
    return close(directory) == 0;
}

FileHandle CreateUniqueFileIn(DirectoryHandle directory, std::string& leaf) {
    constexpr size_t kPlaceholder = 6;
    if (leaf.size() < kPlaceholder ||
        leaf.compare(leaf.size() - kPlaceholder, kPlaceholder, "XXXXXX") != 0) {
        errno = EINVAL;
        return kInvalidFileHandle;
    }
    const size_t start = leaf.size() - kPlaceholder;
    const size_t alphabetSize = std::strlen(kUniqueNameAlphabet);
    // Seeded once per thread and carried on from name to name: no two calls of a thread try
    // the same sequence, and the process id is asked once, not for every file.
    thread_local uint64_t state = [] {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        int local = 0;
        return (static_cast<uint64_t>(now.tv_sec) * 1000000007ull) ^
               static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 40) ^
               reinterpret_cast<uintptr_t>(&local);
    }();
    int failures = 0;
    for (int attempt = 0; attempt < kUniqueMaxAttempts; ++attempt) {
        // splitmix64 steps: names spread over the whole alphabet.
        state += 0x9E3779B97F4A7C15ull;
        uint64_t value = state;
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
        value ^= value >> 31;
        for (size_t i = 0; i < kPlaceholder; ++i) {
            leaf[start + i] = kUniqueNameAlphabet[value % alphabetSize];
            value /= alphabetSize;
        }
        const int fd = OpenAt(directory, leaf.c_str(),
                              O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0)
            return fd;
        if (errno == EEXIST)
            continue;
        if (++failures >= kUniqueMaxOtherErrors)
            break;
    }
    if (errno == 0)
        errno = EEXIST;
    return kInvalidFileHandle;
}

bool DeleteFileIn(DirectoryHandle directory, const std::string& leaf) {
    return unlinkat(directory, leaf.c_str(), 0) == 0;
}

bool GetLinkStatusIn(DirectoryHandle directory, const std::string& leaf, FileStatus& status) {
    struct stat st;
    if (fstatat(directory, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    status = StatusFromStat(st);
    return true;
}

bool RenameWithin(DirectoryHandle directory, const std::string& from, const std::string& to) {
    if (const auto fault = InstalledTestSeams().renameFault) {
        if (const int error = fault(from, to); error != 0) {
            errno = error;
            return false;
        }
    }
    return renameat(directory, from.c_str(), directory, to.c_str()) == 0;
}

DirectoryHandle OpenSubdirectory(DirectoryHandle directory, const std::string& leaf) {
    return OpenAt(directory, leaf.c_str(), kDirectoryFlags);
}

} // namespace torvak::platform
