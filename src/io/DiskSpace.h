#pragma once
// Free disk space for the free-space check of the list command.

#include <string>

namespace torvak {

// Bytes available to the caller on the volume that holds path (in backup mode: its long-path
// form), as a double. -1 when the platform cannot tell. Any other failure raises CExcept
// "TORVAK: error in CUtils::GetDiskFreeSpace() for " + path with error number 38 and the
// system text. Tests can choose the answer with the environment variable described in
// platform/VolumeSpace.h.
double GetDiskFreeSpace(const std::string& path, bool backup);

// True when both paths report the same free space, which is how volumes are told apart (two
// volumes that happen to have equal free space count as one). A negative free space for
// either path raises CDiskSpaceExcept with that path; GetDiskFreeSpace's own failure raises
// as there.
bool SameVolume(const std::string& path1, const std::string& path2, bool backup);

} // namespace torvak
