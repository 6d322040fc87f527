#include "commands/CExtract.h"

#include "base/CommandNumbers.h"
#include "base/ExitCodes.h"
#include "base/NameUtils.h"

#include "archive/ArchiveFile.h"
#include "base/CExcept.h"
#include "base/CLogMan.h"
#include "base/COptions.h"
#include "base/CStatistics.h"
#include "base/RunContext.h"
#include "commands/ArchiveReading.h"
#include "entries/CDirEntry.h"
#include "entries/EntryWalk.h"
#include "io/BackupSecurity.h"
#include "io/ExtractPath.h"
#include "io/ExtractionDirectories.h"
#include "io/ExtractionOutput.h"
#include "io/FileOperations.h"
#include "legacy/LegacyReader.h"
#include "manifest/ArchiveSigning.h"
#include "platform/DirectoryHandle.h"
#include "platform/Files.h"
#include "platform/SystemError.h"

#include <cerrno>

namespace torvak {

namespace {

bool IsLinkType(uint32_t mode) {
    return (mode & kModeTypeMask) == kModeLink;
}

// Deletes a temporary output file when the restoring steps fail before it has replaced its
// target, so that no temporary file is left behind.
class TemporaryFileGuard {
public:
    explicit TemporaryFileGuard(const std::string& name) : m_name(name) {}
    ~TemporaryFileGuard() {
        if (!m_name.empty())
            DeleteFile(m_name);
    }
    void Dismiss() { m_name.clear(); }

private:
    std::string m_name;
};

// A directory handle closed however the caller leaves.
class DirectoryGuard {
public:
    explicit DirectoryGuard(platform::DirectoryHandle handle) : m_handle(handle) {}
    ~DirectoryGuard() {
        if (Valid())
            platform::CloseDirectoryHandle(m_handle);
    }
    DirectoryGuard(const DirectoryGuard&) = delete;
    DirectoryGuard& operator=(const DirectoryGuard&) = delete;
    bool Valid() const { return m_handle != platform::kInvalidDirectoryHandle; }
    platform::DirectoryHandle Get() const { return m_handle; }

private:
    platform::DirectoryHandle m_handle;
};

// Puts the complete, checked temporary file in place of name. Whatever has that name is
// removed first (a symbolic link is removed itself, never followed); a directory is not
// replaced by a file.
void ReplaceTarget(const std::string& output, const std::string& name) {
    platform::FileStatus status;
    if (platform::GetLinkStatus(name, status)) {
        if (status.IsDirectory())
            throw CExcept("TORVAK: could not delete " + PrintableName(name), kExitFileExtraction,
                          true, EISDIR);
        if (!DeleteFile(name))
            throw CExcept("TORVAK: could not delete " + PrintableName(name), kExitFileExtraction,
                          true);
    }
    if (!Rename(output, name))
        throw CExcept("TORVAK: could not rename " + PrintableName(output) + " to " +
                          PrintableName(name),
                      kExitFileExtraction, true);
}

} // namespace

void CExtract::Execute() {
    const COptions& options = m_tool.Options();
    const bool extract = m_tool.Command() == kCommandExtract;
    const std::string done = extract ? "extracted" : "tested";

    ReadBuffers buffers;
    EntrySelector selector(options.fileList);
    const unsigned threads = m_tool.ThreadCount();
    for (const std::string& name : options.ArchiveNames()) {
        bool legacy = false;
        std::unique_ptr<ArchiveFile> archive = OpenCheckedArchive(name, m_tool, legacy);
        if (legacy)
            RunLegacyExtractor();
        if (!archive)
            continue;
        archive->CountProgress(m_tool.Statistics().Progress());
        if (archive->BackupVariant()) {
            std::string errorText;
            if (!EnablePrivileges(errorText))
                throw CAddPrivilegeExcept(errorText);
        }
        PrintProcessingLine(*archive, m_tool);
        archive->SetBuffers(&buffers);
        // With -V or -S the signature is checked before the entries; every file's digest is
        // checked while its data are read, and the failures are reported after the last.
        const bool checking = options.verifySignature || options.sign;
        ArchiveManifest manifest;
        if (checking)
            VerifyArchiveSignature(manifest, *archive, m_tool);
        // Decode ahead on worker threads while this one writes (or checks) the entries in
        // archive order; with names given, only the selected entries' data.
        EnableReadAhead(*archive, selector, threads);

        m_directories.clear();
        m_claimedPaths.Clear();
        m_skippedCount = 0;
        const uint32_t selected =
            ProcessEntries(*archive, selector, extract, checking ? &manifest : nullptr);
        if (checking) {
            ReportInvalidEntries(manifest, m_invalidCount);
            PrintSignatureInfo(manifest.Context(), m_tool);
        }
        if (extract)
            CompleteDirectories();
        if (selected < selector.NameCount() || m_skippedCount != 0) {
            m_tool.SetExitCode(kExitNotAllSelected);
            m_tool.LogMan().Print("TORVAK: not all files could be " + done);
        }
        archive.reset();
        if (!m_legacyRan)
            m_tool.LogMan().Print("TORVAK: " + std::to_string(m_filesCount) + " file(s) " + done);
    }
}

uint32_t CExtract::ProcessEntries(ArchiveFile& archive, EntrySelector& selector, bool extract,
                                  IFileDigest* digest) {
    const COptions& options = m_tool.Options();
    uint32_t selected = 0;
    // Declared before the walk: the entries' files hold on to its directories.
    ExtractionDirectories directories;
    EntryWalk walk(archive, m_tool);
    walk.SetDigest(digest);
    walk.SetExtractionDirectories(&directories);
    for (CDirEntry* entry = walk.FirstEntry(); entry != nullptr; entry = walk.NextEntry()) {
        std::string name = entry->GetName();
        std::string output = entry->GetOutputName();
        const uint32_t mode = entry->Header().mode;
        const int64_t date = entry->Header().date;
        const uint32_t dateHigh = entry->Header().dateHigh;
        const std::vector<uint8_t> extra = entry->ExtraData();
        bool setPermissions = options.setDirPermissions;
        const bool isDirectory = entry->IsDirectory();

        // The signature entry is extracted only under an explicit -manifest name.
        if (archive.CurrentIsSignature() && options.manifestFile == nullptr)
            continue;
        // It is presented under its -manifest name; when checking signatures, its stored name
        // among the listed names selects it too.
        const bool signatureListed = archive.CurrentIsSignature() &&
                                     (options.verifySignature || options.sign) &&
                                     selector.Lists(std::string(kSignatureName));
        if (!selector.Select(name, isDirectory) && !signatureListed)
            continue;

        // A name that validation reduces to nothing ("..", "a/..", "/") has no place of its
        // own: writing it would mean the extraction directory itself.
        const ExtractionTarget target =
            extract ? ResolveExtractionTarget(name, !options.noPathValidation, options.extractDir)
                    : ExtractionTarget();
        const std::string& targetPath = target.path;
        if (extract && targetPath.empty()) {
            m_tool.LogMan().Print("TORVAK: " + PrintableName(name) +
                                  " not extracted: no path is left after path validation");
            ++m_skippedCount;
            continue;
        }
        // Two different names that clean to one path ("C:/x" and "D:/x") must not silently
        // replace each other: the first keeps the path. The same name again (a newer copy
        // appended to the archive) replaces it as before.
        if (extract && !isDirectory) {
            std::string holder;
            if (!m_claimedPaths.Claim(targetPath, name, holder)) {
                m_tool.LogMan().Print("TORVAK: " + PrintableName(name) +
                                      " not extracted: its path " + PrintableName(targetPath) +
                                      " was already taken by " + PrintableName(holder));
                ++m_skippedCount;
                continue;
            }
        }

        // The verify command writes the signature entry too, under its -manifest name.
        const bool manifestOut = !extract && archive.CurrentIsSignature();
        entry->Process(archive, manifestOut);
        if (extract || manifestOut) {
            name = entry->GetName();
            output = entry->GetOutputName();
        }

        if (!(isDirectory && entry->Existed()))
            setPermissions = true; // directories made by the extraction get their permissions
        const bool failed = entry->NeedsHash() && !entry->IsHashValid();
        if (failed) {
            ++m_invalidCount;
            // Releasing the entry removes its temporary file.
            const bool byName = extract && entry->Extraction() == nullptr && output != name;
            walk.ReleaseEntry();
            if (byName)
                DeleteFile(output);
            continue;
        }
        ++m_filesCount;
        ++selected;
        if (!extract && !manifestOut)
            continue;

        if (!extra.empty()) {
            std::string errorText;
            if (!ApplySecurityDescriptor(output, extra.data(), extra.size(), errorText))
                m_tool.LogMan().Print(errorText);
        }
        if (isDirectory) {
            walk.ReleaseEntry();
            m_directories.push_back(
                {name, date, dateHigh, mode, setPermissions, target.root, target.relative});
            continue;
        }
        if (ExtractionOutput* place = entry->Extraction()) {
            // Mode and times were set through the file's own descriptor when its data were
            // complete; one rename in the directory held open puts it in place.
            place->Commit();
            walk.ReleaseEntry();
            continue;
        }
        // Written under its final name (the signature entry under its -manifest name).
        TemporaryFileGuard guard(output == name ? std::string() : output);
        SetMode(output, mode, m_tool.BackupArchive());
        walk.ReleaseEntry(); // closes the output file
        SetFileTimes(output, mode, date, dateHigh, m_tool.BackupArchive());
        if (output != name)
            ReplaceTarget(output, name);
        guard.Dismiss();
    }
    return selected;
}

void CExtract::CompleteDirectories() {
    // Deepest first: a directory whose own permissions forbid entering it must not stop its
    // subdirectories from being completed.
    for (auto it = m_directories.rbegin(); it != m_directories.rend(); ++it) {
        const QueuedDirectory& directory = *it;
        const bool ignoreFailure = !m_tool.BackupArchive() && IsLinkType(directory.mode);
        // Reopened without following links: a directory swapped for a link since it was made
        // is refused, never the place the link leads to changed.
        DirectoryGuard handle(
            OpenExtractedDirectory(directory.name, directory.root, directory.relative));
        if (!handle.Valid() || !SetDirectoryTimeOf(handle.Get(), directory.date, directory.dateHigh,
                                                   m_tool.BackupArchive())) {
            if (!ignoreFailure)
                throw CChgDateExcept(directory.name);
        }
        if (directory.setPermissions) {
            if (!handle.Valid()) {
                if (!ignoreFailure)
                    throw CChgModExcept(directory.name);
            } else {
                SetDirectoryModeOf(handle.Get(), directory.name, directory.mode,
                                   m_tool.BackupArchive());
            }
        }
        // The hidden and system attributes have no POSIX form: they change nothing here, so
        // the name is not looked up again for them.
    }
    m_directories.clear();
}

void CExtract::RunLegacyExtractor() {
    if (m_legacyRan)
        return;
    m_legacyRan = true;
    const COptions& options = m_tool.Options();
    const LegacyResult result = LegacyMain(options.argc, options.argv, &m_tool.LogMan());
    if (!result.success) {
        if (!result.message.empty())
            m_tool.LogMan().Print(result.message);
        m_tool.SetExitCode(result.code);
    } else if (result.unplaced != 0) {
        // As for an archive of the current format: entries left out because their names
        // clean to nothing make the run one that could not extract every file.
        m_tool.SetExitCode(kExitNotAllSelected);
        m_tool.LogMan().Print("TORVAK: not all files could be extracted");
    }
    m_legacyCount = result.extracted;
    m_filesCount += m_legacyCount;
}

} // namespace torvak
