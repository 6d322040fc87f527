#pragma once
// Where an entry read from an archive is placed on disk.
//
// Path validation turns a stored entry name into a relative path that stays inside the
// extraction directory whatever the archive says: a drive (a letter and ':' at the start) and
// leading slashes are cut (a ':' anywhere else stays part of the name),
// "." and empty components are dropped, and ".." removes the component before it (a ".."
// with nothing before it is dropped). Backslashes count as separators as well, so a name
// written on a system that uses them cannot smuggle a ".." past the check. The result never
// starts with "/", never holds a "." or ".." component, and may be empty (a name such as
// "a/.." or ".." names the extraction directory itself; such an entry has no place of its
// own and is not extracted).
//
// Examples: "/etc/passwd" -> "etc/passwd", "C:/x/y" -> "x/y", "../../a" -> "a",
// "a/../../b" -> "b", "a/./b" -> "a/b", "a//b/" -> "a/b", "a\..\..\b" -> "b",
// "a/.." -> "", ".." -> "", "jan/backup:1.txt" -> "jan/backup:1.txt", "x:a:b" -> "b".
//
// A validated path is also walked before anything is created or written below the
// extraction directory: a component that is a symbolic link (one planted in the target tree,
// since extraction itself never creates links) is not followed, so that no entry lands
// outside the tree through it.

#include <string>
#include <string_view>

namespace torvak {

// The validated, relative form of an entry name (see above).
std::string ValidateEntryPath(std::string_view name);

// Where an entry goes.
struct ExtractionTarget {
    // The file name to create: the validated name below the -R directory, or the name as
    // given when validation is off. Empty when validation left nothing.
    std::string path;
    // With validation: the extraction directory as given ("" for the current directory) and
    // the validated relative name, path = root + '/' + relative. Without: both empty.
    std::string root;
    std::string relative;
    bool validated = false;
};

// Computes the target of an entry name.
//   validate:   apply ValidateEntryPath (extraction without -xnopvalid). The validated name
//               is relative by construction and is always placed below the -R directory.
//   extractDir: the -R directory or null. Without validation the name is joined to it only
//               when it is relative by the archiver's rule (JoinBase, IsAbsoluteName).
ExtractionTarget ResolveExtractionTarget(std::string_view name, bool validate,
                                         const char* extractDir);

// For a validated target: checks every existing component of the relative name below the
// root (the last one too when includeLast) and raises CCreateDirExcept for the first that is
// a symbolic link (error text of ELOOP) or, before the last component, not a directory
// (ENOTDIR). Components from the first missing one on are not looked at: they will be
// created. Does nothing for a target that was not validated.
void CheckExtractionPath(const ExtractionTarget& target, bool includeLast);

} // namespace torvak
