#pragma once
// The extract (-x, command 3) and verify (-d, command 2) commands. Both walk every archive of
// the -f list and hand each selected entry to its data pass; extraction also writes the entry
// to disk and restores its metadata:
//
//   per entry:    Process (path, temporary file, data, checksum) -> mode on the temporary
//                 file -> entry destroyed (file closed) -> security descriptor -> times ->
//                 the temporary file replaces the target name
//   per archive:  directories' times and permissions, deepest first, once all entries are
//                 out; the "not all files could be ..." line and exit code 40 when fewer
//                 entries were selected than names given; the running summary line.
//
// A failed entry never leaves a file under its final name: its data goes to a temporary file
// next to it, which is removed on every failure and renamed over the target only when the data
// are complete and their checksum matched.

#include "commands/CCommand.h"
#include "commands/ClaimedPaths.h"

#include <cstdint>
#include <string>
#include <vector>

namespace torvak {

class ArchiveFile;
class RunContext;
class EntrySelector;
class IFileDigest;

class CExtract : public CCommand {
public:
    explicit CExtract(RunContext& tool) : m_tool(tool) {}

    // Raises the errors of reading an archive and of writing its entries; open failures are
    // printed and the next archive is taken. With -V or -S the archive's signature is checked
    // before its entries and every file's digest while its data are read (digest: the
    // archive's manifest, or null); a file whose digest is not confirmed is not counted and
    // not left on disk, and the invalid files are reported after the last entry.
    void Execute() override;

    // Files the reader of the predecessor format processed in this command.
    uint32_t LegacyCount() const { return m_legacyCount; }

private:
    // What is restored on a directory once all entries of its archive are out.
    struct QueuedDirectory {
        std::string name;
        int64_t date = 0;
        uint32_t dateHigh = 0;
        uint32_t mode = 0;
        bool setPermissions = true;
        // Where it was extracted: the extraction directory and the validated name below it
        // (both empty when validation was off); reopened without following links.
        std::string root;
        std::string relative;
    };

    // Walks the entries of one archive, checking files against digest (null: no checks);
    // returns the number of entries selected.
    uint32_t ProcessEntries(ArchiveFile& archive, EntrySelector& selector, bool extract,
                            IFileDigest* digest);
    // Applies the queued directory metadata.
    void CompleteDirectories();
    // Runs the reader of the predecessor format (once per process).
    void RunLegacyExtractor();

    RunContext& m_tool;
    uint32_t m_legacyCount = 0;
    uint32_t m_filesCount = 0;
    uint32_t m_invalidCount = 0;
    uint32_t m_skippedCount = 0;
    bool m_legacyRan = false;
    std::vector<QueuedDirectory> m_directories;
    // Target path of every file extracted from the current archive -> the stored name it came
    // from: two different names that clean to one path are never both written there.
    ClaimedPaths m_claimedPaths;
};

} // namespace torvak
