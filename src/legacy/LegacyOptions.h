#pragma once
// The command line as the legacy reader understands it: the options of the predecessor
// program, parsed from the process's own argument vector, independently of the options record
// of the rest of the program.

#include <optional>
#include <string>
#include <vector>

namespace torvak {

class LegacyOutput;

inline constexpr const char* kLegacyDefaultArchive = "DEFAULT.MUB";

struct LegacyOptions {
    char command = 0;        // 'c', 'd', 't', 'x', or 0 when none was given
    std::string archiveName; // the -f value (normalised, commas removed) or DEFAULT.MUB

    // Option values, normalised; unset when the option was not given or had no value.
    std::optional<std::string> archiveArg;  // -f or an 'f' in a letter group
    std::optional<std::string> includeFile; // -A
    std::optional<std::string> changeDir;   // -C
    std::optional<std::string> renameFile;  // -T
    std::optional<std::string> excludeFile; // -X
    std::optional<std::string> permissions; // -p
    std::optional<std::string> extractDir;  // -R
    std::optional<std::string> key;         // -K: the archive's data is scrambled

    bool verbose = false;       // v
    bool verify = true;         // V (on by default)
    bool absolutePaths = false; // -P
    bool freeSpace = false;     // s
    bool ignoreCase = false;    // g

    std::string startDir;           // the current directory when the run started
    std::vector<std::string> names; // names to select: normalised, joined to their base
};

// Parses argv[1..argc-1]. Prints the no-effect messages of options the predecessor program did
// not know through out. Names given as plain arguments are normalised and joined to the -C
// directory, else to the -R directory (the base of the target paths when extracting), else to
// startDir. Throws LegacyError on a bad option or combination (codes 20-35 of LegacyError.h),
// checked in a fixed order: command, -C with -P, -C, -T, -X, -R, s, create without names, -p.
LegacyOptions ParseLegacyOptions(int argc, char** argv, const std::string& startDir,
                                 LegacyOutput& out);

// The directory that names and target paths are joined to: the -R directory when one was
// given, else the start directory.
const std::string& LegacyBaseDirectory(const LegacyOptions& options);

// A name given by the user (command line or include file) as it is compared with target
// paths: normalised and joined to the -C directory, else to LegacyBaseDirectory.
std::string LegacyUserName(const LegacyOptions& options, const std::string& raw);

} // namespace torvak
