#pragma once
// Entry point of the reader for archives of the predecessor format. The list, extract and
// verify commands hand an archive whose first bytes are not a current archive header to
// LegacyMain, passing the process's own argument vector; the legacy reader parses that
// command line itself, prints its own messages and returns its own result code.
//
// The module: LegacyOptions (its command line), LegacyHeader (the text header and the listing
// line), LegacyNames (normal form, target paths, selection), LegacySpace (-s),
// LegacyExtractor (extracting and testing), LegacyError (result codes and messages).

#include <cstdint>
#include <string>

namespace torvak {

class CLogMan;
class LegacyOutput;

struct LegacyResult {
    bool success = false;
    int code = 0;           // the legacy result code (0 on success)
    std::string message;    // message text of a failure; empty when there is none
    uint32_t extracted = 0; // files the legacy extractor processed (legacy extracted-file counter)
    uint32_t unplaced = 0;  // entries not extracted because their name cleans to nothing
};

// Runs the legacy command given by argv (list, extract or test) and reports its result.
// Never throws; failures are reported through the result.
//
// With -x and an archive value (-f, or 'f' in a letter group), the value is split at white
// space, commas are dropped, and each word is a file pattern ('*', '?') expanded in its
// directory; the command runs on every matching file in turn (with 'v', "processing archive
// NAME..." before each) and stops at the first failure. A word without wildcards is run as
// it is, so that a missing archive is reported. Otherwise the command runs once.
//
// A failure with code 34 (not enough free space) carries the free-space report as its
// message; the list command has printed it already. Message lines go through logMan when it
// is not null (LegacyConsoleOutput).
LegacyResult LegacyMain(int argc, char** argv, CLogMan* logMan);

// LegacyMain with its output going to out instead of the console.
LegacyResult RunLegacyReader(int argc, char** argv, LegacyOutput& out);

} // namespace torvak
