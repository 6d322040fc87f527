/*
 * Blocking file I/O on POSIX descriptors. It opens regular files only and moves whole counts
 * through loops that retry interrupted calls and split large transfers. It also does positioned
 * writes, size, position, time and mode changes, and non-blocking advisory locks. Failure is
 * reported as false or kInvalidFileHandle, with the cause in errno. A test seam can make reads
 * fail.
 */
#include "platform/FileHandle.h"

#include "platform/TestSeams.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace torvak::platform {

namespace {

// Linux moves at most this many bytes per read or write call.
constexpr size_t kMaxTransfer = 0x7FFFF000;

// errno is cleared first, so after a failure it holds only lseek's own code.
bool Seek(FileHandle handle, off_t offset, int whence, uint64_t* position) {
    errno = 0;
    off_t result = lseek(handle, offset, whence);
    if (result == static_cast<off_t>(-1))
        return false;
    if (position)
        *position = static_cast<uint64_t>(result);
    return true;
}

} // namespace

namespace {

// Opens path with flags (O_NONBLOCK added, so that a FIFO cannot make the open wait) and
// accepts only a regular file: a directory fails with EISDIR, anything else with ENOTSUP.
// truncate empties the file once it is known to be regular. The descriptor is made blocking
// again before it is returned; on failure errno holds the reason and nothing stays open.
FileHandle OpenRegularFile(const std::string& path, int flags, bool truncate) {
    // O_CLOEXEC keeps the descriptor out of programs the process runs, and O_NOCTTY stops a
    // terminal from becoming the controlling terminal.
    flags |= O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd;
    do {
        fd = open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return kInvalidFileHandle;
    struct stat st;
    int error = 0;
    // Two calls that fail with their own errno: the like branches are meant.
    if (fstat(fd, &st) != 0)
        error = errno; // NOLINT(bugprone-branch-clone)
    else if (!S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? EISDIR : ENOTSUP;
    else if (truncate && ftruncate(fd, 0) != 0)
        error = errno;
    if (error != 0) {
        close(fd);
        errno = error;
        return kInvalidFileHandle;
    }
    // Blocking again, so later reads and writes wait instead of failing with EAGAIN.
    const int status = fcntl(fd, F_GETFL);
    if (status != -1)
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

} // namespace

// Both create dispositions open for reading and writing; write matters only when an existing file
// is opened. The sequential-access hint is only advice, and its result is ignored.
FileHandle OpenFileHandle(const std::string& path, OpenDisposition disposition, bool write) {
    int flags = 0;
    if (disposition == OpenDisposition::CreateOrTruncate)
        flags = O_RDWR | O_CREAT | O_TRUNC;
    else if (disposition == OpenDisposition::CreateOrKeep)
        flags = O_RDWR | O_CREAT;
    else
        flags = write ? O_RDWR : O_RDONLY;
    const FileHandle fd = OpenRegularFile(path, flags, false);
    if (fd != kInvalidFileHandle)
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

FileHandle OpenResultFile(const std::string& path, bool read) {
    // Never through a symbolic link, and emptied only once it is known to be a regular file.
    return OpenRegularFile(path, (read ? O_RDWR : O_WRONLY) | O_CREAT | O_NOFOLLOW, true);
}

// Reads until count bytes have arrived or the file ends, so true with done below count means end
// of file, not failure. Interrupted reads are retried. Before each attempt a test seam may fail
// the call with its own errno.
bool ReadFileHandle(FileHandle handle, void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
        // count can reach 0xFFFFFFFF, which is above kMaxTransfer, so such a request takes at
        // least two reads, the first of at most 0x7FFFF000 bytes.
        size_t want = count - done;
        if (want > kMaxTransfer)
            want = kMaxTransfer;
        if (const auto fault = InstalledTestSeams().readFault) {
            if (const int code = fault(handle); code != 0) {
                errno = code;
                return false;
            }
        }
        ssize_t n = read(handle, p + done, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break; // end of file
        done += static_cast<uint32_t>(n);
    }
    return true;
}

// Writes all count bytes or fails; after a failure done tells how many bytes went out before it.
bool WriteFileHandle(FileHandle handle, const void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < count) {
        size_t want = count - done;
        if (want > kMaxTransfer)
            want = kMaxTransfer;
        ssize_t n = write(handle, p + done, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC; // a regular file that takes nothing has no room left
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    return true;
}

bool WriteFileHandleAt(FileHandle handle, uint64_t offset, const void* buffer, uint32_t count,
                       uint32_t& done) {
    done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < count) {
        uint64_t at = offset + done;
        // Fails with EFBIG before any byte would lie past the largest off_t offset. Example: at =
        // max - 10 with 20 bytes left fails at once.
        if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - (count - done)) {
            errno = EFBIG;
            return false;
        }
        size_t want = count - done;
        if (want > kMaxTransfer)
            want = kMaxTransfer;
        ssize_t n = pwrite(handle, p + done, want, static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    return true;
}

// Grows the file to size but never shrinks it: a file already that long or longer is left as it
// is, and bytes added by ftruncate read as zeros.
bool ExtendFileHandle(FileHandle handle, uint64_t size) {
    if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EFBIG;
        return false;
    }
    struct stat st;
    if (fstat(handle, &st) != 0)
        return false;
    if (static_cast<uint64_t>(st.st_size) >= size)
        return true;
    return ftruncate(handle, static_cast<off_t>(size)) == 0;
}

bool GetFilePosition(FileHandle handle, uint64_t& position) {
    return Seek(handle, 0, SEEK_CUR, &position);
}

bool SetFilePosition(FileHandle handle, uint64_t position) {
    if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EINVAL;
        return false;
    }
    return Seek(handle, static_cast<off_t>(position), SEEK_SET, nullptr);
}

// Moves forward only; a distance above the largest off_t fails with EINVAL.
bool MoveFilePosition(FileHandle handle, uint64_t distance) {
    if (distance > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EINVAL;
        return false;
    }
    return Seek(handle, static_cast<off_t>(distance), SEEK_CUR, nullptr);
}

bool SeekFileEnd(FileHandle handle, uint64_t& position) {
    return Seek(handle, 0, SEEK_END, &position);
}

// Cuts the file at the current position, dropping everything after it.
bool TruncateAtPosition(FileHandle handle) {
    uint64_t position = 0;
    if (!GetFilePosition(handle, position))
        return false;
    int rc;
    do {
        rc = ftruncate(handle, static_cast<off_t>(position));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool GetFileHandleSize(FileHandle handle, uint64_t& size) {
    struct stat st;
    if (fstat(handle, &st) != 0)
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

// Sets the modification time only. Nanoseconds are reduced modulo one second, so futimens never
// sees an out-of-range value.
bool SetFileHandleWriteTime(FileHandle handle, int64_t seconds, uint32_t nanoseconds) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT; // access time unchanged
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(nanoseconds % 1000000000u);
    return futimens(handle, times) == 0;
}

namespace {

// With LOCK_NB a conflicting lock makes the call fail at once with EWOULDBLOCK instead of waiting;
// only EINTR is retried.
bool Lock(FileHandle handle, int operation) {
    int rc;
    do {
        rc = flock(handle, operation | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

// Only the permission, setuid, setgid and sticky bits (07777) are passed on.
bool ChangeHandleMode(FileHandle handle, uint32_t permissions) {
    return fchmod(handle, static_cast<mode_t>(permissions & 07777)) == 0;
}

bool GetHandleMode(FileHandle handle, uint32_t& mode) {
    struct stat st;
    if (fstat(handle, &st) != 0)
        return false;
    // Keeps both the file type and the permission bits.
    mode = static_cast<uint32_t>(st.st_mode) & 0xFFFF;
    return true;
}

// Sets access and modification time to the same whole second.
bool SetHandleTimes(FileHandle handle, int64_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return futimens(handle, times) == 0;
}

bool LockFileHandle(FileHandle handle) {
    return Lock(handle, LOCK_EX);
}

bool LockFileHandleShared(FileHandle handle) {
    return Lock(handle, LOCK_SH);
}

// A negative handle fails with EBADF without calling close.
bool CloseFileHandle(FileHandle handle) {
    if (handle < 0) {
        errno = EBADF;
        return false;
    }
    // POSIX leaves the descriptor state unspecified after EINTR; on Linux it is closed, so
    // the call is never repeated.
    return close(handle) == 0;
}

} // namespace torvak::platform
