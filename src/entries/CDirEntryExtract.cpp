// The extraction side of the entry objects: placing an entry on disk (PrepareOutput) and the
// data pass (Process) that reads, checks and writes its data.
//
// A regular file (and a link or shortcut, which are extracted as plain files holding their
// data) is never written under its final name: PrepareOutput creates a unique temporary file
// next to it and the data pass writes there. Every failure of the data pass closes and
// deletes that file; the extract command renames it over the target only once the data are
// complete and their checksum matched (CExtract.cpp).
//
// Before anything is created below the extraction directory, the validated path is walked
// and a symbolic link on the way is refused (ExtractPath.h), so an entry can never be written
// outside the extraction directory through a link planted in the target tree. Extraction
// itself never creates links.
#include "archive/ArchiveFile.h"
#include "archive/EntryDataReader.h"
#include "base/CExcept.h"
#include "base/CLogMan.h"
#include "base/COptions.h"
#include "base/CStatistics.h"
#include "base/CommandNumbers.h"
#include "base/ExitCodes.h"
#include "base/NameUtils.h"
#include "base/RunContext.h"
#include "entries/CDirEntry.h"
#include "entries/CDirectory.h"
#include "entries/IFileDigest.h"
#include "io/CFileStream.h"
#include "io/ExtractPath.h"
#include "io/ExtractionOutput.h"
#include "io/FileInfo.h"
#include "io/FileOperations.h"
#include "platform/BackupStreamParser.h"
#include "platform/Files.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace torvak {

namespace {

// The longest file name component most file systems take; a temporary name may not be longer.
constexpr size_t kMaxComponentLength = 255;
constexpr size_t kUniqueSuffixLength = 6; // "XXXXXX"

// Numbers of the "could not delete" error after a failed data pass, by what failed.
constexpr int kDeleteAfterWriteError = kExitWrite;
constexpr int kDeleteAfterDecompError = kExitDecompress;
constexpr int kDeleteAfterChecksumError = kExitChecksum;

bool Extracting(const RunContext& context) {
    return context.Command() == kCommandExtract;
}

// Where the entry called name goes, validated unless -xnopvalid (validation applies when
// extracting only).
ExtractionTarget TargetOf(const RunContext& context, const std::string& name) {
    const COptions& options = context.Options();
    const bool validate = Extracting(context) && !options.noPathValidation;
    ExtractionTarget target = ResolveExtractionTarget(name, validate, options.extractDir);
    if (target.path.empty()) {
        // The extract command skips such entries before they get here; nothing may ever be
        // written to the extraction directory itself in their place.
        throw CExcept("TORVAK: " + PrintableName(name) +
                          " not extracted: no path is left after path validation",
                      kExitFileExtraction, false);
    }
    return target;
}

// The template of the temporary file next to name: name followed by "XXXXXX". When the last
// component is too long to take six more characters, it is cut, so that files whose names are
// close to the limit can still be extracted.
std::string TemporaryTemplate(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t keep = std::min(name.size() - start, kMaxComponentLength - kUniqueSuffixLength);
    return name.substr(0, start + keep) + "XXXXXX";
}

[[noreturn]] void ThrowForceMode(const std::string& name,
                                 int systemCode = platform::LastErrorCode()) {
    throw CExcept("TORVAK: force mode (option -j): could not delete " + PrintableName(name),
                  kExitFileExtraction, true, systemCode);
}

// Force mode: the existing file must be removable before any data is read. It is not removed
// yet (that happens only once the new data are complete and checked): moving it to a unique
// name next to it and back proves that it could be, since renaming and deleting need the same
// rights on POSIX.
void CheckForceMode(const std::string& name) {
    platform::FileStatus status;
    if (!platform::GetLinkStatus(name, status))
        return; // nothing there
    if (status.IsDirectory()) {
        ThrowForceMode(name, EISDIR);
    }
    std::string aside = TemporaryTemplate(name);
    const int descriptor = CreateUniqueFile(aside);
    if (descriptor < 0)
        ThrowForceMode(name);
    CloseUniqueFile(descriptor);
    DeleteFile(aside);
    if (!Rename(name, aside))
        ThrowForceMode(name);
    if (!Rename(aside, name))
        throw CExcept("TORVAK: force mode (option -j): could not move " + PrintableName(aside) +
                          " back to " + name,
                      kExitFileExtraction, true);
}

// After a failed data pass: closes the output and deletes it. When it cannot be deleted,
// raises CExcept "could not delete" with deleteErrorNumber instead of the original error.
void DiscardOutput(CDirEntry& entry, bool write, int deleteErrorNumber) {
    if (!write)
        return;
    CFileStream* file = entry.DataFile();
    if (file != nullptr)
        file->Close();
    const bool removed = entry.Extraction() != nullptr ? entry.Extraction()->Discard()
                         : file != nullptr             ? DeleteFile(entry.GetOutputName())
                                                       : true;
    if (!removed)
        throw CExcept("TORVAK: could not delete " + PrintableName(entry.GetOutputName()),
                      deleteErrorNumber, true);
}

// After a successful data pass: closes the output file, so that a write the system reports
// only when the file is closed still fails the entry (and discards its output). backup: the
// backup flag of the run.
void CloseOutput(CDirEntry& entry, bool backup) {
    CFileStream* file = entry.DataFile();
    if (file == nullptr || !file->IsOpen())
        return;
    CFileStream& stream = *file;
    if (entry.Extraction() != nullptr) {
        // Mode and times go through the descriptor of the exclusive create, while it is open:
        // never through a name someone could have pointed elsewhere meanwhile.
        const EntryHeader& header = entry.Header();
        if (backup || !entry.Extraction()->HasPermissions(header.mode & kModePermissionMask))
            SetModeOf(stream, entry.GetOutputName(), header.mode, backup);
        SetFileTimesOf(stream, entry.GetOutputName(), header.mode, header.date, header.dateHigh,
                       backup);
    }
    if (!stream.Close()) {
        // The close's code is kept before the output is discarded; a failed delete raises its
        // own error instead.
        const int error = static_cast<int>(stream.LastError());
        DiscardOutput(entry, true, kDeleteAfterWriteError);
        throw CWriteExcept(entry.GetName(), error);
    }
}

} // namespace

void CDirEntry::Process(ArchiveFile& archive) {
    Process(archive, false);
}

void CDirEntry::Process(ArchiveFile& archive, bool hashOnly) {
    RunContext& tool = m_context;
    const COptions& options = tool.Options();
    const bool extract = Extracting(tool);
    const bool write = (IsManifest() && hashOnly) || extract;
    // The manifest lists the file under its name in the archive, not under the name -lower or
    // -flat present or the place it is extracted to.
    const std::string storedName = m_archiveName;

    if (options.printStatistics && !hashOnly)
        tool.Statistics().AddFile();
    if (options.verbose && !hashOnly)
        tool.LogMan().Print((extract ? "x " : "d ") + PrintableName(m_name));
    if (write)
        PrepareOutput();

    const uint64_t size = m_header.Size();
    IFileDigest* digest = NeedsHash() ? GetHashHandle() : nullptr;
    m_hashValid = false;
    if (size == 0 || IsDirectory()) {
        // An empty file has no data: its digest is that of no bytes.
        if (size == 0 && m_header.type == kTypeRegular && digest != nullptr)
            m_hashValid = digest->Begin(storedName) && digest->Finish();
        if (write && !IsDirectory())
            CloseOutput(*this, m_context.BackupArchive());
        return;
    }
    if (NeedsHash() && (digest == nullptr || !digest->Begin(storedName))) {
        // The digest cannot be begun (the manifest does not list the file): its data are not
        // read, and the extract command discards the output as an entry whose digest could
        // not be confirmed.
        return;
    }

    const bool backup = archive.BackupVariant();
    IByteStream& stream = DataStream();
    // Only a file takes a backup stream, and only a file has a system error code to report.
    CFileStream* file = DataFile();
    const auto lastError = [file] {
        return file != nullptr ? static_cast<int>(file->LastError()) : 0;
    };
    bool writeFailed = false;
    // A backup stream is parsed whether it is written or only verified, and it may describe
    // no file larger than itself (no sparse block far beyond it): a malformed one is a data
    // error of the entry in both commands.
    std::optional<platform::BackupStreamParser> check;
    if (backup && !write) {
        check.emplace([](uint64_t, const uint8_t*, size_t) { return true; });
        check->SetFileSizeLimit(size);
    }
    if (backup && write && file != nullptr)
        file->LimitBackupFileSize(size);
    const auto malformed = [&](const std::string& reason) {
        return CDecompExcept(m_name + " (malformed backup stream" +
                             (reason.empty() ? std::string() : ": " + reason) + ")");
    };
    EntryDataSink sink = [&](const uint8_t* data, uint32_t length) {
        // Every byte goes into the digest in order, as it is delivered.
        if (digest != nullptr)
            digest->Update(data, length);
        if (!write) {
            if (check && check->Feed(data, length) != platform::BackupStreamParser::Status::Ok)
                throw malformed(check->Error());
            return;
        }
        uint32_t done = 0;
        const bool ok = !backup           ? stream.Write(data, length, &done)
                        : file != nullptr ? file->WriteBackup(data, length, &done)
                                          : false;
        if (!ok || done != length) {
            if (backup && lastError() == EBADMSG)
                throw malformed(std::string());
            writeFailed = true;
            throw CWriteExcept(m_name, lastError());
        }
    };

    try {
        ReadEntryData(archive, m_header, m_name, sink);
        if (check && check->Finish() != platform::BackupStreamParser::Status::Ok)
            throw malformed(check->Error());
        if (write && backup && file != nullptr && !file->FinishBackup()) {
            // The backup stream was malformed or ended inside a stream.
            if (lastError() == EBADMSG)
                throw malformed(std::string());
            writeFailed = true;
            throw CWriteExcept(m_name, lastError());
        }
    } catch (const CDecompExcept&) {
        DiscardOutput(*this, write, kDeleteAfterDecompError);
        throw;
    } catch (const CChecksumExcept&) {
        DiscardOutput(*this, write, kDeleteAfterChecksumError);
        throw;
    } catch (...) {
        DiscardOutput(*this, write, writeFailed ? kDeleteAfterWriteError : kExitFileExtraction);
        throw;
    }
    if (digest != nullptr)
        m_hashValid = digest->Finish();
    if (write)
        CloseOutput(*this, m_context.BackupArchive());
}

void CDirEntry::PrepareOutput() {
    const ExtractionTarget target = TargetOf(m_context, m_name);
    CheckExtractionPath(target, false);
    m_name = target.path;
    m_outputName = m_name;

    const COptions& options = m_context.Options();
    if (Extracting(m_context) || IsManifest()) {
        // The directory is reached without following links and held open; the temporary file
        // is created in it exclusively and written through the descriptor of that create. The
        // signature entry, which verify writes as well (under its -manifest name), is written
        // the same way: never through a link planted under that name.
        m_extraction = std::make_unique<ExtractionOutput>();
        m_extraction->Open(target, m_context.BackupArchive(), m_directories);
        if (options.force)
            m_extraction->CheckTargetRemovable();
        // In the standard variant the file's permissions are its mode's: it may be made with
        // them. The backup variant derives them from attributes when the data are complete.
        const platform::FileHandle handle = m_extraction->CreateTemporary(
            m_context.BackupArchive()
                ? std::nullopt
                : std::optional<uint32_t>(m_header.mode & kModePermissionMask));
        m_outputName = m_extraction->TemporaryPath();
        OwnStream().Adopt(handle);
        return;
    }

    // The message names the directory that could not be made, not the file.
    std::string failedDirectory;
    int createError = 0;
    if (!CreateParents(m_name, m_context.BackupArchive(), &failedDirectory, &createError))
        throw CCreateDirExcept(failedDirectory, createError);
    if (options.force)
        CheckForceMode(m_name);

    IByteStream& stream = DataStream();
    stream.Open(m_outputName, OPEN_WRITE | OPEN_CREATE);
    if (!stream.IsOpen()) {
        const CFileStream* file = DataFile();
        const int error = file != nullptr ? static_cast<int>(file->LastError()) : 0;
        if (m_outputName != m_name)
            DeleteFile(m_outputName);
        throw CExcept("TORVAK: could not open for writing " + PrintableName(m_outputName),
                      kExitFileExtraction, true, error);
    }
}

void CDirectory::PrepareOutput() {
    const ExtractionTarget target = TargetOf(m_context, m_name);
    CheckExtractionPath(target, true);
    m_name = target.path;
    m_outputName = m_name;

    int error = 0;
    const bool existed = Accessible(m_name, error);
    SetExisted(existed);
    if (existed) {
        platform::FileStatus status;
        if (!platform::GetFileStatus(m_name, status) || !status.IsDirectory()) {
            // Something else has the name: nothing could be extracted into it.
            throw CCreateDirExcept(m_name, EEXIST);
        }
        if (m_context.Options().setDirPermissions) {
            // Through a descriptor opened without following links: the directory that was
            // checked, never what a link put in its place leads to.
            const platform::DirectoryHandle handle =
                OpenExtractedDirectory(m_name, target.root, target.relative);
            const bool changed = handle != platform::kInvalidDirectoryHandle &&
                                 platform::ChangeHandleMode(handle, (status.mode & 07777) | 0700);
            const int modeError = platform::LastErrorCode();
            if (handle != platform::kInvalidDirectoryHandle)
                platform::CloseDirectoryHandle(handle);
            if (!changed)
                throw CChgModExcept(m_name, modeError);
        }
        return;
    }
    if (error != ENOENT) {
        throw CAccessExcept(m_name, error);
    }
    // A parent that cannot be made is named in the message, not the directory below it.
    std::string failedDirectory;
    int createError = 0;
    if (!CreateParents(m_name, m_context.BackupArchive(), &failedDirectory, &createError))
        throw CCreateDirExcept(failedDirectory, createError);
    if (!CreateDirectory(m_name, m_context.BackupArchive(), &createError))
        throw CCreateDirExcept(m_name, createError);
}

} // namespace torvak
