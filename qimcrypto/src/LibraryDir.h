#pragma once
// The folder that holds the library file itself (the one system-specific piece of the
// library; the POSIX version is in posix/LibraryDir.cpp).

#include <string>

namespace qimcr {

// Absolute folder of the loaded library file, without a trailing separator; empty when it
// cannot be determined.
std::string LibraryDirectory();

} // namespace qimcr
