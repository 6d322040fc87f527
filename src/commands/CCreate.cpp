#include "commands/CCreate.h"
#include "base/CommandNumbers.h"
#include "base/ExitCodes.h"

#include "archive/ArchiveCheck.h"
#include "archive/ArchiveFile.h"
#include "archive/ArchiveWriter.h"
#include "base/CExcept.h"
#include "base/COptions.h"
#include "base/CStatistics.h"
#include "base/NameUtils.h"
#include "base/RunContext.h"
#include "commands/InputSize.h"
#include "entries/CDirectory.h"
#include "entries/CEntryWriter.h"
#include "entries/CFile.h"
#include "entries/CLink.h"
#include "entries/CNormalCompress.h"
#include "entries/ChunkPipeline.h"
#include "format/ArchiveFormat.h"
#include "io/CFileStream.h"
#include "io/DirectoryListing.h"
#include "manifest/ArchiveSigning.h"
#include "manifest/ManifestExcept.h"
#include "platform/DirectoryNames.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/SignalCleanup.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace torvak {

namespace {

// Closes a directory search however the walk leaves it.
class SearchGuard {
public:
    explicit SearchGuard(SearchHandle handle) : m_handle(handle) {}
    ~SearchGuard() { FindClose(m_handle); }
    SearchGuard(const SearchGuard&) = delete;
    SearchGuard& operator=(const SearchGuard&) = delete;

private:
    SearchHandle m_handle;
};

// Keeps a directory on the walk path while its contents are walked.
class WalkPathEntry {
public:
    WalkPathEntry(std::vector<platform::FileIdentity>& path, const platform::FileIdentity* identity)
        : m_path(path), m_pushed(identity != nullptr) {
        if (m_pushed)
            m_path.push_back(*identity);
    }
    ~WalkPathEntry() {
        if (m_pushed)
            m_path.pop_back();
    }
    WalkPathEntry(const WalkPathEntry&) = delete;
    WalkPathEntry& operator=(const WalkPathEntry&) = delete;

private:
    std::vector<platform::FileIdentity>& m_path;
    bool m_pushed;
};

// Returns to the directory the command started in, however Execute ends: the dispatcher deletes
// a failed archive by its name, which is relative to that directory and not to -C's.
class StartDirectory {
public:
    StartDirectory() : m_known(platform::GetWorkingDirectory(m_directory)) {}
    ~StartDirectory() {
        if (m_known)
            platform::ChangeDirectory(m_directory);
    }
    StartDirectory(const StartDirectory&) = delete;
    StartDirectory& operator=(const StartDirectory&) = delete;

private:
    std::string m_directory;
    bool m_known;
};

// The directory part of a pattern: before its last '/', "/" when that is the first character,
// empty without '/'.
std::string PatternPrefix(const std::string& pattern) {
    const size_t slash = pattern.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : pattern.substr(0, slash);
}

// True when a search for pattern found nothing only because its directory is empty: the
// directory can be read and the pattern would match "." or "..". (A directory search that
// reports "." and ".." finds them in every directory, so such a pattern never comes back empty
// there; this search leaves them out, and an empty directory is no inaccessible file.)
bool IsEmptyDirectoryPattern(const std::string& pattern, const std::string& prefix) {
    const size_t slash = pattern.rfind('/');
    const std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (!MatchWildcard(".", last) && !MatchWildcard("..", last))
        return false;
    std::vector<std::string> names;
    return platform::ListDirectoryNames(prefix, names);
}

// True when the exception being handled is a failure of signing (manifest or signature): with
// -i a new archive is then kept as far as it was written.
bool IsSigningError() {
    try {
        throw;
    } catch (const CInvalManifestExcept&) {
        return true;
    } catch (const CInvalSignatureExcept&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

CCreate::CCreate(RunContext& tool) : m_tool(tool) {}

CCreate::~CCreate() = default;

void CCreate::Execute() {
    const COptions& options = m_tool.Options();
    const int command = options.command;

    const bool create = command == kCommandCreate;
    const bool signing = options.verifySignature || options.sign || command == kCommandSign;
    const std::string action =
        command == kCommandSign ? "can't sign archive" : "can't append to archive";
    // An interrupted run undoes its work: a new archive is removed, an appended one cut back.
    platform::SignalRegistration onSignal;
    std::string startDir;
    platform::GetWorkingDirectory(startDir);
    // The -C directory must be usable before the archive is touched: a run that cannot begin
    // leaves an existing archive as it was.
    std::optional<StartDirectory> startDirectory;
    if (options.changeDir != nullptr) {
        startDirectory.emplace();
        if (!platform::ChangeDirectory(options.changeDir))
            throw CChgDirExcept(options.changeDir);
        startDirectory.reset();
    }

    // A new archive is emptied only once it is locked, so that a run that finds another
    // writer at work destroys nothing.
    const uint32_t flags =
        create ? (OPEN_WRITE | OPEN_CREATE | OPEN_KEEP) : (OPEN_WRITE | OPEN_APPEND);
    m_archive =
        std::make_unique<ArchiveWriter>(m_tool.ArchiveName(), flags, m_tool.BackupArchive());
    // Taken before -C changes the directory the archive name is relative to.
    m_haveArchiveIdentity = platform::GetFileIdentity(m_tool.ArchiveName(), m_archiveIdentity);

    // Append writes after the last byte only of a complete archive of this format, and a run
    // that fails cuts the archive back to the length it had.
    uint64_t appendStart = 0;
    if (!create) {
        appendStart = m_archive->Position();
        onSignal.Reset(
            platform::RegisterTruncateOnSignal(m_archive->Stream().Handle(), appendStart));
        ArchiveFile existing(m_tool.ArchiveName(), OPEN_READ);
        RequireCompleteArchive(existing, ArchiveCheckDepth::Structure, action);
        // Entries are written in the current form; older versions and the backup variant
        // would read them with other rules.
        if (existing.BackupVariant() || existing.Version() != kWrittenVersion)
            throw CExcept("TORVAK: " + action + ": " + m_tool.ArchiveName() + " is of version " +
                              existing.Version() + (existing.BackupVariant() ? " backup" : "") +
                              ", which new entries can't be added to; nothing was written",
                          kExitUnsupportedArchive, false);
        // The archive to append to changed between its check and the first write.
        if (existing.Position() != appendStart)
            throw CExcept("TORVAK: " + action + ": " + m_tool.ArchiveName() +
                              " changed while it was checked; nothing was written",
                          kExitInternal, false);
    }

    // Registered while an old signature is being overwritten; declared before the try block
    // so that it still holds while a failure puts the signature back.
    platform::SignalRegistration onRestore;
    bool created = false; // the new archive has been emptied: it is this run's own
    try {
        if (options.changeDir != nullptr) {
            startDirectory.emplace();
            if (!platform::ChangeDirectory(options.changeDir))
                throw CChgDirExcept(options.changeDir);
        }

        // With more than one thread, chunks are compressed on workers while the walk reads
        // on; the run's output then passes through the pipeline, so that it stays in order.
        if (m_tool.ThreadCount() > 1)
            m_pipeline = ChunkPipeline::Start(*m_archive, m_tool.LogMan(), m_tool.ThreadCount(),
                                              CNormalCompress::kOption);
        if (m_pipeline)
            m_tool.DivertOutput(&m_pipeline->Output());
        ProgressCounter& progress = m_tool.Statistics().Progress();
        m_strategy = std::make_unique<CNormalCompress>(m_pipeline.get(), &progress);
        m_writer =
            std::make_unique<CEntryWriter>(m_tool, *m_archive, *m_strategy, m_pipeline.get());

        if (create) {
            // No signal between emptying the archive and registering it for removal.
            const platform::SignalBlock block;
            m_archive->CutBack(0);
            created = true;
            const std::string& name = m_tool.ArchiveName();
            onSignal.Reset(platform::RegisterDeletePathOnSignal(
                name.starts_with('/') || startDir.empty() ? name : startDir + "/" + name));
            m_archive->WriteArchiveHeader();
        }

        SigningStart signingStart;
        if (signing) {
            m_manifest = std::make_unique<ArchiveManifest>();
            signingStart = PrepareSigning(*m_manifest, m_tool.ArchiveName(), m_tool);
            m_writer->SetDigest(m_manifest.get());
            if (signingStart.overwriteFrom)
                OverwriteFrom(*signingStart.overwriteFrom, appendStart, onRestore);
        }

        // The total for the progress line; the walk is not made for nobody.
        if (progress.Watched())
            progress.AddTotal(CountInputBytes(options.fileList));
        for (const std::string& name : options.fileList) {
            if (HasWildcard(name))
                ProcessDirectory(name);
            else
                ProcessName(name);
        }

        // Inaccessible files without -i leave no archive to sign: a new one is deleted, an
        // existing one is put back as it was.
        const bool discarded = m_tool.Inaccessible() && !options.ignoreInaccessible;
        if (signing && !discarded) {
            ReportInvalidEntries(*m_manifest, m_unverified);
            WriteSignature(*m_manifest, *m_writer, m_tool.ArchiveName(), m_tool);
        }
        if (m_pipeline)
            m_pipeline->Finish();
        StopPipeline();
        // Nothing of a longer old signature may stay behind the new one.
        if (signing && !discarded && signingStart.hadSignature)
            m_archive->CutBack(m_archive->Position());
        m_writer.reset();
        m_strategy.reset();
        // Inaccessible files without -i: nothing of this run may stay in an archive the user
        // already had (a new archive is deleted by the dispatcher).
        if (!create && discarded)
            RestoreOriginal(appendStart);
    } catch (...) {
        // What a one-thread run would have written before the failure is written first; a
        // failure among it is the one a one-thread run would have met, and is raised instead.
        std::exception_ptr failure = std::current_exception();
        if (m_pipeline) {
            try {
                m_pipeline->Settle();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        StopPipeline();
        if (!create) {
            AbandonAppend(appendStart);
        } else if (created && !(options.ignoreInaccessible && IsSigningError())) {
            // No partial archive is left behind, whatever ended the run. The name is relative
            // to the directory the run started in.
            m_writer.reset();
            m_strategy.reset();
            m_archive.reset();
            startDirectory.reset();
            platform::DeleteFile(m_tool.ArchiveName());
        }
        std::rethrow_exception(failure);
    }
    m_archive->Close();
    m_archive.reset();
}

void CCreate::OverwriteFrom(uint64_t offset, uint64_t end, platform::SignalRegistration& onSignal) {
    // The old signature entry (the archive's last entry) is kept in memory until the run has
    // succeeded, so that a failure, or a signal, can put it back.
    const uint64_t length = end - offset;
    m_savedTail.assign(static_cast<size_t>(length), 0);
    if (length > UINT32_MAX ||
        !m_archive->ReadBack(offset, m_savedTail.data(), static_cast<uint32_t>(length)))
        throw CReadExcept(m_tool.ArchiveName());
    m_savedOffset = offset;
    onSignal.Reset(platform::RegisterRestoreOnSignal(m_archive->Stream().Handle(), offset,
                                                     m_savedTail.data(), m_savedTail.size(), end));
    m_archive->MoveTo(offset);
}

void CCreate::RestoreOriginal(uint64_t length) {
    if (!m_savedTail.empty()) {
        m_archive->MoveTo(m_savedOffset);
        m_archive->Write(m_savedTail.data(), static_cast<uint32_t>(m_savedTail.size()));
    }
    m_archive->CutBack(length);
}

void CCreate::StopPipeline() noexcept {
    m_tool.DivertOutput(nullptr);
    m_writer.reset();
    m_strategy.reset();
    m_pipeline.reset();
}

void CCreate::AbandonAppend(uint64_t length) noexcept {
    try {
        m_writer.reset();
        m_strategy.reset();
        RestoreOriginal(length);
        m_archive->Close();
    } catch (...) {
        // The error that ended the run is the one reported; the archive is closed either way.
    }
}

void CCreate::ProcessName(const std::string& name) {
    platform::ListingRecord record;
    const SearchHandle search = FindFirst(name, record);
    if (search == kInvalidSearchHandle) {
        m_tool.ReportInaccessible(name);
        return;
    }
    SearchGuard guard(search);
    ArchiveFound(name, record, true);
}

void CCreate::ProcessDirectory(const std::string& pattern) {
    const std::string prefix = PatternPrefix(pattern);

    // A pattern of the file list: the directory it lists is where this walk starts.
    platform::FileIdentity start;
    const bool startKnown =
        m_walkPath.empty() && platform::GetFileIdentity(prefix.empty() ? "." : prefix, start);
    WalkPathEntry inStart(m_walkPath, startKnown ? &start : nullptr);

    platform::ListingRecord record;
    const SearchHandle search = FindFirst(pattern, record);
    if (search == kInvalidSearchHandle) {
        if (!IsEmptyDirectoryPattern(pattern, prefix))
            m_tool.ReportInaccessible(pattern);
        return;
    }
    SearchGuard guard(search);
    do {
        const std::string& file = record.fileName;
        if (file == "." || file == "..")
            continue;
        std::string name;
        if (prefix.empty()) {
            name = file;
        } else {
            name = prefix;
            if (prefix.back() != '/' && !file.starts_with('/'))
                name += '/';
            name += file;
        }
        ArchiveFound(name, record, false);
    } while (FindNext(search, record));
}

void CCreate::ArchiveFound(const std::string& name, const platform::ListingRecord& record,
                           bool countUnverified) {
    switch (GetEntryType(record)) {
    case kEntryTypeDirectory: {
        platform::FileIdentity identity;
        const bool known = platform::GetFileIdentity(name, identity);
        if (known &&
            std::find(m_walkPath.begin(), m_walkPath.end(), identity) != m_walkPath.end()) {
            m_tool.ReportInaccessible(name, "symbolic link loop");
            return;
        }
        AddResult result = AddResult::Written;
        if (!(countUnverified && (name == "." || name == ".."))) {
            CDirectory directory(m_tool, name, &record);
            result = m_writer->AddEntry(directory);
        }
        // An excluded directory's contents are all excluded: there is nothing to walk.
        if (result == AddResult::Skipped)
            return;
        WalkDirectory(name, known ? &identity : nullptr);
        return;
    }
    case kEntryTypeShortcut: {
        if (IsArchiveItself(name))
            return;
        CLink link(m_tool, name, &record);
        m_writer->AddEntry(link);
        return;
    }
    default: {
        if (name == m_tool.ArchiveName() || IsArchiveItself(name))
            return;
        CFile file(m_tool, name, &record);
        m_writer->AddEntry(file);
        if (countUnverified && file.NeedsHash() && !file.IsHashValid())
            ++m_unverified;
        return;
    }
    }
}

void CCreate::WalkDirectory(const std::string& name, const platform::FileIdentity* identity) {
    WalkPathEntry inside(m_walkPath, identity);
    ProcessDirectory(name + "/*");
}

bool CCreate::IsArchiveItself(const std::string& name) const {
    platform::FileIdentity identity;
    return m_haveArchiveIdentity && platform::GetFileIdentity(name, identity) &&
           identity == m_archiveIdentity;
}

} // namespace torvak
