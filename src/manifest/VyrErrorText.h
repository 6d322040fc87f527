#pragma once
// The readable text of a failed call of the cryptographic library.

#include "manifest/VyrLibrary.h"

#include <string>

namespace torvak {

// For return code (or signer result) code: the codes 0 to 4, 6, 10 and 16 to 18 get their
// description from the VYR table; any other code is given to VyrSecTKLastErrorInfo, whose
// detailed text is used when it has one, else its short text, else fallback (the table
// description when fallback is null). "VyrSupLastErrorInfo failed" when that call fails.
std::string VyrErrorText(const VyrLibrary& library, int code, const char* fallback = nullptr);

} // namespace torvak
