#pragma once
// Conversion between the local code page (the encoding of names on the command line and in
// the file system) and UTF-8 (the encoding of names inside archives and manifests).
//
// POSIX: the local code page is the codeset of the LC_CTYPE locale. When that codeset is
// UTF-8, or ASCII (the "C"/"POSIX" locale, where names are raw bytes in practice), names pass
// through unchanged but must be valid UTF-8; any other codeset is converted.

#include <string>
#include <string_view>

namespace torvak::platform {

constexpr int kDefaultCodePage = -1;

// Initialises the conversion service. kDefaultCodePage selects the codeset of the user's
// locale (LC_CTYPE); any other value names a code page by number: 65001 UTF-8, 20127 ASCII,
// 28591 to 28599 ISO-8859-1 to -9, others "CP<number>" (1252, 850, ...). Called at start-up
// before any conversion; without it names pass through as UTF-8. Returns false when the
// code page is not supported (names then pass through as UTF-8). The last system error code
// is left as it was.
bool InitCodePage(int codePage = kDefaultCodePage);

// Name of the local codeset in use ("UTF-8", "ANSI_X3.4-1968", "ISO-8859-1", ...).
std::string LocalCodeSet();

// Converts a name from the local code page to UTF-8. Returns false, leaving utf8 empty, when
// the name cannot be converted (invalid bytes for the code page, or invalid UTF-8 in the
// pass-through case).
bool LocalToUtf8(std::string_view local, std::string& utf8);

// Converts a UTF-8 name to the local code page. Returns false, leaving local empty, when the
// text is not valid UTF-8 or has a character the code page lacks.
bool Utf8ToLocal(std::string_view utf8, std::string& local);

// True when text is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view text);

} // namespace torvak::platform
