#include "entries/CEntryWriter.h"
#include "base/ExitCodes.h"

#include "archive/ArchiveWriter.h"
#include "base/CExcept.h"
#include "base/CLogMan.h"
#include "base/COptions.h"
#include "base/CStatistics.h"
#include "base/NameUtils.h"
#include "base/RunContext.h"
#include "entries/CDirEntry.h"
#include "entries/ChunkPipeline.h"
#include "entries/ICompressStrategy.h"
#include "entries/IFileDigest.h"
#include "format/ArchiveFormat.h"
#include "io/DirectoryListing.h"
#include "io/IByteStream.h"
#include "platform/CodePage.h"
#include "platform/Process.h"

namespace torvak {

namespace {

// Why the archive name of entry cannot be stored, or "" when it can: it must convert to UTF-8
// and, with its NUL, be no longer than readers accept.
std::string UnstorableNameReason(const CDirEntry& entry) {
    std::string utf8;
    if (!platform::LocalToUtf8(entry.ArchiveName(), utf8))
        return "name cannot be converted to UTF-8";
    if (!IsStoredNameLengthValid(utf8.size() + 1))
        return "name too long";
    return std::string();
}

} // namespace

CEntryWriter::CEntryWriter(RunContext& context, ArchiveWriter& archive, ICompressStrategy& strategy,
                           ChunkPipeline* pipeline)
    : m_context(context), m_archive(archive), m_strategy(strategy), m_pipeline(pipeline) {}

void CEntryWriter::WriteHeader(CDirEntry& entry) {
    if (m_pipeline != nullptr)
        m_pipeline->QueueHeader(entry.EncodeEntryHeader(m_archive.BackupVariant()));
    else
        entry.WriteEntryHeader(m_archive);
}

bool CEntryWriter::PrepareEntryName(CDirEntry& entry) {
    RunContext& tool = m_context;
    const COptions& options = tool.Options();
    const std::string& name = entry.GetName();

    // The signature entry keeps its fixed name: no exclusion, no absolute name, no renaming
    // and no listing line, or readers would no longer find it.
    if (entry.IsManifest()) {
        if (options.printStatistics)
            tool.Statistics().AddFile();
        return false;
    }

    if (options.excludeFile != nullptr) {
        if (tool.IsExcluded(name)) {
            if (entry.IsDirectory())
                m_excludedDirectory = name;
            return true;
        }
        if (!m_excludedDirectory.empty()) {
            std::string prefix = m_excludedDirectory;
            if (prefix.back() != '/')
                prefix += '/';
            if (name.starts_with(prefix))
                return true;
        }
    }

    if (options.absolutePaths && !IsAbsoluteName(name)) {
        std::string cwd;
        if (!platform::GetWorkingDirectory(cwd))
            throw CGetCwdExcept();
        const std::string absolute = JoinBase(cwd, name);
        entry.SetName(absolute);
        entry.SetOutputName(absolute);
        entry.SetArchiveName(absolute);
    }

    if (options.renameFile != nullptr) {
        std::string archiveName = entry.ArchiveName();
        options.LookUpRename(entry.GetName(), archiveName);
        entry.SetArchiveName(archiveName);
    }

    if (options.printStatistics)
        tool.Statistics().AddFile();

    if (options.verbose)
        tool.LogMan().Print((tool.NoWriteState() ? "t " : "a ") + PrintableName(entry.GetName()));
    return false;
}

void CEntryWriter::ReportUnreadable(const CDirEntry& entry, const std::string& nameBeforeResolve) {
    RunContext& tool = m_context;
    if (EndsWith(nameBeforeResolve, ".lnk")) {
        tool.SetExitCode(kExitBrokenLink);
        tool.ReportInaccessible(entry.GetName(), "broken link");
    } else {
        tool.ReportInaccessible(entry.GetName());
    }
}

AddResult CEntryWriter::AddEntry(CDirEntry& entry) {
    RunContext& tool = m_context;
    const COptions& options = tool.Options();
    const bool needsHash = entry.NeedsHash();
    if (PrepareEntryName(entry))
        return AddResult::Skipped;

    const std::string nameBeforeResolve = entry.GetName();
    entry.Resolve();
    EntryHeader& header = entry.Header();
    if (!entry.Stat(header)) {
        ReportUnreadable(entry, nameBeforeResolve);
        return AddResult::Inaccessible;
    }
    // A date before 1970 has no stored form (the field counts seconds from 1970 upward): the
    // earliest date is stored instead, with a warning.
    if (!m_archive.BackupVariant() && header.date < 0) {
        tool.LogMan().Print("TORVAK: warning: file '" + PrintableName(entry.GetName()) +
                            "' is dated before 1970; stored as 01 Jan 1970 00:00 UTC");
        header.date = 0;
    }
    // A name readers would refuse, or one that has no UTF-8 form, is never written: the entry
    // is left out like a file that cannot be read (skipped with -i), instead of ending the
    // whole run or making the rest of the archive unreadable.
    if (const std::string reason = UnstorableNameReason(entry); !reason.empty()) {
        tool.ReportInaccessible(entry.GetName(), reason);
        return AddResult::Inaccessible;
    }

    // The signature entry's mode has the directory bits, but it carries data.
    const bool directoryMode =
        !entry.IsManifest() && (header.mode & kModeTypeMask) == kModeDirectory;
    const bool directoryType = header.type == kTypeDirectory;
    if (directoryMode || directoryType) {
        if (tool.NoWriteState())
            return AddResult::NotWritten;
        // Directories never have data blocks. When type and mode disagree (the object was
        // replaced between the directory search and stat), a size of 0 keeps every reader from
        // expecting blocks, whichever of the two it goes by.
        if (directoryMode != directoryType)
            header.SetSize(0);
        WriteHeader(entry);
        return AddResult::Written;
    }

    IByteStream& data = entry.DataStream();
    data.Open(entry.GetName(), OPEN_READ);
    if (!data.IsOpen()) {
        if (EndsWith(nameBeforeResolve, ".lnk") && options.resolveLinks) {
            ReportUnreadable(entry, nameBeforeResolve);
            return AddResult::Inaccessible;
        }
        // An unopened shortcut without resolution is stored as a header only; that is
        // possible only when it has no data, otherwise it is as unreadable as any file.
        if (EndsWith(nameBeforeResolve, ".lnk") && header.Size() == 0) {
            if (tool.NoWriteState())
                return AddResult::NotWritten;
            WriteHeader(entry);
            return AddResult::Written;
        }
        tool.ReportInaccessible(entry.GetName());
        return AddResult::Inaccessible;
    }
    if (tool.NoWriteState())
        return AddResult::NotWritten;

    // A regular file's data go into the manifest digest while they are archived; the digest
    // covers exactly the bytes stored (also when the file changed size meanwhile).
    IFileDigest* digest = needsHash && header.type == kTypeRegular ? m_digest : nullptr;
    entry.SetHashHandle(digest);
    entry.SetHashValid(false);
    WriteHeader(entry);
    if (header.Size() == 0) {
        if (digest != nullptr)
            entry.SetHashValid(digest->Begin(entry.ArchiveName()) && digest->Finish());
        return AddResult::Written;
    }
    if (digest != nullptr && !digest->Begin(entry.ArchiveName()))
        digest->RaiseHashError("TORVAK: Cannot hash file " + entry.GetName(), false);
    m_strategy.SetEntry(&entry);
    // The entry stays consistent, but it is not the file as it is or as it was: reported
    // like a file that could not be read.
    if (!m_strategy.Compress(m_archive))
        tool.ReportInaccessible(entry.GetName(), "changed while being read");
    if (digest != nullptr) {
        if (!digest->Finish())
            digest->RaiseHashError("TORVAK: Manifest file hash creation invalid for " +
                                       entry.GetName(),
                                   options.verbose);
        entry.SetHashValid(true);
    }
    return AddResult::Written;
}

} // namespace torvak
