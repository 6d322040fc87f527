#pragma once
// Standard error as a terminal: whether it is one, how wide it is, and writing to it. Used by
// the progress line, which is shown only on a terminal and never mixes with the program's
// output on standard output.

#include <string_view>

namespace torvak::platform {

// True when standard error is a terminal.
bool StandardErrorIsTerminal();

// The width of the terminal on standard error in columns, or 0 when it cannot be told.
int StandardErrorColumns();

// Writes text to standard error, unbuffered, retrying short writes; errors are ignored (a
// progress line that cannot be shown is not worth failing a run for).
void WriteStandardError(std::string_view text);

} // namespace torvak::platform
