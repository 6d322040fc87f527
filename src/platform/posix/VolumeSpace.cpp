#include "platform/VolumeSpace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <sys/statvfs.h>
#include <unistd.h>

namespace torvak::platform {

namespace {

// The path made absolute and resolved when it exists; otherwise as written (made absolute).
std::string Canonical(const std::string& path) {
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        std::string result(resolved);
        std::free(resolved);
        return result;
    }
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return path;
    return std::string(cwd) + "/" + path;
}

bool IsBelow(const std::string& path, const std::string& root) {
    if (path == root)
        return true;
    if (root == "/")
        return !path.empty() && path[0] == '/';
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

// Applies the value of one rule. False when the value is not understood.
bool ApplyValue(std::string_view value, VolumeSpaceResult& result, uint64_t& bytes) {
    if (value == "unsupported") {
        result = VolumeSpaceResult::NotImplemented;
        return true;
    }
    if (value == "fail") {
        errno = EIO;
        result = VolumeSpaceResult::Failed;
        return true;
    }
    if (value.empty() || value.size() > 20)
        return false;
    uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
        uint64_t next = n * 10 + static_cast<uint64_t>(c - '0');
        if (next / 10 != n)
            return false;
        n = next;
    }
    bytes = n;
    result = VolumeSpaceResult::Ok;
    return true;
}

// The answer of the test override, when one applies to path.
bool FromOverride(const std::string& path, VolumeSpaceResult& result, uint64_t& bytes) {
    const char* text = std::getenv(kFreeSpaceOverrideVariable);
    if (text == nullptr)
        return false;
    std::string_view rules(text);
    std::string canonicalPath;
    while (!rules.empty()) {
        size_t end = rules.find(';');
        std::string_view rule = rules.substr(0, end);
        rules = end == std::string_view::npos ? std::string_view() : rules.substr(end + 1);
        size_t eq = rule.rfind('=');
        if (eq == std::string_view::npos) {
            if (ApplyValue(rule, result, bytes))
                return true;
            continue;
        }
        if (canonicalPath.empty())
            canonicalPath = Canonical(path);
        if (IsBelow(canonicalPath, Canonical(std::string(rule.substr(0, eq)))) &&
            ApplyValue(rule.substr(eq + 1), result, bytes))
            return true;
    }
    return false;
}

} // namespace

VolumeSpaceResult GetAvailableSpace(const std::string& path, uint64_t& bytes) {
    bytes = 0;
    VolumeSpaceResult result;
    if (FromOverride(path, result, bytes))
        return result;
    struct statvfs vfs;
    if (statvfs(path.c_str(), &vfs) != 0)
        return errno == ENOSYS ? VolumeSpaceResult::NotImplemented : VolumeSpaceResult::Failed;
    bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
    return VolumeSpaceResult::Ok;
}

} // namespace torvak::platform
