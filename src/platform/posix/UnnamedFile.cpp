#include "platform/UnnamedFile.h"

#include "platform/TestSeams.h"
#include "platform/posix/UniqueNames.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace torvak::platform {

namespace {

// The error a test seam makes step fail with, or 0.
int SeamFault(UnnamedFileStep step) {
    const auto fault = InstalledTestSeams().unnamedFileFault;
    return fault != nullptr ? fault(step) : 0;
}

bool Link(FileHandle file, DirectoryHandle directory, const char* leaf, UnnamedLinkMethod method) {
    switch (method) {
    case UnnamedLinkMethod::ByHandle:
        if (const int error = SeamFault(UnnamedFileStep::LinkByHandle)) {
            errno = error;
            return false;
        }
        return linkat(file, "", directory, leaf, AT_EMPTY_PATH) == 0;
    case UnnamedLinkMethod::ByProcessPath: {
        if (const int error = SeamFault(UnnamedFileStep::LinkByProcessPath)) {
            errno = error;
            return false;
        }
        // The descriptor's entry is no ordinary symbolic link: following it reaches the open
        // file itself, whatever names lead to it (none here), so no name can be swapped in.
        char path[40];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);
        return linkat(AT_FDCWD, path, directory, leaf, AT_SYMLINK_FOLLOW) == 0;
    }
    case UnnamedLinkMethod::Unknown:
    case UnnamedLinkMethod::Unavailable:
        break;
    }
    errno = EOPNOTSUPP;
    return false;
}

} // namespace

FileHandle CreateUnnamedFileIn(DirectoryHandle directory, uint32_t permissions) {
    if (const int error = SeamFault(UnnamedFileStep::Create)) {
        errno = error;
        return kInvalidFileHandle;
    }
#ifdef O_TMPFILE
    int fd;
    do {
        fd = openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC,
                    static_cast<mode_t>(permissions & 0777));
    } while (fd < 0 && errno == EINTR);
    return fd;
#else
    errno = EOPNOTSUPP;
    return kInvalidFileHandle;
#endif
}

bool IsUnnamedFileUnsupported(int error) {
    // EOPNOTSUPP: the file system has no unnamed files. EISDIR: a kernel that does not know the
    // request took it for opening the directory for writing. EINVAL: flags it does not accept.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

bool LinkUnnamedFile(FileHandle file, DirectoryHandle directory, const std::string& leaf,
                     UnnamedLinkMethod method) {
    return Link(file, directory, leaf.c_str(), method);
}

bool LinkUnnamedFileUnique(FileHandle file, DirectoryHandle directory, std::string& leaf,
                           UnnamedLinkMethod& method) {
    const auto linkAs = [&](UnnamedLinkMethod way) {
        // Any failure but a taken name ends the search: it would fail again under every name.
        return TryUniqueNames(leaf, 1, [&](const std::string& name) {
            return Link(file, directory, name.c_str(), way);
        });
    };
    if (method == UnnamedLinkMethod::Unavailable) {
        errno = EOPNOTSUPP;
        return false;
    }
    if (method != UnnamedLinkMethod::Unknown)
        return linkAs(method);
    const std::string pattern = leaf;
    for (const UnnamedLinkMethod way :
         {UnnamedLinkMethod::ByHandle, UnnamedLinkMethod::ByProcessPath}) {
        leaf = pattern;
        if (linkAs(way)) {
            method = way;
            return true;
        }
        if (errno == EINVAL)
            return false; // the pattern is wrong, not the way
    }
    method = UnnamedLinkMethod::Unavailable;
    return false;
}

FileHandle DuplicateFileHandle(FileHandle file) {
    return fcntl(file, F_DUPFD_CLOEXEC, 0);
}

} // namespace torvak::platform
