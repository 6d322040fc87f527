#pragma once

#include <string>

namespace torvak::platform {

// The calling thread's last system error code (errno on POSIX).
int LastErrorCode();

// Sets the last system error code; 0 clears it. For the platform layer itself and for tests:
// above the platform a failure's code is passed to whoever reports it, never staged here
// (scripts/check-layers refuses such a write).
void SetLastErrorCode(int code);

// The system's message for the last error code, or "" when the code is 0.
// The text is taken at the moment of the call and has no trailing line break.
std::string LastErrorText();

// The system's message for a given error code ("" for 0).
std::string ErrorText(int code);

} // namespace torvak::platform
