#pragma once
// File-system services on single files: metadata, existence, deletion, renaming, directories,
// permissions, times and Windows-style attributes. Each call returns false on failure and
// leaves the reason in the last system error (errno). Names are paths in the local code page;
// symbolic links are followed unless a call says otherwise.

#include <cstdint>
#include <string>

namespace torvak::platform {

// Deletes the file; false on failure (errno tells why).
bool DeleteFile(const std::string& name);

// Windows file attribute values, used by listing records and the backup variant.
inline constexpr uint32_t kAttributeReadOnly = 0x1;
inline constexpr uint32_t kAttributeHidden = 0x2;
inline constexpr uint32_t kAttributeSystem = 0x4;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeArchive = 0x20;
inline constexpr uint32_t kAttributeNormal = 0x80;
inline constexpr uint32_t kAttributeTemporary = 0x100;
inline constexpr uint32_t kAttributeSparseFile = 0x200;
inline constexpr uint32_t kAttributeReparsePoint = 0x400;
inline constexpr uint32_t kAttributeCompressed = 0x800;
inline constexpr uint32_t kAttributeOffline = 0x1000;
inline constexpr uint32_t kAttributeEncrypted = 0x4000;

// What stat reports about a file.
struct FileStatus {
    uint32_t mode = 0; // file type and permission bits (the low 16 bits of st_mode)
    uint64_t size = 0;
    int64_t modifiedSeconds = 0;
    uint32_t modifiedNanoseconds = 0;
    int64_t accessedSeconds = 0;
    uint32_t accessedNanoseconds = 0;
    uint64_t device = 0;

    bool IsDirectory() const { return (mode & 0xF000) == 0x4000; }
    bool IsRegular() const { return (mode & 0xF000) == 0x8000; }
    bool IsSymbolicLink() const { return (mode & 0xF000) == 0xA000; }
};

// stat: follows symbolic links.
bool GetFileStatus(const std::string& name, FileStatus& status);

// lstat: describes a symbolic link itself.
bool GetLinkStatus(const std::string& name, FileStatus& status);

// The existence test (access with mode 0). On failure errno tells why (ENOENT: missing).
bool TestExistence(const std::string& name);

// Renames (moves) from to to. Fails with EEXIST when to exists (as the archiver's callers
// expect: they delete the target first), and never replaces anything.
bool RenameFile(const std::string& from, const std::string& to);

// Creates one directory with permissions 0777 reduced by the process's umask (0755 with the
// usual umask). Fails with EEXIST when anything of that name exists.
bool MakeDirectory(const std::string& name);

// Sets the permission bits (permissions & 07777).
bool ChangeMode(const std::string& name, uint32_t permissions);

// Sets access and modification time both to seconds since 1970.
bool SetAccessAndWriteTime(const std::string& name, int64_t seconds);

// Sets only the modification (last-write) time; the access time is left alone.
bool SetWriteTime(const std::string& name, int64_t seconds, uint32_t nanoseconds);

// The Windows attributes POSIX can express: directory; read-only when the owner write bit is
// clear; normal when neither applies.
bool GetFileAttributes(const std::string& name, uint32_t& attributes);

// Applies the attributes POSIX can express: read-only clears every write bit, its absence
// sets the owner write bit. Hidden, system, archive, temporary and the rest have no POSIX
// counterpart and are ignored.
bool SetFileAttributes(const std::string& name, uint32_t attributes);

} // namespace torvak::platform
