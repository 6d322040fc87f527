#include "io/DiskSpace.h"

#include "base/CExcept.h"
#include "base/COptions.h"
#include "io/PathNames.h"
#include "platform/VolumeSpace.h"

namespace torvak {

double GetDiskFreeSpace(const std::string& path) {
    const std::string query = COptions::Instance().backupArchive ? LongPathForm(path) : path;
    uint64_t bytes = 0;
    switch (platform::GetAvailableSpace(query, bytes)) {
    case platform::VolumeSpaceResult::Ok:
        return static_cast<double>(bytes);
    case platform::VolumeSpaceResult::NotImplemented:
        return -1;
    case platform::VolumeSpaceResult::Failed:
        break;
    }
    throw CExcept("TORVAK: error in CUtils::GetDiskFreeSpace() for " + path, 38, true);
}

bool SameVolume(const std::string& path1, const std::string& path2) {
    const double free1 = GetDiskFreeSpace(path1);
    if (free1 < 0)
        throw CDiskSpaceExcept(path1);
    const double free2 = GetDiskFreeSpace(path2);
    if (free2 < 0)
        throw CDiskSpaceExcept(path2);
    return free1 == free2;
}

} // namespace torvak
