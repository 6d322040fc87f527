/*
 * Wraps the POSIX file calls (unlink, stat, lstat, access, rename, mkdir, chmod, utimensat) behind
 * the platform's bool-returning interface. On false, errno holds the cause. The attribute pair
 * maps the owner-write bit and the directory type to and from attribute flags. RenameFile consults
 * the installed test seams first, so a test can make it fail with a chosen errno.
 */
#include "platform/Files.h"

#include "platform/TestSeams.h"
#include "platform/posix/StatusFromStat.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace torvak::platform {

namespace {

bool SetTimes(const std::string& name, const struct timespec (&times)[2]) {
    // Flags 0 means a symbolic link is followed, so the times of its target change.
    return utimensat(AT_FDCWD, name.c_str(), times, 0) == 0;
}

} // namespace

bool DeleteFile(const std::string& name) {
    return unlink(name.c_str()) == 0;
}

bool GetFileStatus(const std::string& name, FileStatus& status) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return false;
    status = StatusFromStat(st);
    return true;
}

bool GetLinkStatus(const std::string& name, FileStatus& status) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0)
        return false;
    status = StatusFromStat(st);
    return true;
}

bool TestExistence(const std::string& name) {
    return access(name.c_str(), F_OK) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
    // A seam that returns a non-zero errno makes the rename fail exactly as the system call would,
    // and the file system is never touched.
    if (const auto fault = InstalledTestSeams().renameFault) {
        if (const int error = fault(from, to); error != 0) {
            errno = error;
            return false;
        }
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only EINVAL and ENOSYS mean RENAME_NOREPLACE is not available; any other failure, including
    // EEXIST, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system cannot rename without replacing: check, then rename.
    struct stat st;
    // lstat sees the name itself, so even a dangling link under `to` counts as taken.
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool MakeDirectory(const std::string& name) {
    return mkdir(name.c_str(), 0777) == 0;
}

bool ChangeMode(const std::string& name, uint32_t permissions) {
    // Only the permission, setuid, setgid and sticky bits are passed, so stray file-type bits in
    // the argument cannot reach chmod.
    return chmod(name.c_str(), static_cast<mode_t>(permissions & 07777)) == 0;
}

bool SetAccessAndWriteTime(const std::string& name, int64_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return SetTimes(name, times);
}

bool SetWriteTime(const std::string& name, int64_t seconds, uint32_t nanoseconds) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is, so only the write time changes.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    // The modulo keeps tv_nsec inside its valid range: 1500000000 becomes 500000000, and the whole
    // seconds are not carried over.
    times[1].tv_nsec = static_cast<long>(nanoseconds % 1000000000u);
    return SetTimes(name, times);
}

bool GetFileAttributes(const std::string& name, uint32_t& attributes) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return false;
    attributes = 0;
    // A file that is neither a directory nor read-only is reported as kAttributeNormal alone.
    if (S_ISDIR(st.st_mode))
        attributes |= kAttributeDirectory;
    if ((st.st_mode & S_IWUSR) == 0)
        attributes |= kAttributeReadOnly;
    if (attributes == 0)
        attributes = kAttributeNormal;
    return true;
}

bool SetFileAttributes(const std::string& name, uint32_t attributes) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return false;
    mode_t mode = st.st_mode & 07777;
    // Read-only clears write for owner, group and others, while clearing the flag restores only
    // owner write: 0664 becomes 0444, and 0444 becomes 0644.
    if (attributes & kAttributeReadOnly)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    // When the mode would not change, chmod is skipped.
    if (mode == (st.st_mode & 07777))
        return true;
    return chmod(name.c_str(), mode) == 0;
}

} // namespace torvak::platform
