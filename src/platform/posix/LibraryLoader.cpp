/*
 * Loads shared libraries with dlopen using RTLD_NOW and RTLD_LOCAL, looks up symbols, and unloads
 * them. A bare name is first tried beside the running executable and then through the loader's
 * normal search.
 */
#include "platform/LibraryLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace torvak::platform {

namespace {

// The folder of the running executable, with a trailing slash; "" when unknown.
std::string ExecutableFolder() {
    std::vector<char> path(4096);
    // readlink does not add a terminating zero, hence the length-limited string built from size.
    const ssize_t size = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (size <= 0)
        return {};
    std::string text(path.data(), static_cast<size_t>(size));
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

} // namespace

void* LoadSharedLibrary(const std::string& name, std::string& error) {
    error.clear();
    // A name holding a slash is a path and goes straight to dlopen.
    if (name.find('/') == std::string::npos) {
        const std::string folder = ExecutableFolder();
        if (!folder.empty()) {
            const std::string beside = folder + name;
            // If the copy beside the executable is missing or fails to load, the loader search
            // below still gets a chance, and error describes only that second attempt.
            if (access(beside.c_str(), F_OK) == 0) {
                if (void* library = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL))
                    return library;
            }
        }
    }
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = dlerror();
        error = text != nullptr ? text : "unknown loader error";
    }
    return library;
}

void* FindLibrarySymbol(void* library, const char* symbol) {
    return library != nullptr ? dlsym(library, symbol) : nullptr;
}

void UnloadSharedLibrary(void* library) {
    if (library != nullptr)
        dlclose(library);
}

} // namespace torvak::platform
