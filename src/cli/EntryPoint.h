#pragma once

namespace torvak {

// The process entry point: runs one command line and returns the exit status.
int EntryPoint(int argc, char** argv);

} // namespace torvak
