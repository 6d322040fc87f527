#pragma once
// Directories held open by a descriptor, and the file operations made relative to one. The
// extraction writes below directories other users may write (it often runs as root): a name
// looked up again and again can be swapped for a symbolic link between two steps, a
// descriptor cannot. So the directory an extracted file goes into is reached once, component
// by component, without following links, and everything after (the exclusive create, the
// rename over the target, the clean-up) is done relative to that descriptor.
//
// Every call returns false (or an invalid handle) on failure and leaves the reason in the last
// system error.

#include "platform/FileHandle.h"
#include "platform/Files.h"

#include <string>

namespace torvak::platform {

using DirectoryHandle = int;
inline constexpr DirectoryHandle kInvalidDirectoryHandle = -1;

// Opens base (symbolic links followed: it is the caller's choice; "" is the current
// directory) and then each component of relative below it, one at a time, never following a
// symbolic link (ELOOP) and accepting only directories (ENOTDIR). "." and empty components are
// skipped; ".." is refused (EINVAL). With create, a missing component is made (permissions
// 0777 less the umask) and opened the same way. On failure, failedPath receives the path of the
// component that failed (base, '/', the components up to it) and the handle is invalid.
DirectoryHandle OpenDirectoryBeneath(const std::string& base, const std::string& relative,
                                     bool create, std::string& failedPath);

// Closes the handle (gone afterwards even when false is returned).
bool CloseDirectoryHandle(DirectoryHandle directory);

// Like CreateUniqueFile (UniqueFile.h), inside directory: leaf ends in "XXXXXX", the six X are
// replaced until a name is free, and the file is created exclusively (a link of that name is
// never followed) with permissions 0600, for reading and writing. Returns its handle, or
// kInvalidFileHandle (errno set; EINVAL for a leaf without the six X).
FileHandle CreateUniqueFileIn(DirectoryHandle directory, std::string& leaf);

// Removes the file (or link) leaf of directory.
bool DeleteFileIn(DirectoryHandle directory, const std::string& leaf);

// Describes leaf of directory without following a link.
bool GetLinkStatusIn(DirectoryHandle directory, const std::string& leaf, FileStatus& status);

// Renames from to to, both in directory. Whatever file or link has the name to is replaced in
// one step (never followed), so a failed rename leaves it as it was; a directory named to is
// not replaced (EISDIR).
bool RenameWithin(DirectoryHandle directory, const std::string& from, const std::string& to);

// Opens leaf of directory as a directory without following a link (ELOOP for a link, ENOTDIR
// for anything else).
DirectoryHandle OpenSubdirectory(DirectoryHandle directory, const std::string& leaf);

} // namespace torvak::platform
