/*
 * Appends text to one log file. Open closes any earlier descriptor and opens the name for
 * appending, creating it with mode 0644 and retrying when a signal interrupts. Write loops until
 * all the text is written, and Close releases the descriptor and sets handle_ to -1.
 */
#include "platform/TraceFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace torvak::platform {

TraceFile::~TraceFile() {
    Close();
}

bool TraceFile::Open(const std::string& name) {
    Close();
    int fd;
    do {
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  0644);
    } while (fd < 0 && errno == EINTR);
    handle_ = fd;
    return fd >= 0;
}

void TraceFile::Write(std::string_view text) {
    while (handle_ >= 0 && !text.empty()) {
        const ssize_t done = write(handle_, text.data(), text.size());
        if (done < 0) {
            if (errno == EINTR)
                continue;
            // Any error but EINTR drops the rest of the text without reporting it.
            return;
        }
        text.remove_prefix(static_cast<size_t>(done));
    }
}

void TraceFile::Close() {
    if (handle_ >= 0)
        close(handle_);
    handle_ = -1;
}

} // namespace torvak::platform
