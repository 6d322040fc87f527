/*
 * Finds the directory of the shared object that contains this code, by calling dladdr on its own
 * function; returns an empty string on failure.
 */
#include "LibraryDir.h"

#include <dlfcn.h>

namespace qimcr {

std::string LibraryDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryDirectory), &info) == 0 ||
        info.dli_fname == nullptr) {
        return std::string();
    }
    std::string path = info.dli_fname;
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return std::string(".");
    }
    // For example, /usr/lib/a.so gives /usr/lib, /a.so gives /, and a.so gives a single dot.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace qimcr
