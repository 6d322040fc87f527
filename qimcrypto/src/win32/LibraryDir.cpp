/*
 * Returns the directory of the module that contains this function, found from the function's
 * address, or an empty string if Windows cannot tell; the path buffer grows until the name fits.
 */
#include "LibraryDir.h"

#include <windows.h>

#include <string>

namespace qimcr {

std::string LibraryDirectory() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&LibraryDirectory), &module)) {
        return std::string();
    }
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return std::string();
        }
        // A result equal to the buffer size means the name was truncated, so the buffer doubles:
        // 260, then 520, then 1040.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace qimcr
