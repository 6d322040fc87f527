/*
 * Builds absolute names for backup mode, wraps the system's last-error text, and formats Unix and
 * FILETIME dates for listings.
 */
#include "io/PathNames.h"

#include "base/CExcept.h"
#include "platform/FileTime.h"
#include "platform/Process.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <cstdio>

namespace torvak {

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsAbsoluteForLongPath(const std::string& name) {
    return name.empty() || name[0] == '/' || (name.size() >= 2 && name[1] == ':');
}

} // namespace

std::string LongPathForm(const std::string& name) {
    if (IsAbsoluteForLongPath(name))
        return name;
    std::string cwd;
    if (!platform::GetWorkingDirectory(cwd))
        throw CGetCwdExcept();
    // The directory plus its NUL must fit 260 bytes: a 259-character directory passes, while 260
    // raises with ERANGE.
    if (cwd.size() + 1 > kLongPathDirectoryBuffer) {
        throw CGetCwdExcept(ERANGE);
    }
    std::string result = cwd;
    // No second slash when the directory already ends in one: cwd "/" and name "x" give "/x", cwd
    // "/home/u" gives "/home/u/x".
    if (result.empty() || result.back() != '/')
        result += '/';
    return result + name;
}

std::string OsErrorText() {
    return platform::LastErrorText();
}

bool FormatUnixTime(int64_t seconds, std::string& text) {
    text.clear();
    platform::LocalTimeFields t;
    // The month check guards the index into kMonths; month 3 selects "Mar".
    if (!platform::ToLocalTime(seconds, t) || t.month < 1 || t.month > 12)
        return false;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02d %s %d %02d:%02d", t.day, kMonths[t.month - 1],
                  t.year, t.hour, t.minute);
    text = buffer;
    return true;
}

bool FormatFileTime(uint32_t low, uint32_t high, std::string& text) {
    return FormatUnixTime(platform::UnixSecondsFromFileTime(platform::FileTime{low, high}), text);
}

} // namespace torvak
