#pragma once
// Operating-system file handles: open, read, write, position, truncate, close. The byte
// streams are built on these calls and nothing else.
//
// Every call returns false on failure and leaves the reason in the last system error
// (SystemError.h). Reads and writes are completed by repeated system calls when the system
// moves fewer bytes than asked (it caps single transfers below 2 GiB), so a short read means
// end of file and a short write always comes with an error code.

#include <cstdint>
#include <string>

namespace torvak::platform {

using FileHandle = int;
inline constexpr FileHandle kInvalidFileHandle = -1;

// How OpenFileHandle opens a file.
enum class OpenDisposition {
    OpenExisting,     // the file must exist
    CreateOrTruncate, // created when missing, emptied when present; always read and write
    CreateOrKeep,     // created when missing, left as it is when present; read and write
};

// Opens path (symbolic links followed). With OpenExisting, write adds write access to the
// read access every handle has. The handle is not inherited by child processes, and the
// system is told that access will be sequential. Only regular files are opened: a directory
// fails with EISDIR, and other objects (pipes, devices, sockets) fail with ENOTSUP instead
// of blocking or producing endless data. Returns kInvalidFileHandle on failure.
FileHandle OpenFileHandle(const std::string& path, OpenDisposition disposition, bool write);

// Opens a result file of fixed name (an output or log file in the working directory) for
// writing, created when missing and emptied: a symbolic link in its place is not followed
// (ELOOP) and anything but a regular file is refused (ENOTSUP) before it is emptied, so that
// nobody can point the program at another file by planting a link or a device under that name.
// With read, the handle reads too. Returns kInvalidFileHandle on failure.
FileHandle OpenResultFile(const std::string& path, bool read);

// Reads up to count bytes; done receives the number read (less than count only at end of
// file or on failure).
bool ReadFileHandle(FileHandle handle, void* buffer, uint32_t count, uint32_t& done);

// Writes count bytes; done receives the number written (less than count only on failure).
bool WriteFileHandle(FileHandle handle, const void* buffer, uint32_t count, uint32_t& done);

// Writes count bytes at an absolute offset without moving the current position; done
// receives the number written (less than count only on failure).
bool WriteFileHandleAt(FileHandle handle, uint64_t offset, const void* buffer, uint32_t count,
                       uint32_t& done);

// Makes the file at least size bytes long (a shorter file is extended with zeros; a longer
// one is left alone).
bool ExtendFileHandle(FileHandle handle, uint64_t size);

// The current position.
bool GetFilePosition(FileHandle handle, uint64_t& position);

// Moves to an absolute position (positions beyond 2^63 - 1 fail with EINVAL).
bool SetFilePosition(FileHandle handle, uint64_t position);

// Moves forward from the current position by distance bytes (at most 2^63 - 1).
bool MoveFilePosition(FileHandle handle, uint64_t distance);

// Moves to the end of the file; position receives the new position.
bool SeekFileEnd(FileHandle handle, uint64_t& position);

// Sets the end of the file at the current position.
bool TruncateAtPosition(FileHandle handle);

// The file's current size.
bool GetFileHandleSize(FileHandle handle, uint64_t& size);

// Sets only the last-write time of the open file (seconds since 1970 and nanoseconds).
bool SetFileHandleWriteTime(FileHandle handle, int64_t seconds, uint32_t nanoseconds);

// Takes an exclusive advisory lock on the whole file, without waiting: false with EWOULDBLOCK
// when another open file description holds a lock on it. Every run that writes an archive
// takes it, so two writers never interleave; the lock goes with the handle's close.
bool LockFileHandle(FileHandle handle);

// Takes a shared advisory lock without waiting (readers that must not see a writer's
// unfinished work): false with EWOULDBLOCK while an exclusive lock is held.
bool LockFileHandleShared(FileHandle handle);

// Metadata through an open handle (of a file or of a directory), so that it reaches the object
// that was opened whatever its name leads to meanwhile.
// The permission bits (permissions & 07777).
bool ChangeHandleMode(FileHandle handle, uint32_t permissions);
// The file type and permission bits (the low 16 bits of st_mode).
bool GetHandleMode(FileHandle handle, uint32_t& mode);
// Sets access and last-write time both to seconds since 1970.
bool SetHandleTimes(FileHandle handle, int64_t seconds);

// Closes the handle. The handle is gone afterwards even when false is returned.
bool CloseFileHandle(FileHandle handle);

} // namespace torvak::platform
