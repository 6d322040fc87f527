#pragma once
// Name and text services: the long-path form of names used in backup mode, the system's
// text for the last error, and dates formatted for listings.

#include <cstdint>
#include <string>

namespace torvak {

// Size of the working buffer for the current directory in LongPathForm (NUL included).
inline constexpr size_t kLongPathDirectoryBuffer = 260;

// The long-path form of a name, used for the platform calls of backup mode. A relative name
// gets the current directory and a separator in front; on POSIX the separator is '/' and
// slashes stay as they are. A name counts as absolute when it is empty, begins with '/' (an
// absolute POSIX path), or has ':' as its second character (a drive letter). Raises
// CGetCwdExcept when the current directory cannot be read or does not fit the 260-byte
// working buffer.
std::string LongPathForm(const std::string& name);

// The system's message for the last error code, or "" when that code is 0.
std::string OsErrorText();

// A date as listings show it, in local time: two-digit day, the English three-letter month
// whatever the locale, the year, two-digit hour ':' two-digit minute ("05 Mar 2024 14:07").
// False (text empty) when the time cannot be converted to local time.
bool FormatUnixTime(int64_t seconds, std::string& text);

// The same for a FILETIME given as its two halves.
bool FormatFileTime(uint32_t low, uint32_t high, std::string& text);

} // namespace torvak
