#pragma once
// How many threads a run may use for its compression and decompression work.

namespace torvak::platform {

// The environment variable TORVAK_THREADS when it holds a whole number from 1 to 1024 (1: the
// single-thread way of working); otherwise, and for any other value, the number of processors
// the process's CPU affinity lets it run on (at least 1).
unsigned DefaultThreadCount();

} // namespace torvak::platform
