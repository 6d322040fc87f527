/*
 * Lists the names in one directory, sorted bytewise and without "." and ".."; an empty directory
 * name means the working directory.
 */
#include "platform/DirectoryNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace torvak::platform {

bool ListDirectoryNames(const std::string& directory, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr)
        return false;
    // readdir returns null both at the end and on error, so errno is cleared before each call to
    // tell the two apart.
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    const int readError = errno;
    closedir(dir);
    // On a read error the partial list is dropped.
    if (readError != 0) {
        names.clear();
        errno = readError;
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

} // namespace torvak::platform
