#include "legacy/LegacyNames.h"

#include "io/ExtractPath.h"

#include <algorithm>

namespace torvak {

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A separator or the end of the text at pos: where a component ends.
bool ComponentEndsAt(const std::string& text, size_t pos) {
    return pos == text.size() || text[pos] == '/';
}

// Runs of '/' become one, except that a leading run of two or more stays a pair.
std::string CollapseSeparators(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    if (text.size() >= 2 && text[0] == '/' && text[1] == '/') {
        out = "//";
        while (i < text.size() && text[i] == '/')
            ++i;
    }
    for (; i < text.size(); ++i) {
        if (text[i] == '/' && !out.empty() && out.back() == '/')
            continue;
        out += text[i];
    }
    return out;
}

// Each "/.." removes itself and the component before it, as long as that component is
// preceded by a separator; the first one without such a component ends the step.
void RemoveParentSteps(std::string& text) {
    size_t pos = 0;
    while ((pos = text.find("/..", pos)) != std::string::npos) {
        if (!ComponentEndsAt(text, pos + 3)) {
            ++pos; // "/..x" is an ordinary name
            continue;
        }
        if (pos == 0)
            return;
        const size_t before = text.rfind('/', pos - 1);
        if (before == std::string::npos)
            return;
        text.erase(before, pos + 3 - before);
        pos = before;
    }
}

// Every "/." component disappears.
void RemoveCurrentSteps(std::string& text) {
    size_t pos = 0;
    while ((pos = text.find("/.", pos)) != std::string::npos) {
        if (ComponentEndsAt(text, pos + 2))
            text.erase(pos, 2);
        else
            ++pos;
    }
}

} // namespace

std::string_view LegacyDrive(std::string_view name) {
    if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':')
        return name.substr(0, 2);
    return {};
}

std::string NormalizeLegacyName(std::string_view input) {
    std::string name(input);
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::string drive(LegacyDrive(name));

    std::string rest = CollapseSeparators(std::string_view(name).substr(drive.size()));
    RemoveParentSteps(rest);
    RemoveCurrentSteps(rest);
    if (rest.compare(0, 2, "./") == 0)
        rest.erase(0, 2);
    if (rest.size() > 2 && rest.back() == '/')
        rest.pop_back();
    return drive + rest;
}

std::string JoinLegacyName(std::string_view base, std::string_view name) {
    const std::string_view drive = LegacyDrive(name);
    std::string_view rest = name.substr(drive.size());
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\'))
        return NormalizeLegacyName(name);
    if (!drive.empty()) {
        const std::string_view baseDrive = LegacyDrive(base);
        if (baseDrive.empty() || LowerAscii(baseDrive[0]) != LowerAscii(drive[0]))
            return NormalizeLegacyName(name);
    }
    // An empty base stands for the current directory: the name stays relative.
    if (base.empty())
        return NormalizeLegacyName(rest);
    std::string joined(base);
    if (joined.back() != '/' && joined.back() != '\\')
        joined += '/';
    joined += rest;
    return NormalizeLegacyName(joined);
}

std::string LegacyRelativeName(std::string_view storedName) {
    return ValidateEntryPath(storedName);
}

std::string LegacyTargetPath(std::string_view base, std::string_view storedName) {
    // The relative name has no drive, no "." or ".." and no empty component, so normalising
    // the joined path can only change the base part: the result is the normal form of the
    // base followed by the relative name, the same form the user's names are joined to.
    const std::string relative = LegacyRelativeName(storedName);
    std::string normalBase = NormalizeLegacyName(base);
    if (normalBase.empty()) // the current directory: the name stays relative
        return relative.empty() ? std::string(".") : relative;
    if (relative.empty())
        return normalBase;
    std::string joined(base);
    if (joined.back() != '/' && joined.back() != '\\')
        joined += '/';
    joined += relative;
    return NormalizeLegacyName(joined);
}

bool LegacyNameSelects(std::string_view listed, std::string_view path) {
    if (path.size() < listed.size() || path.compare(0, listed.size(), listed) != 0)
        return false;
    return path.size() == listed.size() || path[listed.size()] == '/' ||
           path[listed.size()] == '\\';
}

bool LegacyPathSelected(const std::vector<std::string>& names, std::string_view path) {
    if (names.empty())
        return true;
    for (const std::string& listed : names)
        if (LegacyNameSelects(listed, path))
            return true;
    return false;
}

} // namespace torvak
