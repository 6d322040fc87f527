#pragma once
// Writing a small file that must be new: developer dumps written into the working directory,
// which may be one that others can write.

#include <cstddef>
#include <string>

namespace torvak::platform {

// Creates name exclusively (never over an existing file, never through a symbolic link
// planted under its name) with permissions 0644 reduced by the umask, and writes size bytes.
// False when the file cannot be created or written (a partly written file is removed).
bool WriteNewFile(const std::string& name, const void* data, size_t size);

} // namespace torvak::platform
