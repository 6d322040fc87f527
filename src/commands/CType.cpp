#include "commands/CType.h"
#include "legacy/LegacyError.h"

#include "archive/ArchiveFile.h"
#include "base/CExcept.h"
#include "base/CLogMan.h"
#include "base/COptions.h"
#include "base/CStatistics.h"
#include "base/RunContext.h"
#include "commands/ArchiveReading.h"
#include "commands/CSpaceInfo.h"
#include "entries/CDirEntry.h"
#include "entries/EntryWalk.h"
#include "legacy/LegacyReader.h"
#include "manifest/ArchiveSigning.h"
#include "platform/SystemError.h"

namespace torvak {

namespace {

void RunLegacyLister(RunContext& tool) {
    const COptions& options = tool.Options();
    const LegacyResult result = LegacyMain(options.argc, options.argv, &tool.LogMan());
    if (result.success)
        return;
    // A missing-space failure has printed its message with the free-space report already.
    if (!result.message.empty() && result.code != LEGACY_E_NO_SPACE)
        tool.LogMan().Print(result.message);
    tool.SetExitCode(result.code);
}

} // namespace

void CType::Execute() {
    const COptions& options = m_tool.Options();
    // -s: the listed entries are added up per volume and the free-space report is printed
    // after the last archive.
    std::unique_ptr<CSpaceInfo> spaceInfo;
    if (options.freeSpaceCheck)
        spaceInfo = std::make_unique<CSpaceInfo>(m_tool);

    ReadBuffers buffers;
    EntrySelector selector(options.fileList);
    for (const std::string& name : options.ArchiveNames()) {
        bool legacy = false;
        std::unique_ptr<ArchiveFile> archive = OpenCheckedArchive(name, m_tool, legacy);
        if (legacy)
            RunLegacyLister(m_tool);
        if (!archive)
            continue;
        PrintProcessingLine(*archive, m_tool);
        // With -V or -S the signature is checked before the entries; with -V every selected
        // file's digest is checked as well, and the failures are reported after the last.
        const bool checking = options.verifySignature || options.sign;
        ArchiveManifest manifest;
        if (checking) {
            archive->SetBuffers(&buffers);
            VerifyArchiveSignature(manifest, *archive, m_tool);
        }
        // Checking digests reads the selected files' data: decoded ahead on worker threads.
        if (options.verifySignature)
            EnableReadAhead(*archive, selector, m_tool.ThreadCount());
        uint32_t invalid = 0;
        EntryWalk walk(*archive, m_tool);
        if (checking)
            walk.SetDigest(&manifest);
        for (CDirEntry* entry = walk.FirstEntry(); entry != nullptr; entry = walk.NextEntry()) {
            if (!selector.Select(entry->GetName(), entry->IsDirectory()))
                continue;
            if (options.verifySignature)
                CheckEntryDigest(*entry, *archive, invalid);
            entry->PrintListing();
            m_tool.Statistics().AddFile();
            if (spaceInfo)
                spaceInfo->AddSize(entry->GetName(), static_cast<double>(entry->Header().Size()));
        }
        walk.ReleaseEntry();
        if (options.verifySignature)
            ReportInvalidEntries(manifest, invalid);
        if (checking)
            PrintSignatureInfo(manifest.Context(), m_tool);
    }
    if (spaceInfo)
        m_tool.LogMan().PrintInfo(*spaceInfo);
}

} // namespace torvak
