/*
 * Maps the platform's three answers about available bytes to a count, to -1 or to a CExcept;
 * SameVolume compares two such counts.
 */
#include "io/DiskSpace.h"
#include "base/ExitCodes.h"

#include "base/CExcept.h"
#include "io/PathNames.h"
#include "platform/VolumeSpace.h"

namespace torvak {

double GetDiskFreeSpace(const std::string& path, bool backup) {
    const std::string query = backup ? LongPathForm(path) : path;
    uint64_t bytes = 0;
    switch (platform::GetAvailableSpace(query, bytes)) {
    case platform::VolumeSpaceResult::Ok:
        return static_cast<double>(bytes);
    case platform::VolumeSpaceResult::NotImplemented:
        return -1;
    case platform::VolumeSpaceResult::Failed:
        break;
    }
    throw CExcept("TORVAK: error in CUtils::GetDiskFreeSpace() for " + path, kExitDiskSpaceQuery,
                  true);
}

bool SameVolume(const std::string& path1, const std::string& path2, bool backup) {
    const double free1 = GetDiskFreeSpace(path1, backup);
    if (free1 < 0)
        throw CDiskSpaceExcept(path1);
    const double free2 = GetDiskFreeSpace(path2, backup);
    if (free2 < 0)
        throw CDiskSpaceExcept(path2);
    // The two queries run one after the other, so a write between them can make one volume look
    // like two.
    return free1 == free2;
}

} // namespace torvak
