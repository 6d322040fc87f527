/*
 * Wraps a platform file handle: most operations are one platform call that, on failure, copies the
 * system error code into m_lastError. The handle and the backup context are the shared state.
 * Close, the destructor and FinishBackup release the context, and the direction flag set by
 * ReadBackup, WriteBackup and LimitBackupFileSize tells that release which way the stream was
 * used. Position operations throw, while open, read, write and close report by result.
 */
#include "io/CFileStream.h"

#include "base/CExcept.h"
#include "platform/FileTime.h"
#include "platform/SystemError.h"

#include <cerrno>

namespace torvak {

CFileStream::~CFileStream() {
    if (m_backupContext)
        platform::FinishBackup(m_backupContext, m_backupWrite);
    if (m_handle != platform::kInvalidFileHandle)
        platform::CloseFileHandle(m_handle);
}

// Reads the platform's last error right after the failing call, before any other call can replace
// it.
void CFileStream::StoreLastError() {
    m_lastError = static_cast<uint32_t>(platform::LastErrorCode());
}

bool CFileStream::Read(void* buffer, uint32_t count, uint32_t* done) {
    uint32_t got = 0;
    bool ok = platform::ReadFileHandle(m_handle, buffer, count, got);
    if (done)
        *done = got;
    // A short read records the current code too, yet the result stays true; callers compare done
    // with count.
    if (!ok || got != count)
        StoreLastError();
    return ok;
}

bool CFileStream::Write(const void* buffer, uint32_t count, uint32_t* done) {
    uint32_t put = 0;
    bool ok = platform::WriteFileHandle(m_handle, buffer, count, put);
    if (done)
        *done = put;
    if (!ok || put != count)
        StoreLastError();
    return ok;
}

bool CFileStream::IsOpen() const {
    return m_handle != platform::kInvalidFileHandle;
}

void CFileStream::Open(const std::string& path, uint32_t flags) {
    // Closing first keeps the old handle from leaking when the stream is reused.
    if (IsOpen())
        Close();
    // In backup mode the Windows backend opens the long absolute form of the name; on POSIX
    // a relative name opened relative to the working directory is the same file, so the name
    // is used as given (and Open keeps its promise never to raise).
    const bool create = (flags & OPEN_CREATE) != 0;
    const bool write = (flags & (OPEN_WRITE | OPEN_UPDATE)) != 0;
    // Without OPEN_CREATE the file must exist; with it, OPEN_KEEP keeps existing contents,
    // otherwise they are truncated.
    const platform::OpenDisposition disposition = !create ? platform::OpenDisposition::OpenExisting
                                                  : (flags & OPEN_KEEP)
                                                      ? platform::OpenDisposition::CreateOrKeep
                                                      : platform::OpenDisposition::CreateOrTruncate;
    platform::FileHandle handle = platform::OpenFileHandle(path, disposition, write);
    if (handle == platform::kInvalidFileHandle) {
        StoreLastError();
        // The stream stays closed, because any earlier handle was closed above.
        return;
    }
    if (flags & OPEN_APPEND) {
        uint64_t end = 0;
        if (!platform::SeekFileEnd(handle, end)) {
            // A stream meant for appending must not stay open at the start of the file,
            // where writing would overwrite what is there.
            StoreLastError();
            platform::CloseFileHandle(handle);
            return;
        }
    }
    // The handle is stored only after every step succeeded, so a failed open never leaves a
    // half-set-up stream.
    m_handle = handle;
}

void CFileStream::Adopt(platform::FileHandle handle) {
    if (IsOpen())
        Close();
    m_handle = handle;
}

bool CFileStream::Lock(bool shared) {
    if (!IsOpen()) {
        // No system call ran, so EBADF is stored directly instead of the platform's last error.
        m_lastError = EBADF;
        return false;
    }
    const bool ok =
        shared ? platform::LockFileHandleShared(m_handle) : platform::LockFileHandle(m_handle);
    if (!ok)
        StoreLastError();
    return ok;
}

bool CFileStream::Close() {
    // The backup context is released even when the handle is already closed.
    if (m_backupContext)
        platform::FinishBackup(m_backupContext, m_backupWrite);
    if (!IsOpen())
        return false;
    bool ok = platform::CloseFileHandle(m_handle);
    // Marked closed even when closing failed, so the destructor does not close the handle a second
    // time.
    m_handle = platform::kInvalidFileHandle;
    if (!ok)
        StoreLastError();
    return ok;
}

bool CFileStream::GetPosition(uint64_t& position) {
    if (!IsOpen())
        throw CInvalidHandle();
    if (!platform::GetFilePosition(m_handle, position)) {
        StoreLastError();
        throw CGetFilePosExcept();
    }
    return true;
}

bool CFileStream::SetPosition(uint64_t position) {
    if (!IsOpen())
        throw CInvalidHandle();
    if (!platform::SetFilePosition(m_handle, position)) {
        StoreLastError();
        throw CSetFilePointerExcept();
    }
    return true;
}

bool CFileStream::Skip(int32_t low, int32_t high) {
    // Negative halves are refused because the distance is assembled as unsigned, so only forward
    // moves are possible.
    if (!IsOpen() || low < 0 || high < 0)
        return false;
    // Example: low 16 and high 1 give 2^32 + 16 = 4294967312 bytes.
    const uint64_t distance = (static_cast<uint64_t>(high) << 32) | static_cast<uint32_t>(low);
    if (!platform::MoveFilePosition(m_handle, distance)) {
        StoreLastError();
        return false;
    }
    return true;
}

bool CFileStream::Truncate() {
    if (!IsOpen())
        return false;
    if (!platform::TruncateAtPosition(m_handle)) {
        StoreLastError();
        return false;
    }
    return true;
}

bool CFileStream::SetLastWriteTime(uint32_t low, uint32_t high) {
    // The FILETIME halves are turned into Unix seconds plus a nanosecond part for the platform
    // call.
    const platform::FileTime time{low, high};
    if (!platform::SetFileHandleWriteTime(m_handle, platform::UnixSecondsFromFileTime(time),
                                          platform::NanosecondsFromFileTime(time))) {
        StoreLastError();
        return false;
    }
    return true;
}

bool CFileStream::ReadBackup(void* buffer, uint32_t count, uint32_t* done) {
    // The direction is recorded before the call, so a later release of the context treats it as a
    // read.
    m_backupWrite = false;
    uint32_t got = 0;
    bool ok =
        platform::BackupRead(m_handle, static_cast<uint8_t*>(buffer), count, got, m_backupContext);
    if (done)
        *done = got;
    if (!ok || got != count)
        StoreLastError();
    return ok;
}

bool CFileStream::WriteBackup(const void* buffer, uint32_t count, uint32_t* done) {
    m_backupWrite = true;
    uint32_t put = 0;
    bool ok = platform::BackupWrite(m_handle, static_cast<const uint8_t*>(buffer), count, put,
                                    m_backupContext);
    if (done)
        *done = put;
    if (!ok || put != count)
        StoreLastError();
    return ok;
}

bool CFileStream::LimitBackupFileSize(uint64_t limit) {
    // Counts as a write call, since the limit only bounds a written backup stream.
    m_backupWrite = true;
    if (!platform::LimitBackupFileSize(m_handle, limit, m_backupContext)) {
        StoreLastError();
        return false;
    }
    return true;
}

bool CFileStream::FinishBackup() {
    // Releases in the direction recorded by the most recent backup call.
    if (!platform::FinishBackup(m_backupContext, m_backupWrite)) {
        StoreLastError();
        return false;
    }
    return true;
}

} // namespace torvak
