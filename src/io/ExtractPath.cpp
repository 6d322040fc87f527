#include "io/ExtractPath.h"

#include "base/CExcept.h"
#include "base/NameUtils.h"
#include "platform/Files.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <vector>

namespace torvak {

namespace {

// The extraction directory with backslashes made slashes and a closing '/'.
std::string RootPrefix(std::string_view root) {
    std::string prefix(root);
    for (char& c : prefix) {
        if (c == '\\')
            c = '/';
    }
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    return prefix;
}

bool IsDrivePrefix(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

[[noreturn]] void RefuseComponent(const std::string& path, int error) {
    throw CCreateDirExcept(path, error);
}

} // namespace

std::string ValidateEntryPath(std::string_view name) {
    // A drive ("C:", a letter and ':' at the start) is cut, again while the rest begins with
    // one, so that the result never looks like a drive-qualified name. A ':' anywhere else is
    // an ordinary character of the name ("logs/2024-01-01T10:00:00.log").
    while (IsDrivePrefix(name))
        name.remove_prefix(2);

    // Split at both separators; empty and "." components name nothing, ".." steps back
    // within what has been kept so far and never above it.
    std::vector<std::string_view> kept;
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t end = name.find_first_of("/\\", pos);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view component = name.substr(pos, end - pos);
        if (component == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (!component.empty() && component != ".") {
            kept.push_back(component);
        }
        pos = end + 1;
    }

    std::string result;
    for (const std::string_view component : kept) {
        if (!result.empty())
            result += '/';
        result += component;
    }
    return result;
}

ExtractionTarget ResolveExtractionTarget(std::string_view name, bool validate,
                                         const char* extractDir) {
    ExtractionTarget target;
    if (!validate) {
        const std::string stored(name);
        target.path = extractDir != nullptr && !IsAbsoluteName(stored)
                          ? JoinBase(extractDir, stored)
                          : stored;
        return target;
    }
    target.validated = true;
    target.relative = ValidateEntryPath(name);
    if (extractDir != nullptr)
        target.root = extractDir;
    // An empty name stays empty: it must never turn into the extraction directory itself.
    if (!target.relative.empty())
        target.path = RootPrefix(target.root) + target.relative;
    return target;
}

void CheckExtractionPath(const ExtractionTarget& target, bool includeLast) {
    if (!target.validated || target.relative.empty())
        return;
    // The directory most recently found to be made of real directories all the way from the
    // root. Extraction never creates a link and never replaces a directory, so what was
    // checked stays checked for the rest of the run; entries of one directory then cost no
    // more than their own last component.
    static std::string verifiedDirectory;

    const std::string prefix = RootPrefix(target.root);
    const size_t lastSlash = target.relative.rfind('/');
    const std::string parent = lastSlash == std::string::npos
                                   ? std::string()
                                   : prefix + target.relative.substr(0, lastSlash);
    size_t pos = 0;
    if (!parent.empty() && parent == verifiedDirectory)
        pos = lastSlash + 1;
    for (;;) {
        size_t end = target.relative.find('/', pos);
        const bool last = end == std::string::npos;
        if (last && !includeLast)
            break;
        if (last)
            end = target.relative.size();
        const std::string path = prefix + target.relative.substr(0, end);
        platform::FileStatus status;
        if (!platform::GetLinkStatus(path, status))
            return; // missing: this one and everything below it will be created
        if (status.IsSymbolicLink())
            RefuseComponent(path, ELOOP);
        if (!last && !status.IsDirectory())
            RefuseComponent(path, ENOTDIR);
        if (last)
            break;
        pos = end + 1;
    }
    if (!parent.empty())
        verifiedDirectory = parent;
}

} // namespace torvak
