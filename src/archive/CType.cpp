/*
 * Lists the entries of each archive named on the command line. Signature options and the
 * free-space check (-s) are refused before any archive is opened. Each archive that opens is
 * checked by its header: one that fails is closed and the legacy reader runs in its place, while
 * one that passes prints its processing line and then walks its entries in order. Each entry the
 * selector accepts prints its listing line and is counted in the statistics.
 */
#include "archive/CType.h"

#include "archive/ArchiveFile.h"
#include "archive/ArchiveReading.h"
#include "archive/LegacyReader.h"
#include "driver/ArchiveTool.h"
#include "driver/CExcept.h"
#include "driver/CLogMan.h"
#include "driver/COptions.h"
#include "driver/CStatistics.h"
#include "entries/CDirEntry.h"
#include "platform/SystemError.h"

namespace torvak {

namespace {

// Exit code of the legacy reader when the free-space report it printed says space is
// missing; its message has been printed with the report already.
constexpr int kLegacyMissingSpace = 34;

void RunLegacyLister(ArchiveTool& tool) {
    const COptions& options = tool.Options();
    const LegacyResult result = LegacyMain(options.argc, options.argv);
    if (result.success)
        return;
    if (!result.message.empty() && result.code != kLegacyMissingSpace)
        tool.LogMan().Print(result.message);
    // Any failure of the legacy reader sets the exit code, including the missing-space case whose
    // message is not printed here.
    tool.SetExitCode(result.code);
}

} // namespace

void CType::Execute() {
    COptions& options = m_tool.Options();
    RefuseSignatureOptions(m_tool);
    if (options.freeSpaceCheck) {
        platform::SetLastErrorCode(0);
        throw CExcept("TORVAK: the free-space check (-s) is not available in this build", 32,
                      false);
    }

    EntrySelector selector(options.fileList);
    for (const std::string& name : options.ArchiveNames()) {
        std::unique_ptr<ArchiveFile> archive = OpenArchiveForReading(name, m_tool);
        if (!archive)
            continue;
        try {
            if (!archive->CheckHeader())
                throw CInvalExcept(name);
        } catch (const CInvalExcept&) {
            // The archive is closed before the legacy reader runs; the legacy reader is given the
            // command line's arguments, not this archive.
            archive.reset();
            RunLegacyLister(m_tool);
            continue;
        }
        PrintProcessingLine(*archive, m_tool);
        for (CDirEntry* entry = archive->FirstEntry(); entry != nullptr;
             entry = archive->NextEntry()) {
            // The selector decides by the stored name and the directory flag; an entry it turns
            // down is neither printed nor counted.
            if (!selector.Select(entry->GetName(), entry->IsDirectory()))
                continue;
            entry->PrintListing();
            m_tool.Statistics().AddFile();
        }
    }
}

} // namespace torvak
