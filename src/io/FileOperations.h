#pragma once
// Services that change the file system: deleting, renaming, creating directories, setting
// permissions, attributes and times, and creating unique temporary files.
//
// Backup mode (the backup flag, true while a backup-variant archive is read); where a service
// says so, it then works on the long-path form of the name (PathNames.h), which may raise
// CGetCwdExcept.

#include <cstdint>
#include <string>

namespace torvak {

class CFileStream;

// Deletes the file; false on failure.
bool DeleteFile(const std::string& name);

// Moves from to to; fails (false) when to exists, so callers delete to first.
bool Rename(const std::string& from, const std::string& to);

// Creates one directory (permissions 0777 less the umask, so 0755 usually). A directory that
// already exists counts as success; anything else of that name is a failure (EEXIST), since
// nothing could be created inside it. Backup mode: on the long-path form. On failure error
// (when given) receives the system error code.
bool CreateDirectory(const std::string& name, bool backup, int* error = nullptr);

// Makes sure every directory before the last separator ('/' or '\') of path exists. Walks
// back from the end to the longest existing prefix (stopping at a drive's ':' in the second
// position or at a '/' in the first position), then creates the missing directories forwards with
// CreateDirectory. A drive prefix such as "C:" is never created, nor is the last component. False
// at the first directory that cannot be created; failed (when given) then names that directory
// and error (when given) receives the system error code of its creation.
bool CreateParents(const std::string& path, bool backup, std::string* failed = nullptr,
                   int* error = nullptr);

// Standard mode: sets the permission bits mode & 0777; when that fails, raises CChgModExcept
// with name unless the mode's file-type bits are 0x1000 (link or shortcut). (POSIX files have
// no temporary attribute to remove first.) Backup mode: SetAttributes(name,
// AttributesFromMode(mode)).
void SetMode(const std::string& name, uint32_t mode, bool backup);

// Applies Windows attributes to name, in backup mode on its long-path form (on POSIX: read-only
// clears the write bits, its absence sets the owner write bit; the others have no counterpart).
// Raises CSetFileAttrExcept with name on failure.
void SetAttributes(const std::string& name, uint32_t attributes, bool backup);

// Standard mode: sets access and modification time both to date (seconds since 1970); when
// that fails, raises CChgDateExcept with name unless the mode's file-type bits are 0x1000.
// A read-only file keeps its permissions (POSIX lets the owner set the times of a read-only
// file). Backup mode: opens name as a stream (COpenExcept when it cannot be opened) and sets
// only its last-write time to the FILETIME (dateHigh, date); failure raises CChgDateExcept.
void SetFileTimes(const std::string& name, uint32_t mode, int64_t date, uint32_t dateHigh,
                  bool backup);

// SetMode and SetFileTimes through the open handle of stream instead of a name, so that they
// reach the file that was written whatever its name leads to meanwhile; name is for messages.
void SetModeOf(CFileStream& stream, const std::string& name, uint32_t mode, bool backup);
void SetFileTimesOf(CFileStream& stream, const std::string& name, uint32_t mode, int64_t date,
                    uint32_t dateHigh, bool backup);

// SetDirectoryTime and SetMode for a directory through a handle opened without following links
// (platform/DirectoryHandle.h); name is for messages. SetDirectoryModeOf raises as SetMode does.
bool SetDirectoryTimeOf(int directoryHandle, int64_t date, uint32_t dateHigh, bool backup);
void SetDirectoryModeOf(int directoryHandle, const std::string& name, uint32_t mode, bool backup);

// Sets only the last-write time of a directory. Standard variant: date in seconds since 1970
// (the same value files get). Backup variant: the FILETIME (dateHigh, date), on the long-path
// form of name. False when it cannot be set.
bool SetDirectoryTime(const std::string& name, int64_t date, uint32_t dateHigh, bool backup);

// name ends in "XXXXXX": replaces the six X by unique characters and creates the file
// exclusively with permissions 0600 (platform/UniqueFile.h). Returns the open descriptor,
// which the caller closes with CloseUniqueFile, or -1.
int CreateUniqueFile(std::string& name);
bool CloseUniqueFile(int descriptor);

} // namespace torvak
