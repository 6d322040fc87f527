/*
 * Converts a Unix time to local calendar fields with the reentrant localtime_r, and reads the wall
 * clock as whole seconds plus nanoseconds.
 */
#include "platform/FileTime.h"

#include <cerrno>
#include <ctime>
#include <limits>

namespace torvak::platform {

bool ToLocalTime(int64_t unixSeconds, LocalTimeFields& fields) {
    // Where time_t is 32 bits, a 64-bit value past its range is refused with EOVERFLOW, so the
    // cast below cannot wrap.
    if (unixSeconds < std::numeric_limits<time_t>::min() ||
        unixSeconds > std::numeric_limits<time_t>::max()) {
        errno = EOVERFLOW;
        return false;
    }
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr)
        return false;
    // struct tm counts years from 1900 and months from 0; for example, tm_year 124 and tm_mon 0
    // become year 2024 and month 1.
    fields.year = tm.tm_year + 1900;
    fields.month = tm.tm_mon + 1;
    fields.day = tm.tm_mday;
    fields.hour = tm.tm_hour;
    fields.minute = tm.tm_min;
    fields.second = tm.tm_sec;
    return true;
}

void CurrentTime(int64_t& seconds, uint32_t& nanoseconds) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    seconds = ts.tv_sec;
    nanoseconds = static_cast<uint32_t>(ts.tv_nsec);
}

} // namespace torvak::platform
