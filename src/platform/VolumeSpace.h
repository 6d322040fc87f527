#pragma once
// Free space on the volume that holds a path.
//
// Test seam: when the environment variable TORVAK_TEST_FREE_SPACE is set, its value decides
// the answer instead of the file system, so that tests can simulate full or unknown volumes.
// The value is a list of rules separated by ';', tried in order; the first that applies wins:
//   BYTES          applies to every path
//   PATH=BYTES     applies to PATH and to every path below it (both made absolute and
//                  resolved with realpath where they exist; otherwise compared as written)
// where BYTES is a decimal byte count, "unsupported" (the system cannot tell: NotImplemented)
// or "fail" (the query fails with EIO). A path no rule applies to is asked of the system.
// Nothing else reads this variable.

#include <cstdint>
#include <string>

namespace torvak::platform {

inline constexpr const char* kFreeSpaceOverrideVariable = "TORVAK_TEST_FREE_SPACE";

enum class VolumeSpaceResult {
    Ok,
    NotImplemented, // the system cannot report free space for this path
    Failed,         // the query failed; errno tells why
};

// Bytes available to the caller (not to the superuser) on the volume that holds path.
VolumeSpaceResult GetAvailableSpace(const std::string& path, uint64_t& bytes);

} // namespace torvak::platform
