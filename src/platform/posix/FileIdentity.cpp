/*
 * Fills identity with the device and inode numbers that stat reports for name, following links;
 * when stat fails it returns false and leaves identity untouched.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

namespace torvak::platform {

bool GetFileIdentity(const std::string& name, FileIdentity& identity) {
    struct stat status {};
    if (stat(name.c_str(), &status) != 0)
        return false;
    identity.device = static_cast<uint64_t>(status.st_dev);
    identity.inode = static_cast<uint64_t>(status.st_ino);
    return true;
}

} // namespace torvak::platform
