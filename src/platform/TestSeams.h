#pragma once
// Injection points for tests: a fault forced on a call that is hard to make fail for real, or
// an answer put in place of the system's. The shipped program never installs any, and nothing
// in it reads the environment for them; only test programs (tests/tools/torvak_seams, unit
// tests) install them, so no environment and no input can change the installed program's
// behaviour through them.

#include <cstdint>
#include <string>

namespace torvak::platform {

enum class VolumeSpaceResult;
enum class UnnamedFileStep;

struct TestSeams {
    // Asked before the final rename of an extracted file (from: the temporary name, to: the
    // target, both as the caller spells them). A non-zero result is the error number the
    // rename fails with; 0 lets it proceed.
    int (*renameFault)(const std::string& from, const std::string& to) = nullptr;
    // Asked before a free-space query. True when it has answered (result and bytes set, errno
    // set for Failed); false lets the system answer.
    bool (*freeSpace)(const std::string& path, VolumeSpaceResult& result,
                      uint64_t& bytes) = nullptr;
    // Asked before every read system call on a file handle (the handle's number). A non-zero
    // result is the error number the read fails with; 0 lets it proceed.
    int (*readFault)(int handle) = nullptr;
    // Asked once when a progress line is set up. True when it has answered: delayMs is how
    // long a run goes before the line appears, intervalMs the time between its updates.
    bool (*progressTiming)(int64_t& delayMs, int64_t& intervalMs) = nullptr;
    // Asked before each step of making and naming an unnamed file (UnnamedFile.h). A non-zero
    // result is the error number the step fails with; 0 lets it proceed.
    int (*unnamedFileFault)(UnnamedFileStep step) = nullptr;
};

// Installs seams for the rest of the process (an empty TestSeams removes them). Call before
// any other thread starts.
void InstallTestSeams(const TestSeams& seams);

// The seams installed (all null in the shipped program).
const TestSeams& InstalledTestSeams();

} // namespace torvak::platform
