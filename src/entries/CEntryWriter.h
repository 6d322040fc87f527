#pragma once
// The archiving procedure: puts one entry (file, directory or shortcut) into the archive being
// written. Used by the create and append commands for every entry they find, and by signing
// for the signature entry.
//
// For each entry, in this order: name preparation (-X exclusion, -P absolute names, -T
// renaming, -n count, -v line), shortcut resolution, metadata from the file system, then the
// entry header and, for an entry with data, the data blocks and checksum through the run's
// compression strategy. Files that cannot be queried or opened are reported as inaccessible
// (RunContext::ReportInaccessible) and left out; once the no-write state holds (an
// inaccessible file without -i) nothing more is written, but every entry is still examined so
// that every inaccessible file is reported.

#include <string>

namespace torvak {

class ArchiveWriter;
class CDirEntry;
class ChunkPipeline;
class ICompressStrategy;
class RunContext;

// What became of an entry.
enum class AddResult {
    Written,      // header (and data) written
    Skipped,      // excluded by -X or lying in an excluded directory: not counted, not printed
    Inaccessible, // reported as inaccessible (or as a broken link)
    NotWritten,   // accessible, but the no-write state kept it out of the archive
};

class CEntryWriter {
public:
    // context, archive and strategy must outlive the writer; all are used for every entry.
    // pipeline (not owned, may be null): entry headers are queued there, in order behind the
    // blocks of earlier entries still being compressed, instead of written at once.
    CEntryWriter(RunContext& context, ArchiveWriter& archive, ICompressStrategy& strategy,
                 ChunkPipeline* pipeline = nullptr);

    // Archives one entry (the archiving procedure above). Raises what WriteEntryHeader and
    // the strategy raise (CWriteExcept, CReadExcept, CDecompExcept, CConversionExcept) and
    // CGetCwdExcept for -P without a working directory.
    AddResult AddEntry(CDirEntry& entry);

    // Name preparation, the first step of AddEntry. Returns true when the entry is to be
    // skipped (-X). Otherwise applies -P (name and archive name made absolute with the working
    // directory) and -T (archive name looked up in the rename table), counts the entry for -n
    // and prints "a <name>" (or "t <name>" in the no-write state) for -v.
    bool PrepareEntryName(CDirEntry& entry);

    // The directory whose contents -X excludes: the last directory entry whose name was an
    // exclude-list name.
    const std::string& ExcludedDirectory() const { return m_excludedDirectory; }

private:
    // Reports entry as inaccessible; a name ending in ".lnk" (before resolution) is a broken
    // link: result code 45 and the reason "broken link".
    void ReportUnreadable(const CDirEntry& entry, const std::string& nameBeforeResolve);
    // Writes (or queues) the entry's header.
    void WriteHeader(CDirEntry& entry);

    RunContext& m_context;
    ArchiveWriter& m_archive;
    ICompressStrategy& m_strategy;
    ChunkPipeline* m_pipeline;
    std::string m_excludedDirectory;
};

} // namespace torvak
