#pragma once

#include <string>
#include <vector>

namespace torvak::platform {

// The names of the entries of a directory ("" means the current directory), without "."
// and "..", sorted in ascending byte order so that results do not depend on the order the
// file system keeps. False when the directory cannot be read (names left empty).
bool ListDirectoryNames(const std::string& directory, std::vector<std::string>& names);

} // namespace torvak::platform
