#include "platform/Process.h"

#include "platform/FileHandle.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace torvak::platform {

bool GetWorkingDirectory(std::string& dir) {
    dir.clear();
    std::vector<char> buffer(4096);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            dir = buffer.data();
            return true;
        }
        if (errno != ERANGE || buffer.size() >= (1u << 20))
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

bool ChangeDirectory(const std::string& dir) {
    return chdir(dir.c_str()) == 0;
}

bool RedirectStandardOutput(const std::string& fileName) {
    // Opened first and put in place with dup2, so that a file that cannot be opened leaves
    // standard output working (reopening with freopen would close it on failure).
    // A link or a device planted under the name is refused, never followed or emptied.
    // A failure is reported by the result alone: the caller reports it and goes on, so its
    // error code must not reach a later message.
    const int previousError = errno;
    const int fd = OpenResultFile(fileName, true);
    if (fd < 0) {
        errno = previousError;
        return false;
    }
    std::fflush(stdout);
    const bool moved = dup2(fd, fileno(stdout)) >= 0;
    close(fd);
    if (!moved)
        errno = previousError;
    return moved;
}

int64_t CurrentTimeSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

int64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool GetEnvironment(const std::string& name, std::string& value) {
    const char* text = std::getenv(name.c_str());
    if (text == nullptr) {
        value.clear();
        return false;
    }
    value = text;
    return true;
}

bool GetFileCreationMask(uint32_t& mask) {
    // umask() can only be read by setting it, which would change it for every thread for a
    // moment; the kernel shows it in the process status instead (Linux 4.7 and later).
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
        return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = value & 0777;
            found = true;
        }
    }
    std::fclose(status);
    return found;
}

} // namespace torvak::platform
