#pragma once
// Process privileges and security descriptors for the backup variant.
//
// POSIX has neither Windows privileges nor Windows security descriptors. Both services
// succeed without doing anything: an entry's extra data (a self-relative security
// descriptor) stays in archives, and merge copies it, but extraction does not apply it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace torvak {

// Requests the backup, restore and security privileges once per process; later calls return
// at once with the first result. On POSIX there is nothing to request: true, errorText
// untouched.
bool EnablePrivileges(std::string& errorText);

// True once EnablePrivileges has been called in this process.
bool PrivilegesRequested();

// Applies a self-relative security descriptor to the file or directory name. On POSIX:
// EnablePrivileges, then true without changing anything (errorText untouched).
bool ApplySecurityDescriptor(const std::string& name, const uint8_t* descriptor, size_t length,
                             std::string& errorText);

} // namespace torvak
