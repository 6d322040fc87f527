#pragma once
// Entry point of the reader for archives of the predecessor format. The list, extract and
// verify commands hand an archive whose first bytes are not a current archive header to
// LegacyMain, passing the process's own argument vector; the legacy reader parses that
// command line itself, prints its own messages and returns its own result code.

#include <cstdint>
#include <string>

namespace torvak {

struct LegacyResult {
    bool success = false;
    int code = 0;           // the legacy result code (0 on success)
    std::string message;    // message text of a failure; empty when there is none
    uint32_t extracted = 0; // files the legacy extractor processed (legacy extracted-file counter)
};

// Runs the legacy command given by argv (list, extract or test) and reports its result.
// Never throws; failures are reported through the result.
LegacyResult LegacyMain(int argc, char** argv);

} // namespace torvak
