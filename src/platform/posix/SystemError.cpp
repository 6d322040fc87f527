#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace torvak::platform {

int LastErrorCode() {
    return errno;
}

void SetLastErrorCode(int code) {
    errno = code;
}

std::string LastErrorText() {
    return ErrorText(errno);
}

std::string ErrorText(int code) {
    if (code == 0)
        return {};
    char buffer[256];
    // GNU strerror_r returns the message, which may or may not live in buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}

} // namespace torvak::platform
