/*
 * Builds a directory-listing record for one path from its file status. Type and write permission
 * become attribute flags, the Unix times become file times, and the 64-bit size is split into two
 * halves.
 */
#include "platform/DirectorySearch.h"

#include "platform/Files.h"

#include <sys/stat.h>

namespace torvak::platform {

bool GetListingRecord(const std::string& path, const std::string& fileName, ListingRecord& record) {
    FileStatus status;
    bool dangling = false;
    // A path whose target cannot be described is still listed if it is a symbolic link itself, and
    // is then flagged as a reparse point; any other failure returns false.
    if (!GetFileStatus(path, status)) {
        if (!GetLinkStatus(path, status) || !status.IsSymbolicLink())
            return false;
        dangling = true;
    }
    record = ListingRecord();
    if (dangling)
        record.attributes |= kAttributeReparsePoint;
    if (status.IsDirectory())
        record.attributes |= kAttributeDirectory;
    if ((status.mode & S_IWUSR) == 0)
        record.attributes |= kAttributeReadOnly;
    // Normal is set only when no other flag applies.
    if (record.attributes == 0)
        record.attributes = kAttributeNormal;
    record.lastWriteTime = FileTimeFromUnix(status.modifiedSeconds, status.modifiedNanoseconds);
    record.lastAccessTime = FileTimeFromUnix(status.accessedSeconds, status.accessedNanoseconds);
    record.creationTime = record.lastWriteTime;
    // Example: a size of 5 GiB, 0x140000000, gives sizeLow 0x40000000 and sizeHigh 1.
    record.sizeLow = static_cast<uint32_t>(status.size);
    record.sizeHigh = static_cast<uint32_t>(status.size >> 32);
    record.fileName = fileName;
    return true;
}

} // namespace torvak::platform
