#pragma once
// The check a run makes before it writes onto an archive the user already has: append adds
// to its end, merge copies a source's entries into a target. Anything that is not a complete
// archive of this format (another format, a text file, an empty or truncated file, an entry
// of garbage, a block that breaks off, a flipped payload byte) is refused before a single byte
// is written, so what the run appends can always be read back and a damaged source never
// spreads into another archive.

#include <string>

namespace torvak {

class ArchiveFile;

enum class ArchiveCheckDepth {
    Structure, // header, every entry and every block header, one seek per block (as listing)
    Data,      // the same, and every entry's data decoded and its checksum compared
};

// Walks archive from its header to its last byte (whatever was read from it before), reading
// through archive.Stream() and leaving it at the end of the file. Returns
// normally when the file is a complete archive of this format that ends exactly after its
// last entry. Otherwise raises CExcept "TORVAK: " + action + ": " + name + " is not a complete
// archive of this format (" + reason + "); nothing was written", whose number is that of the
// error the walk met (5 truncated, 11 data that do not decode, 12 checksum, 1 unsupported
// version, ...) or 100 when the file is of another format or holds bytes no entry explains.
void RequireCompleteArchive(ArchiveFile& archive, ArchiveCheckDepth depth,
                            const std::string& action);

} // namespace torvak
