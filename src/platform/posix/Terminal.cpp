#include "platform/Terminal.h"

#include <cerrno>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace torvak::platform {

// True only when standard error is a terminal.
bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

// 0 when standard error is not a terminal or the size is unknown; callers must handle a 0 column
// count.
int StandardErrorColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

void WriteStandardError(std::string_view text) {
    const char* data = text.data();
    size_t left = text.size();
    // Partial writes are continued; after any other error the rest of the text is dropped
    // silently.
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

} // namespace torvak::platform
