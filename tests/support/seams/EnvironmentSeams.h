#pragma once
// Test seams (platform/TestSeams.h) driven by environment variables, for test programs that
// run whole command lines (tests/tools/torvak_seams, tests/tools/legacy_tool):
//
//   TORVAK_TEST_FREE_SPACE   rules separated by ';', tried in order, the first that applies
//                            wins:
//                              BYTES       applies to every path
//                              PATH=BYTES  applies to PATH and every path below it (both made
//                                          absolute and resolved where they exist)
//                            BYTES is a decimal byte count, "unsupported" (the system cannot
//                            tell) or "fail" (the query fails with EIO). Other paths are asked
//                            of the system.
//   TORVAK_TEST_FAIL_RENAME  ERRNO:NAME: the final rename of an extracted file whose target
//                            is NAME or ends in "/NAME" fails with error number ERRNO.
//   TORVAK_TEST_FAIL_READ    ERRNO:OFFSET:NAME: a read of the file whose resolved path is
//                            NAME or ends in "/NAME", from offset OFFSET of the file on, fails
//                            with error number ERRNO (reads before OFFSET work).
//   TORVAK_TEST_UNNAMED      STEP:ERRNO[@N|=N],...: the steps named (create, handle, path:
//                            making an unnamed file, naming it through its handle, naming it
//                            through /proc) fail with error number ERRNO
//                            (platform/UnnamedFile.h); with @N only from the step's N-th call
//                            of the process on, with =N only at its N-th call.
//   TORVAK_TEST_PROGRESS     DELAY,INTERVAL: the progress line (shown when standard error is
//                            a terminal) appears after DELAY milliseconds instead of a second
//                            and is redrawn every INTERVAL milliseconds.

namespace torvak::test {

inline constexpr const char* kFreeSpaceVariable = "TORVAK_TEST_FREE_SPACE";
inline constexpr const char* kFailRenameVariable = "TORVAK_TEST_FAIL_RENAME";
inline constexpr const char* kFailReadVariable = "TORVAK_TEST_FAIL_READ";
inline constexpr const char* kProgressVariable = "TORVAK_TEST_PROGRESS";
inline constexpr const char* kUnnamedVariable = "TORVAK_TEST_UNNAMED";

// Installs the seams the variables above ask for (none when neither is set). The variables
// are read at every call of a seam, so tests may change them while a process runs.
void InstallEnvironmentSeams();

} // namespace torvak::test
