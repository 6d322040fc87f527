#pragma once
// Names in the legacy reader: the normal form of stored names, option values and names given
// by the user; the target path of an entry; and the prefix rule that selects entries.
//
// Normal form (NormalizeLegacyName): backslashes become '/'; after an optional drive ("C:"),
// runs of separators collapse to one, except that a leading pair stays a pair; a "/.."
// component removes itself and the component before it when that component is itself
// preceded by a separator (the first "/.." without such a component ends this step and leaves
// the rest alone); "/." components are removed; a leading "./" is removed; a trailing
// separator is removed when the name after the drive is longer than two characters.
//
// The normal form alone does not keep a stored name inside the extraction directory: "/etc/x"
// is absolute, and "../../x" joined to the base keeps a ".." that climbs above it. Target
// paths of stored names are therefore built from the validated name of the current archives
// (ValidateEntryPath: relative, no "." or ".." components) and are always the base directory
// itself or a path below it.

#include <string>
#include <string_view>
#include <vector>

namespace torvak {

// The normal form of a name (see above).
std::string NormalizeLegacyName(std::string_view name);

// The drive of a name ("C:"), or empty when the name does not start with a letter and ':'.
std::string_view LegacyDrive(std::string_view name);

// Joins name to base and normalises the result. A name that starts with a separator after
// its optional drive is not joined (it is only normalised); neither is a name whose drive
// differs from the base's drive. A name with the base's drive loses its drive and is joined.
// No second '/' is inserted when the base ends in one.
std::string JoinLegacyName(std::string_view base, std::string_view name);

// The validated relative form of a stored name (ValidateEntryPath): no drive, no leading '/',
// no "." or ".." component; empty when nothing remains (the entry has no place of its own).
std::string LegacyRelativeName(std::string_view storedName);

// The target path of a stored entry name below base: the normal form of base, '/', and the
// relative name (the base alone when the relative name is empty; the relative name alone when
// the base's normal form is empty, the current directory; "." when both are).
std::string LegacyTargetPath(std::string_view base, std::string_view storedName);

// True when listed is a prefix of path that ends at the end of path or at '/' or '\'.
bool LegacyNameSelects(std::string_view listed, std::string_view path);

// True when names is empty or one of its names selects path (LegacyNameSelects).
bool LegacyPathSelected(const std::vector<std::string>& names, std::string_view path);

} // namespace torvak
