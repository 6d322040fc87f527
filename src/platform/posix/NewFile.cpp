/*
 * Creates a file that must not exist yet, with mode 0644 minus the umask, and writes all the data
 * to it.
 */
#include "platform/NewFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace torvak::platform {

bool WriteNewFile(const std::string& name, const void* data, size_t size) {
    int descriptor;
    do {
        // O_EXCL fails if the name exists, and O_NOFOLLOW refuses a final link, so no existing
        // file is ever overwritten.
        descriptor = open(name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return false;
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = write(descriptor, next, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            close(descriptor);
            // A failed write removes the partial file; a close error is still reported as failure.
            unlink(name.c_str());
            return false;
        }
        next += done;
        size -= static_cast<size_t>(done);
    }
    return close(descriptor) == 0;
}

} // namespace torvak::platform
