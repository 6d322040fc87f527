#pragma once
// File-system services on single files.

#include <string>

namespace torvak::platform {

// Deletes the file; false on failure (errno tells why).
bool DeleteFile(const std::string& name);

} // namespace torvak::platform
