#pragma once
// Following symbolic links by hand, for the shortcut entries of the create command: a name
// ending in ".lnk" that is a symbolic link is archived under its target.

#include <string>

namespace torvak::platform {

enum class LinkResolution {
    NotALink, // name is no symbolic link (target left empty); also when nothing is there
    Resolved, // target receives the absolute path the link finally leads to
    Dangling, // a symbolic link whose target is missing (or a loop of links)
};

// Resolves name if it is a symbolic link.
LinkResolution ResolveSymbolicLink(const std::string& name, std::string& target);

} // namespace torvak::platform
