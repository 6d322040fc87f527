#pragma once
// Free space on the volume that holds a path.
//
// Tests can put their own answer in place of the system's (TestSeams.h); the shipped
// program asks the system only.

#include <cstdint>
#include <string>

namespace torvak::platform {

enum class VolumeSpaceResult {
    Ok,
    NotImplemented, // the system cannot report free space for this path
    Failed,         // the query failed; errno tells why
};

// Bytes available to the caller (not to the superuser) on the volume that holds path.
VolumeSpaceResult GetAvailableSpace(const std::string& path, uint64_t& bytes);

} // namespace torvak::platform
