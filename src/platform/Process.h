#pragma once
// Process-level services: working directory, standard-output redirection, wall-clock time and
// a monotonic clock.

#include <cstdint>
#include <string>

namespace torvak::platform {

// The current working directory. False (dir left empty) when it cannot be determined.
bool GetWorkingDirectory(std::string& dir);

// Changes the current working directory; false on failure (errno tells why).
bool ChangeDirectory(const std::string& dir);

// Redirects standard output to fileName, opened for reading and writing, created or emptied
// (the C library's mode "w+"); a symbolic link or anything but a regular file under that name
// is refused (OpenResultFile, FileHandle.h). Standard error is left alone. False when the file
// cannot be opened; standard output is then unchanged, and so is the last system error code
// (the failure is reported by the result alone).
bool RedirectStandardOutput(const std::string& fileName);

// Current time in whole seconds since 1970-01-01 UTC.
int64_t CurrentTimeSeconds();

// Milliseconds on a clock that only moves forward (not the calendar time, which may be set
// back), for measuring how long something takes. The starting point is arbitrary.
int64_t MonotonicMilliseconds();

// The process's file-creation mask (the permission bits that creating a file takes away), read
// without changing it. False when the system does not tell it that way.
bool GetFileCreationMask(uint32_t& mask);

// Value of an environment variable; false when it is not set.
bool GetEnvironment(const std::string& name, std::string& value);

} // namespace torvak::platform
