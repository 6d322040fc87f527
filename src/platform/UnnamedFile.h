#pragma once
// Files made without a name inside a directory and named only once they are complete. Until
// it is named, such a file is in no directory: nobody can open it, plant a link in its place
// or see it half written, and it vanishes by itself when its last handle is closed, however
// the process ends (a signal that kills it included). So it needs no clean-up registration
// (SignalCleanup.h) and no signal blocking.
//
// Not every system or file system can make one, and not every process can give it a name:
// naming it through its handle needs the privilege to look files up by handle, and the other
// way goes through the process's descriptor table in /proc. Callers find out which way works
// with LinkUnnamedFileUnique and fall back to a named temporary file (DirectoryHandle.h)
// where none does.
//
// Every call returns false (or an invalid handle) on failure and leaves the reason in the last
// system error.

#include "platform/DirectoryHandle.h"
#include "platform/FileHandle.h"

#include <cstdint>
#include <string>

namespace torvak::platform {

// How an unnamed file is given its name.
enum class UnnamedLinkMethod {
    Unknown,       // not tried yet
    ByHandle,      // through the file's handle
    ByProcessPath, // through /proc/self/fd/N, which leads to the open file itself
    Unavailable,   // neither works for this process
};

// The steps of this service a test seam can make fail (TestSeams.h).
enum class UnnamedFileStep { Create, LinkByHandle, LinkByProcessPath };

// Creates an unnamed regular file in directory, for reading and writing, with permissions
// (0777 at most; less the umask). Since nobody can open it before it has a name, it may have
// its final permissions from the start. Returns its handle, or kInvalidFileHandle.
FileHandle CreateUnnamedFileIn(DirectoryHandle directory, uint32_t permissions = 0600);

// True when error, set by a failed CreateUnnamedFileIn, means that the file system (or the
// system) makes no unnamed files at all, rather than that this one could not be made (no
// space, no permission, too many open files).
bool IsUnnamedFileUnsupported(int error);

// Names file leaf in directory with method (ByHandle or ByProcessPath). Whatever has the name
// already (a file, a directory, a symbolic link, which is never followed) stays as it is: false
// with EEXIST.
bool LinkUnnamedFile(FileHandle file, DirectoryHandle directory, const std::string& leaf,
                     UnnamedLinkMethod method);

// Names file with a unique name in directory: leaf ends in "XXXXXX", and the six X are replaced
// as CreateUniqueFileIn replaces them until a name is free. With method Unknown, naming through
// the handle is tried first and through /proc next, and method is set to the way that worked,
// or to Unavailable when neither did; with Unavailable, false at once (EOPNOTSUPP).
bool LinkUnnamedFileUnique(FileHandle file, DirectoryHandle directory, std::string& leaf,
                           UnnamedLinkMethod& method);

// A second handle of the same open file (its own to close), or kInvalidFileHandle.
FileHandle DuplicateFileHandle(FileHandle file);

} // namespace torvak::platform
