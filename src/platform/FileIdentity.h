#pragma once
// The identity of a file: the device it lives on and its number there. Two names with the same
// identity are the same file, whatever path, link or hard link leads to them. The create
// command uses it to keep the archive being written out of itself and to notice a directory
// that a walk reaches again through a link.

#include <cstdint>
#include <string>

namespace torvak::platform {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the object name leads to (symbolic links followed). False when it cannot be
// queried (errno tells why).
bool GetFileIdentity(const std::string& name, FileIdentity& identity);

} // namespace torvak::platform
