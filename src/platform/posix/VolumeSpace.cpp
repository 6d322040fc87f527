/*
 * Reports the bytes a caller may still write on the volume holding path. An installed test seam
 * may answer first; otherwise statvfs is used, and ENOSYS maps to NotImplemented.
 */
#include "platform/VolumeSpace.h"

#include "platform/TestSeams.h"

#include <cerrno>
#include <sys/statvfs.h>

namespace torvak::platform {

VolumeSpaceResult GetAvailableSpace(const std::string& path, uint64_t& bytes) {
    bytes = 0;
    const TestSeams& seams = InstalledTestSeams();
    VolumeSpaceResult result;
    if (seams.freeSpace != nullptr && seams.freeSpace(path, result, bytes))
        return result;
    struct statvfs vfs;
    if (statvfs(path.c_str(), &vfs) != 0)
        return errno == ENOSYS ? VolumeSpaceResult::NotImplemented : VolumeSpaceResult::Failed;
    // Available blocks times fragment size: 1000 blocks of 4096 bytes give 4096000.
    bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
    return VolumeSpaceResult::Ok;
}

} // namespace torvak::platform
