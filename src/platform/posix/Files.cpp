#include "platform/Files.h"

#include <unistd.h>

namespace torvak::platform {

bool DeleteFile(const std::string& name) {
    return unlink(name.c_str()) == 0;
}

} // namespace torvak::platform
