#pragma once
// The merge command (-m): appends the entries of one archive to another. The -f argument names
// exactly two archives, the source first and the target second. An archive is a header followed
// by self-contained entries, so merging is a byte copy: everything of the source after its
// 8-byte header is appended to the target unchanged, in pieces of at most 65536 bytes. Nothing
// is decompressed or re-encoded, and the target's header stays as it is.
//
// Before the first byte is written both archives are checked, so that a refused merge leaves
// both files untouched:
//   - both names must lead to different files (device and file number compared, so the same
//     archive reached through another spelling, a symbolic link or a hard link is refused):
//     merging an archive into itself would copy its own entries a second time;
//   - neither archive may be signed (its signature would no longer describe it);
//   - both must be archives of this format (their entries are walked from front to end, which
//     also catches a truncated archive), and their headers must be identical: the same variant
//     (standard or backup) and the same version. A reader interprets every entry by the
//     target's header, and entries differ between the variants (dates, data streams) and
//     between the versions (the chunk length of entries larger than 64 KiB), so entries copied
//     under a different header would be misread.
// When the copy itself fails (a short read or write), the target is cut back to its former
// length, so that no partly copied entry is left at its end.

#include "commands/CCommand.h"

namespace torvak {

class RunContext;

class CMerge : public CCommand {
public:
    explicit CMerge(RunContext& tool) : m_tool(tool) {}

    // Runs the merge; prints nothing on success. Raises:
    //   CExcept "TORVAK: merging only supported for exactly two archives" (100) unless -f names
    //     exactly two archives, before anything is opened;
    //   COpenExcept with the archive's name when it cannot be opened (also for writing);
    //   CExcept "TORVAK: can't merge SOURCE into TARGET: both name the same archive" (100), and
    //     CExcept "TORVAK: can't identify file NAME" (100, system text) when that cannot be
    //     decided;
    //   CExcept "TORVAK: signed archives must not be merged" (53), target checked first;
    //   CUnsupportedArchiveException and the reading errors of a damaged archive;
    //   CExcept "TORVAK: invalid archive NAME" (100) for a file that is not of this format;
    //   CExcept "TORVAK: archives of different versions or variants must not be merged: ..."
    //     (100);
    //   CExcept "TORVAK: can't get size of file SOURCE" (100), "TORVAK: can't move file
    //     pointer in SOURCE" (100);
    //   CReadExcept (source) or CWriteExcept (target) when the copy fails.
    void Execute() override;

private:
    RunContext& m_tool;
};

} // namespace torvak
