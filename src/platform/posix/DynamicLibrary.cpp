/*
 * Wraps a dlopen handle in a movable object that owns it: moving hands the handle over and leaves
 * the source closed, and the destructor closes it. Open replaces any library already held and
 * keeps a readable reason when loading fails. Symbol looks names up only while a library is open.
 * ExecutableDirectory finds the running program's directory through /proc/self/exe.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace torvak::platform {

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() {
    Close();
}

// Any library held before is closed, even when the new one then fails to load. RTLD_NOW resolves
// every symbol at load time, so a missing one fails here instead of at first use.
bool DynamicLibrary::Open(const std::string& path) {
    Close();
    error_.clear();
    if (path.empty()) {
        error_ = "no library name given";
        return false;
    }
    // RTLD_LOCAL: the library's own dependencies do not leak into the program's namespace.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : "the library cannot be loaded";
        return false;
    }
    return true;
}

void DynamicLibrary::Close() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* DynamicLibrary::Symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) {
        return nullptr;
    }
    return dlsym(handle_, name);
}

// Example: /usr/bin/tool gives /usr/bin, and /tool gives /.
std::string ExecutableDirectory() {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // Returns empty when the link cannot be read or fills the whole buffer, because readlink does
    // not report whether it truncated.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size() - 1) {
        return std::string();
    }
    std::string path(buffer.data(), static_cast<size_t>(length));
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace torvak::platform
