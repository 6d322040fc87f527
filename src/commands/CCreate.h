#pragma once
// The create (-c) and append (-a) commands: walk the names of the file list, expanding
// wildcards and descending into directories depth first, and put every file, directory and
// shortcut found into the archive.
//
// Walk order: the file list in its order (sorted, "*" for "." last); within a directory the
// order of the directory search (ascending byte order of the names); a directory's entry always
// comes directly before its contents (pre-order).
//
// The archive never goes into itself: a file is left out when its name equals the archive name
// or when it is the archive file under another name (same device and inode: "./a.orx", a hard
// link, a symbolic link). A directory that the walk reaches again while it is still inside it
// (through a symbolic link, or a bind mount) is reported as inaccessible with the reason
// "symbolic link loop" and not entered, so no walk loops.
//
// Signing (-V, -S) is not part of this build: a create or append that asks for it is refused
// before the archive is opened, so no archive file is created or touched.

#include "commands/CCommand.h"
#include "platform/FileIdentity.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace torvak {

class RunContext;
class ArchiveWriter;
class CEntryWriter;
class ChunkPipeline;
class ICompressStrategy;

namespace platform {
struct ListingRecord;
}

class CCreate : public CCommand {
public:
    explicit CCreate(RunContext& tool);
    ~CCreate() override;

    // The whole command: opens the archive (new for -c, at its end for -a; COpenExcept),
    // changes to the -C directory (CChgDirExcept), writes the archive header for -c, walks the
    // file list and closes the archive. Inaccessible files are reported and leave the archive
    // to the dispatcher (exit code 44, archive deleted unless -i). Raises CWriteExcept,
    // CReadExcept, CDecompExcept, CConversionExcept, CGetCwdExcept and CExcept "TORVAK: error
    // in CCreate::ProcessDirectory" from the walk.
    void Execute() override;

    // Archives every match of pattern (wildcards in its last component only), descending into
    // directories. A pattern without matches is reported as inaccessible.
    void ProcessDirectory(const std::string& pattern);

private:
    // One name of the file list without wildcards.
    void ProcessName(const std::string& name);
    // Archives one found object (a directory with its whole subtree). countUnverified: the
    // name came directly from the file list.
    void ArchiveFound(const std::string& name, const platform::ListingRecord& record,
                      bool countUnverified);
    // True when name is the archive being written.
    bool IsArchiveItself(const std::string& name) const;
    // After a failed append: cuts the archive back to length and closes it. Never raises (the
    // error that ended the run is the one reported).
    void AbandonAppend(uint64_t length) noexcept;
    // Ends the diversion of the run's output and stops the pipeline's workers (the writer and
    // the strategy that use it go first). Never raises.
    void StopPipeline() noexcept;
    // Walks the contents of the directory name whose identity is given (null when unknown).
    void WalkDirectory(const std::string& name, const platform::FileIdentity* identity);

    RunContext& m_tool;
    std::unique_ptr<ChunkPipeline> m_pipeline; // null: one thread
    std::unique_ptr<ICompressStrategy> m_strategy;
    std::unique_ptr<ArchiveWriter> m_archive;
    std::unique_ptr<CEntryWriter> m_writer;
    bool m_haveArchiveIdentity = false;
    platform::FileIdentity m_archiveIdentity;
    // Identities of the directories the walk is inside, outermost first.
    std::vector<platform::FileIdentity> m_walkPath;
    // Regular files named in the file list whose digest could not be computed.
    uint32_t m_unverified = 0;
};

} // namespace torvak
