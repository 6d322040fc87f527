#pragma once
// The developer trace of the manifest library: the file "dev_qimmanifest.trc" in the working
// directory, opened when the environment variable QIMMANIFEST_TRACELEVEL holds 1, 2 or 3.
// Level 1 carries the recorded messages, 2 the steps of the operations, 3 the inputs
// (never a PIN). Every line names the source file and line it comes from.

namespace torvak {

inline constexpr const char* kManifestTraceFile = "dev_qimmanifest.trc";
inline constexpr const char* kManifestTraceVariable = "QIMMANIFEST_TRACELEVEL";

// While no trace file is open: reads QIMMANIFEST_TRACELEVEL as a decimal number and opens the
// trace file at that level when it is 1 to 3; anything else leaves tracing off.
void ManifestTraceOpenFromEnvironment();

// Closes the trace file; the level becomes 0.
void ManifestTraceClose();

// The current level (0 while tracing is off).
int ManifestTraceLevel();

// Writes one trace line when level is at most the current level: "file(line): text", with a
// line feed added when the text has none.
void ManifestTraceAt(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

} // namespace torvak

#define MANIFEST_TRACE(level, ...) ::torvak::ManifestTraceAt(level, __FILE__, __LINE__, __VA_ARGS__)
