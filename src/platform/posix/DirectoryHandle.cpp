/*
 * Opens directories and works inside them through descriptors, so each step acts on the directory
 * actually opened rather than on a path that could change meanwhile. OpenDirectoryBeneath walks a
 * relative path one component at a time from a base, refusing symbolic links and "..", and can
 * create missing levels. The other calls take the resulting handle and act on leaf names in it. A
 * test seam can make renames fail.
 */
#include "platform/DirectoryHandle.h"

#include "platform/TestSeams.h"
#include "platform/posix/StatusFromStat.h"
#include "platform/posix/UniqueNames.h"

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

// O_NOFOLLOW makes a symbolic link as the opened name fail instead of being followed; O_CLOEXEC
// keeps the descriptor out of programs the process runs.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Retries when a signal interrupts the open.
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
    // EEXIST is accepted because another process may create the directory between the failed open
    // and mkdirat. The open that follows still uses O_NOFOLLOW, so a link put there meanwhile
    // fails. A new directory gets 0777 less the umask.
    if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
        return -1;
    return OpenAt(parent, name.c_str(), kDirectoryFlags);
}

} // namespace

// Returns a handle for base/relative. On failure it returns kInvalidDirectoryHandle with errno
// set, and failedPath names the prefix that failed; on success failedPath is emptied. Example:
// base out, relative a//./b opens out, then a, then b, skipping the empty and "." parts; if b is a
// link, failedPath is out/a/b and errno is ELOOP. The base itself is opened without O_NOFOLLOW.
DirectoryHandle OpenDirectoryBeneath(const std::string& base, const std::string& relative,
                                     bool create, std::string& failedPath) {
    failedPath = base.empty() ? "." : base;
    int current =
        OpenAt(AT_FDCWD, base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0)
        return kInvalidDirectoryHandle;
    std::string path = base;
    size_t pos = 0;
    // Using <= takes the part after the last slash as well; a trailing slash only yields an empty
    // part, which is skipped.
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
        // A ".." part fails with EINVAL, so the walk can never climb above base.
        const int next =
            component == ".." ? (errno = EINVAL, -1) : OpenComponent(current, component, create);
        // errno is saved before close, which may overwrite it.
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

// leaf must end in XXXXXX and holds the created name on success. Under O_EXCL with O_NOFOLLOW, a
// link already at a name makes the open fail with EEXIST instead of being followed.
FileHandle CreateUniqueFileIn(DirectoryHandle directory, std::string& leaf) {
    FileHandle fd = kInvalidFileHandle;
    const bool created = TryUniqueNames(leaf, kUniqueMaxOtherErrors, [&](const std::string& name) {
        fd = OpenAt(directory, name.c_str(),
                    O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        return fd >= 0;
    });
    return created ? fd : kInvalidFileHandle;
}

bool DeleteFileIn(DirectoryHandle directory, const std::string& leaf) {
    return unlinkat(directory, leaf.c_str(), 0) == 0;
}

// Describes the entry itself; a symbolic link is not followed.
bool GetLinkStatusIn(DirectoryHandle directory, const std::string& leaf, FileStatus& status) {
    struct stat st;
    if (fstatat(directory, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    status = StatusFromStat(st);
    return true;
}

bool RenameWithin(DirectoryHandle directory, const std::string& from, const std::string& to) {
    // A test seam can return an errno that makes the rename fail before it is tried.
    if (const auto fault = InstalledTestSeams().renameFault) {
        if (const int error = fault(from, to); error != 0) {
            errno = error;
            return false;
        }
    }
    // Both names are in the same directory, so an existing entry named to is replaced in one
    // atomic step.
    return renameat(directory, from.c_str(), directory, to.c_str()) == 0;
}

DirectoryHandle OpenSubdirectory(DirectoryHandle directory, const std::string& leaf) {
    return OpenAt(directory, leaf.c_str(), kDirectoryFlags);
}

} // namespace torvak::platform
