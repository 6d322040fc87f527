#pragma once
// File times: the Windows FILETIME (a 64-bit count of 100-nanosecond units since 1601-01-01
// UTC, kept as two 32-bit halves in listing records and backup-variant entry headers), its
// conversion to and from seconds since 1970, and the conversion of a time to local calendar
// fields.

#include <cstdint>

namespace torvak::platform {

struct FileTime {
    uint32_t low = 0;
    uint32_t high = 0;

    uint64_t Ticks() const { return (static_cast<uint64_t>(high) << 32) | low; }
    static FileTime FromTicks(uint64_t ticks) {
        return {static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
    }
};

// Seconds from 1601-01-01 to 1970-01-01.
inline constexpr int64_t kFileTimeEpochOffsetSeconds = 11644473600;
inline constexpr uint64_t kFileTimeTicksPerSecond = 10000000;

// A time in seconds and nanoseconds since 1970 (nanoseconds below 10^9) as a FILETIME.
// Times before 1601 give 0.
inline FileTime FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds = 0) {
    if (seconds < -kFileTimeEpochOffsetSeconds)
        return {};
    uint64_t ticks =
        static_cast<uint64_t>(seconds + kFileTimeEpochOffsetSeconds) * kFileTimeTicksPerSecond +
        nanoseconds / 100;
    return FileTime::FromTicks(ticks);
}

// Whole seconds since 1970 of a FILETIME (rounded down; earlier than 1970 is negative).
inline int64_t UnixSecondsFromFileTime(FileTime time) {
    return static_cast<int64_t>(time.Ticks() / kFileTimeTicksPerSecond) -
           kFileTimeEpochOffsetSeconds;
}

// The sub-second part of a FILETIME in nanoseconds.
inline uint32_t NanosecondsFromFileTime(FileTime time) {
    return static_cast<uint32_t>(time.Ticks() % kFileTimeTicksPerSecond) * 100;
}

// Calendar fields of a time in the local time zone.
struct LocalTimeFields {
    int year = 0;
    int month = 0; // 1-12
    int day = 0;   // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Converts seconds since 1970 to local time; false when the system cannot represent it.
bool ToLocalTime(int64_t unixSeconds, LocalTimeFields& fields);

// The current time as seconds and nanoseconds since 1970.
void CurrentTime(int64_t& seconds, uint32_t& nanoseconds);

} // namespace torvak::platform
