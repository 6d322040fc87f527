#pragma once
// The list command (-t): prints one listing line per selected entry of every archive of the
// -f list. Archives that cannot be opened are reported and skipped; an archive that is not of
// this format is handed to the reader of the predecessor format.

#include "commands/CCommand.h"

namespace torvak {

class RunContext;

class CType : public CCommand {
public:
    explicit CType(RunContext& tool) : m_tool(tool) {}

    // Raises the errors of reading an archive (see ArchiveFile), except open failures,
    // which are printed. With -V or -S the archive's signature is checked before its entries
    // (VerifyArchiveSignature), with -V every selected file's digest too; the invalid files
    // are reported after the last entry (ReportInvalidEntries). With -s the listed
    // entries are added up (CSpaceInfo) and the free-space report is printed at the end.
    void Execute() override;

private:
    RunContext& m_tool;
};

} // namespace torvak
