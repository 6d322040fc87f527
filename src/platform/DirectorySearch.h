#pragma once
// The listing record of a directory search: what the search reports for one directory entry.
// The search itself (pattern matching over the names of ListDirectoryNames, DirectoryNames.h)
// is in the entries layer; this is the platform half that describes one file.

#include "platform/FileTime.h"

#include <cstdint>
#include <string>

namespace torvak::platform {

struct ListingRecord {
    uint32_t attributes = 0; // Windows attribute bits (Files.h)
    FileTime creationTime;   // POSIX keeps no creation time: the last-write time
    FileTime lastAccessTime;
    FileTime lastWriteTime;
    uint32_t sizeHigh = 0;
    uint32_t sizeLow = 0;
    std::string fileName; // the name without its directory

    uint64_t Size() const { return (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow; }
};

// Describes the object at path under the name fileName, from stat (symbolic links followed):
// directory attribute, read-only when the owner write bit is clear, normal when neither,
// times as FILETIME, size halves. A symbolic link whose target is missing is described by
// the link itself with the reparse-point attribute, so that searches still report it (and the
// caller finds it unreadable). False when nothing of that name exists.
bool GetListingRecord(const std::string& path, const std::string& fileName, ListingRecord& record);

} // namespace torvak::platform
