#pragma once
// Small string helpers on names shared by the option parser, the list files and the
// commands that walk directories. Names are byte strings; no locale is involved.

#include <string>
#include <string_view>

namespace torvak {

// Every backslash becomes a slash.
void NormalizeSlashes(std::string& name);

// True when the last path component (after the last "/", or the whole name) contains "*"
// or "?".
bool HasWildcard(std::string_view name);

// Wildcard match of the whole text: "?" matches any one character, "*" any run of
// characters (also none); every other pattern character must equal the text character.
bool MatchWildcard(std::string_view text, std::string_view pattern);

// True for the white-space characters of list files: blank, tab, line feed, vertical tab,
// form feed, carriage return.
bool IsListWhiteSpace(char c);

// Removes leading and trailing list white space.
std::string Trim(std::string_view text);

// ASCII letters made upper case; other bytes unchanged.
std::string ToUpperAscii(std::string_view text);

// True when name is absolute in the archiver's sense: the empty name, a name beginning with
// "/", or one whose second character is ':' (a drive letter).
bool IsAbsoluteName(const std::string& name);

// The make-absolute join of -P, -R and the free-space check: base with backslashes turned
// into '/', a '/' unless base already ends in one, then name with everything up to and
// including its first ':' removed.
std::string JoinBase(const std::string& base, const std::string& name);

} // namespace torvak
