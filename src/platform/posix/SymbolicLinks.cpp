/*
 * Reports whether name is a symbolic link. For a link, target receives the canonical absolute path
 * of the whole link chain, or the result is Dangling when realpath fails. A name that lstat cannot
 * read counts as NotALink.
 */
#include "platform/SymbolicLinks.h"

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace torvak::platform {

LinkResolution ResolveSymbolicLink(const std::string& name, std::string& target) {
    target.clear();
    struct stat status {};
    if (lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return LinkResolution::NotALink;
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(name.c_str(), nullptr),
                                                         &std::free);
    if (!resolved)
        return LinkResolution::Dangling;
    target = resolved.get();
    return LinkResolution::Resolved;
}

} // namespace torvak::platform
