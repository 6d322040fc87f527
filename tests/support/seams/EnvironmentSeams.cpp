/*
 * Reads test-seam settings from environment variables at every call and installs them as the
 * platform seams for free space, rename faults, read faults, progress timing and unnamed-file
 * faults. Each seam returns its no-effect answer (false or 0) when its variable is unset or does
 * not match the call. Free-space rules are separated by ';' and tried in order, and unnamed-file
 * rules by ','. The unnamed-file seam keeps per-step call counters for the whole process, so its
 * "@N" and "=N" forms depend on how many calls came before.
 */
#include "support/seams/EnvironmentSeams.h"

#include "platform/TestSeams.h"
#include "platform/UnnamedFile.h"
#include "platform/VolumeSpace.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace torvak::test {

namespace {

using platform::VolumeSpaceResult;

// The path made absolute and resolved when it exists; otherwise as written (made absolute).
std::string Canonical(const std::string& path) {
    // realpath resolves only paths that exist; a missing path falls through and is made absolute
    // without resolving "." or "..".
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        std::string result(resolved);
        std::free(resolved);
        return result;
    }
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    // When the working directory cannot be read, the relative path is returned unchanged.
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return path;
    return std::string(cwd) + "/" + path;
}

bool IsBelow(const std::string& path, const std::string& root) {
    if (path == root)
        return true;
    if (root == "/")
        return !path.empty() && path[0] == '/';
    // The separator check stops prefix matches on partial names: "/a/bc" is not below "/a/b", but
    // "/a/b/c" is.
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
    // A uint64_t has at most 20 decimal digits, so longer text cannot be a valid count.
    if (value.empty() || value.size() > 20)
        return false;
    uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t next = n * 10 + static_cast<uint64_t>(c - '0');
        // Dividing back detects a wrap: without one, next / 10 equals n because the added digit is
        // below 10.
        if (next / 10 != n)
            return false;
        n = next;
    }
    bytes = n;
    result = VolumeSpaceResult::Ok;
    return true;
}

bool FreeSpaceFromEnvironment(const std::string& path, VolumeSpaceResult& result, uint64_t& bytes) {
    const char* text = std::getenv(kFreeSpaceVariable);
    if (text == nullptr)
        return false;
    std::string_view rules(text);
    std::string canonicalPath;
    while (!rules.empty()) {
        const size_t end = rules.find(';');
        const std::string_view rule = rules.substr(0, end);
        rules = end == std::string_view::npos ? std::string_view() : rules.substr(end + 1);
        // rfind splits at the last '=', so a path containing '=' still works. For the rules
        // "/data=5000;fail", a path below /data gets 5000 bytes and every other path fails with
        // EIO.
        const size_t eq = rule.rfind('=');
        if (eq == std::string_view::npos) {
            if (ApplyValue(rule, result, bytes))
                return true;
            // A rule whose value is not understood is skipped, and later rules are still tried.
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

int RenameFaultFromEnvironment(const std::string&, const std::string& to) {
    const char* text = std::getenv(kFailRenameVariable);
    if (text == nullptr)
        return 0;
    const std::string_view rule(text);
    const size_t colon = rule.find(':');
    if (colon == std::string_view::npos)
        return 0;
    const std::string name(rule.substr(colon + 1));
    // The "/" prefix makes "5:out.txt" match "/tmp/x/out.txt" but not "/tmp/x/about.txt". The
    // source path is not consulted.
    const bool matches = to == name || (to.size() > name.size() && to.ends_with("/" + name));
    return matches ? std::atoi(std::string(rule.substr(0, colon)).c_str()) : 0;
}

int ReadFaultFromEnvironment(int handle) {
    const char* text = std::getenv(kFailReadVariable);
    if (text == nullptr)
        return 0;
    const std::string_view rule(text);
    const size_t first = rule.find(':');
    const size_t second = first == std::string_view::npos ? first : rule.find(':', first + 1);
    if (second == std::string_view::npos)
        return 0;
    const std::string name(rule.substr(second + 1));
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(handle);
    // The handle's path comes from its /proc link; the size is reduced by one, and the string is
    // built from the returned length because readlink adds no terminator.
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    if (length <= 0)
        return 0;
    const std::string target(path, static_cast<size_t>(length));
    if (!(target == name || (target.size() > name.size() && target.ends_with("/" + name))))
        return 0;
    const off_t position = lseek(handle, 0, SEEK_CUR);
    const long long offset =
        std::atoll(std::string(rule.substr(first + 1, second - first - 1)).c_str());
    // The file position before the read is compared, so with "5:4096:data.bin" a read starting at
    // 4000 works even past 4096, and a read starting at 4096 fails with 5.
    if (position < 0 || position < offset)
        return 0;
    return std::atoi(std::string(rule.substr(0, first)).c_str());
}

// "DELAY,INTERVAL" in milliseconds, both decimal.
bool ProgressTimingFromEnvironment(int64_t& delayMs, int64_t& intervalMs) {
    const char* text = std::getenv(kProgressVariable);
    if (text == nullptr)
        return false;
    char* end = nullptr;
    const long long delay = std::strtoll(text, &end, 10);
    if (end == text || *end != ',')
        return false;
    const char* second = end + 1;
    const long long interval = std::strtoll(second, &end, 10);
    // "250,50" gives 250 and 50; "250", "250,0" and "250,50x" are all rejected.
    if (end == second || *end != '\0' || delay < 0 || interval <= 0)
        return false;
    delayMs = delay;
    intervalMs = interval;
    return true;
}

int UnnamedFaultFromEnvironment(platform::UnnamedFileStep step) {
    // Calls of each step so far in this process, for the "@N" and "=N" forms.
    static std::atomic<long> calls[3];
    const size_t index = static_cast<size_t>(step);
    // Calls are counted even while the variable is unset, so N counts from the start of the
    // process. A step index past the three counters counts as call 0.
    const long call = index < 3 ? ++calls[index] : 0;
    const char* text = std::getenv(kUnnamedVariable);
    if (text == nullptr)
        return 0;
    const std::string_view wanted = step == platform::UnnamedFileStep::Create         ? "create"
                                    : step == platform::UnnamedFileStep::LinkByHandle ? "handle"
                                                                                      : "path";
    std::string_view rules(text);
    while (!rules.empty()) {
        const size_t end = rules.find(',');
        const std::string_view rule = rules.substr(0, end);
        rules = end == std::string_view::npos ? std::string_view() : rules.substr(end + 1);
        const size_t colon = rule.find(':');
        // Only the first rule naming this step decides; a step that is not named is unaffected.
        // With "create:28@3", create fails from its third call on, and with "path:2=1" path fails
        // only at its first call.
        if (colon == std::string_view::npos || rule.substr(0, colon) != wanted)
            continue;
        const std::string value(rule.substr(colon + 1));
        const size_t at = value.find('@');
        if (at != std::string::npos && call < std::atol(value.c_str() + at + 1))
            return 0;
        const size_t only = value.find('=');
        if (only != std::string::npos && call != std::atol(value.c_str() + only + 1))
            return 0;
        // atoi stops at '@' or '=', so only the leading error number is returned.
        return std::atoi(value.c_str());
    }
    return 0;
}

} // namespace

void InstallEnvironmentSeams() {
    // All five seams are installed regardless of the variables; each reads its variable when it is
    // called.
    platform::TestSeams seams;
    seams.freeSpace = &FreeSpaceFromEnvironment;
    seams.renameFault = &RenameFaultFromEnvironment;
    seams.readFault = &ReadFaultFromEnvironment;
    seams.progressTiming = &ProgressTimingFromEnvironment;
    seams.unnamedFileFault = &UnnamedFaultFromEnvironment;
    platform::InstallTestSeams(seams);
}

} // namespace torvak::test
