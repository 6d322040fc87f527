#pragma once
// Creation of a file under a name nobody else has taken, for temporary files next to the
// files being extracted.

#include <string>

namespace torvak::platform {

// The characters that replace the six X of a template.
inline constexpr const char* kUniqueNameAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Bounds on the attempts of CreateUniqueFile.
inline constexpr int kUniqueMaxAttempts = 32767; // names tried in all
inline constexpr int kUniqueMaxMissingDir = 5;   // failures because the directory is missing
inline constexpr int kUniqueMaxDenied = 10;      // failures because access is denied
inline constexpr int kUniqueMaxOtherErrors = 15; // failures for any other reason

// name must end in "XXXXXX". Replaces those six characters by six characters of
// kUniqueNameAlphabet derived from a number that mixes the current time, the process id and
// a process-wide counter, and creates the file exclusively (O_CREAT | O_EXCL), for reading and
// writing, with permissions 0600. When the name is taken, the counter advances and the next
// name is tried, within the bounds above. Returns the open descriptor (name holds the name
// created), or -1 with errno set (EINVAL for a template without the six X; name then holds
// the last name tried).
int CreateUniqueFile(std::string& name);

// Closes a descriptor returned by CreateUniqueFile.
bool CloseDescriptor(int descriptor);

} // namespace torvak::platform
