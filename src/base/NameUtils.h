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

// A name as it may be shown on a terminal: every control character (bytes 0x00-0x1F and
// 0x7F, and the two bytes of a UTF-8 encoded control character U+0080-U+009F) is written as
// "\x" and two lower-case hex digits per byte, so an escape sequence in a name ("\x1b[2J")
// is shown, never acted on. All other bytes are kept as they are. Every message, listing
// and progress line that contains a name shows it in this form; files the program writes
// (result files, manifests) keep names unchanged.
std::string PrintableName(std::string_view name);

} // namespace torvak
