#pragma once
// The file stream: an operating-system file behind the byte-stream interface (IByteStream.h),
// with the operations only a file has (positions, truncation, locks, times, the backup-mode
// data path).
//
// The stream is unbuffered: each Read or Write is one transfer of the operating system;
// callers move whole blocks. Failures of Open, Read, Write and Close are reported by results
// and the last error, never by exceptions; only the position operations raise
// (CInvalidHandle, CGetFilePosExcept, CSetFilePointerExcept).
//
// Backup mode on POSIX (ReadBackup, WriteBackup, FinishBackup): writing parses the Windows
// backup stream it is given and stores only the file's data, skipping security information
// and every other stream; a malformed or truncated backup stream fails (last error EBADMSG)
// instead of leaving garbage in the file. Reading produces a backup stream with a single
// file-data stream and no security information. Details in platform/BackupStream.h.

#include "io/IByteStream.h"

#include "platform/BackupStream.h"
#include "platform/FileHandle.h"

#include <cstdint>
#include <string>

namespace torvak {

class CFileStream : public IByteStream {
public:
    CFileStream() = default;
    // Releases an unfinished backup context and closes a valid handle (result ignored).
    ~CFileStream() override;

    // Reads up to count bytes with one operating-system read. True when the call succeeded,
    // also for a short read at end of file; done (may be null) receives the number read.
    // On failure or a short read the current system error code goes to LastError().
    bool Read(void* buffer, uint32_t count, uint32_t* done) override;

    // Writes count bytes with one operating-system write; true when the call succeeded. On
    // failure or a short write the current system error code goes to LastError(). Callers
    // compare done with count and raise CWriteExcept themselves.
    bool Write(const void* buffer, uint32_t count, uint32_t* done) override;

    // True when the handle is valid.
    bool IsOpen() const override;

    // Opens path (local code page, '/' or '\' separators as the file system takes them)
    // with the OPEN_* flags:
    //   OPEN_CREATE                create or truncate, reading and writing
    //   OPEN_WRITE or OPEN_UPDATE  existing file, reading and writing
    //   otherwise                  existing file, reading only
    //   OPEN_APPEND                after a successful open, move to the end of the file
    // Other processes may read and write the file meanwhile; access is announced as
    // sequential. Only regular files open (a directory or a pipe fails). Never raises: on
    // failure the stream stays closed and LastError() tells why; callers test IsOpen().
    // An open stream is closed first.
    void Open(const std::string& path, uint32_t flags) override;

    // Takes over an open handle (of a file created elsewhere, say exclusively in a directory
    // held open); an open stream is closed first. The stream closes the handle.
    void Adopt(platform::FileHandle handle);

    // The open handle (kInvalidFileHandle when closed), for metadata calls through it.
    platform::FileHandle Handle() const { return m_handle; }

    // Closes a valid handle and marks the stream closed. False when the stream was not open
    // or the close failed. An unfinished backup context is released first.
    bool Close();

    // The current 64-bit position. Raises CInvalidHandle on a closed stream and
    // CGetFilePosExcept when the query fails. Returns true.
    bool GetPosition(uint64_t& position);

    // Moves to an absolute position. Raises CInvalidHandle on a closed stream and
    // CSetFilePointerExcept when the move fails. Returns true.
    bool SetPosition(uint64_t position);

    // Moves forward by high * 2^32 + low bytes. False at once when the stream is closed or
    // either half is negative (nothing moves); false with LastError() set when the move
    // fails.
    bool Skip(int32_t low, int32_t high);

    // Ends the file at the current position. False on a closed stream or failure.
    bool Truncate();

    // Takes an exclusive (or, with shared, a shared) lock on the open file without waiting
    // (platform/FileHandle.h). False with LastError() set when another run holds a lock that
    // excludes it, or when the stream is closed.
    bool Lock(bool shared = false);

    // Sets only the file's last-write time to a FILETIME (low and high halves).
    bool SetLastWriteTime(uint32_t low, uint32_t high);

    // The backup-mode data path: reads or writes the file as a backup stream, continuing one
    // backup stream across calls. ReadBackup marks the backup direction as read, WriteBackup
    // as write, before the call. Results and done as for Read and Write.
    bool ReadBackup(void* buffer, uint32_t count, uint32_t* done);
    bool WriteBackup(const void* buffer, uint32_t count, uint32_t* done);
    // Bounds the file a written backup stream may describe to limit bytes (a sparse block
    // beyond it makes the stream malformed). Call before the first WriteBackup.
    bool LimitBackupFileSize(uint64_t limit);
    // Releases the backup context in the direction of the last call. False when a written
    // backup stream was malformed or ended inside a stream (LastError() then is EBADMSG).
    bool FinishBackup();

    // The system error code of the most recent failed or short operation (0 initially). Never
    // cleared by a successful call.
    uint32_t LastError() const { return m_lastError; }

private:
    void StoreLastError();

    platform::FileHandle m_handle = platform::kInvalidFileHandle;
    uint32_t m_lastError = 0;
    platform::BackupContext* m_backupContext = nullptr;
    bool m_backupWrite = true; // direction of the last backup call
};

} // namespace torvak
