#include "io/ExtractionOutput.h"

#include "base/CExcept.h"
#include "base/ExitCodes.h"
#include "base/NameUtils.h"
#include "io/ExtractPath.h"
#include "io/ExtractionDirectories.h"
#include "io/FileOperations.h"
#include "platform/SignalCleanup.h"
#include "platform/SystemError.h"
#include "platform/UnnamedFile.h"

#include <algorithm>
#include <cerrno>

namespace torvak {

namespace {

// The longest file name component most file systems take; a temporary name may not be longer.
constexpr size_t kMaxComponentLength = 255;
constexpr size_t kUniqueSuffixLength = 6; // "XXXXXX"

// The directory part of path as messages show it: "" when there is none, "/" for the root.
std::string DirectoryPart(const std::string& path, std::string& leaf) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        leaf = path;
        return std::string();
    }
    leaf = path.substr(slash + 1);
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

[[noreturn]] void ThrowForceMode(const std::string& name,
                                 int systemCode = platform::LastErrorCode()) {
    throw CExcept("TORVAK: force mode (option -j): could not delete " + PrintableName(name),
                  kExitFileExtraction, true, systemCode);
}

} // namespace

ExtractionOutput::~ExtractionOutput() {
    Discard();
    if (m_shared == nullptr && m_directory != platform::kInvalidDirectoryHandle)
        platform::CloseDirectoryHandle(m_directory);
}

std::string ExtractionOutput::Display(const std::string& leaf) const {
    if (m_directoryPath.empty())
        return leaf;
    return m_directoryPath.back() == '/' ? m_directoryPath + leaf : m_directoryPath + "/" + leaf;
}

void ExtractionOutput::Open(const ExtractionTarget& target, bool backup,
                            ExtractionDirectories* directories) {
    m_targetPath = target.path;
    m_directoryPath = DirectoryPart(target.path, m_targetLeaf);
    m_directories = directories;
    if (directories == nullptr) {
        OpenDirectoryOf(target, backup);
        return;
    }
    // What names the directory: the extraction directory and the validated path below it, or
    // the path as given.
    std::string leaf;
    const std::string key = target.validated
                                ? "V" + target.root + '\0' + DirectoryPart(target.relative, leaf)
                                : "U" + m_directoryPath;
    m_shared = directories->Find(key);
    if (m_shared != nullptr) {
        m_directory = m_shared->Handle();
        return;
    }
    OpenDirectoryOf(target, backup);
    m_shared = std::make_shared<OpenDirectory>(m_directory);
    directories->Remember(key, m_shared);
}

void ExtractionOutput::OpenDirectoryOf(const ExtractionTarget& target, bool backup) {
    std::string failed;
    int error = 0;
    if (target.validated) {
        // The extraction directory itself is the user's choice: made as its name says, links
        // on the way followed. Below it, nothing is followed.
        if (!target.root.empty() && !CreateParents(target.root + "/", backup, &failed, &error))
            throw CCreateDirExcept(failed, error);
        std::string leaf;
        const std::string relativeDirectory = DirectoryPart(target.relative, leaf);
        m_directory = platform::OpenDirectoryBeneath(target.root, relativeDirectory, true, failed);
    } else {
        // Validation is off: the user trusts the names, and the directories on the way are
        // made as the names say.
        // The message names the directory that could not be made, not the file.
        if (!CreateParents(target.path, backup, &failed, &error))
            throw CCreateDirExcept(failed, error);
        m_directory = platform::OpenDirectoryBeneath(m_directoryPath, "", false, failed);
    }
    if (m_directory == platform::kInvalidDirectoryHandle)
        throw CCreateDirExcept(failed);
}

std::string ExtractionOutput::UniqueTemplate() const {
    const size_t keep = std::min(m_targetLeaf.size(), kMaxComponentLength - kUniqueSuffixLength);
    return m_targetLeaf.substr(0, keep) + "XXXXXX";
}

void ExtractionOutput::SetTemporaryName(const std::string& leaf) {
    m_temporaryLeaf = leaf;
    m_temporaryPath = Display(leaf);
    m_cleanupSlot = platform::RegisterDeleteOnSignal(m_directory, leaf);
}

platform::FileHandle ExtractionOutput::CreateTemporary(std::optional<uint32_t> permissions) {
    const platform::FileHandle unnamed = CreateUnnamed(permissions);
    return unnamed != platform::kInvalidFileHandle ? unnamed : CreateNamed();
}

platform::FileHandle ExtractionOutput::CreateUnnamed(std::optional<uint32_t> permissions) {
    using platform::UnnamedLinkMethod;
    // A target known to be there is replaced by a rename: naming the file would fail.
    if (m_targetTaken || m_directories == nullptr || m_shared == nullptr ||
        !m_shared->TakesUnnamedFiles())
        return platform::kInvalidFileHandle;
    UnnamedLinkMethod& method = m_directories->UnnamedLink();
    if (method == UnnamedLinkMethod::Unavailable)
        return platform::kInvalidFileHandle;
    // Nobody can open the file before it has a name, so it may be made with its final
    // permissions at once, where the umask does not take any of them away.
    uint32_t mask = 0;
    const bool final = permissions.has_value() && (*permissions & ~0777u) == 0 &&
                       m_directories->CreationMask(mask) && (*permissions & mask) == 0;
    const platform::FileHandle file =
        platform::CreateUnnamedFileIn(m_directory, final ? *permissions : 0600);
    if (file == platform::kInvalidFileHandle) {
        // Any other failure is the named file's to report.
        if (platform::IsUnnamedFileUnsupported(platform::LastErrorCode()))
            m_shared->RefuseUnnamedFiles();
        return platform::kInvalidFileHandle;
    }
    if (method == UnnamedLinkMethod::Unknown && !LearnUnnamedLink(method)) {
        platform::CloseFileHandle(file);
        return platform::kInvalidFileHandle;
    }
    m_unnamed = platform::DuplicateFileHandle(file);
    if (m_unnamed == platform::kInvalidFileHandle) {
        platform::CloseFileHandle(file);
        return platform::kInvalidFileHandle;
    }
    m_temporaryPath = m_targetPath;
    if (final)
        m_createdPermissions = permissions;
    return file;
}

bool ExtractionOutput::LearnUnnamedLink(platform::UnnamedLinkMethod& method) {
    // An empty unnamed file is named with a unique temporary name, which goes again at once;
    // signals are held back meanwhile, so that an interrupted run cannot leave it behind.
    const platform::FileHandle probe = platform::CreateUnnamedFileIn(m_directory);
    if (probe == platform::kInvalidFileHandle)
        return false;
    {
        const platform::SignalBlock block;
        std::string leaf = UniqueTemplate();
        if (platform::LinkUnnamedFileUnique(probe, m_directory, leaf, method))
            platform::DeleteFileIn(m_directory, leaf);
    }
    platform::CloseFileHandle(probe);
    return method != platform::UnnamedLinkMethod::Unavailable;
}

platform::FileHandle ExtractionOutput::CreateNamed() {
    std::string leaf = UniqueTemplate();
    // No signal between the create and its registration for removal.
    const platform::SignalBlock block;
    const platform::FileHandle handle = platform::CreateUniqueFileIn(m_directory, leaf);
    if (handle == platform::kInvalidFileHandle)
        throw CExcept("TORVAK: could not create a temporary file for " +
                          PrintableName(m_targetPath),
                      kExitFileExtraction, true);
    SetTemporaryName(leaf);
    return handle;
}

bool ExtractionOutput::TargetStatus(platform::FileStatus& status) const {
    return platform::GetLinkStatusIn(m_directory, m_targetLeaf, status);
}

void ExtractionOutput::CheckTargetRemovable() {
    platform::FileStatus status;
    if (!TargetStatus(status))
        return; // nothing there
    m_targetTaken = true;
    if (status.IsDirectory())
        ThrowForceMode(m_targetPath, EISDIR);
    std::string aside = UniqueTemplate();
    const platform::FileHandle placeholder = platform::CreateUniqueFileIn(m_directory, aside);
    if (placeholder == platform::kInvalidFileHandle)
        ThrowForceMode(m_targetPath);
    platform::CloseFileHandle(placeholder);
    if (!platform::RenameWithin(m_directory, m_targetLeaf, aside)) {
        const int error = platform::LastErrorCode();
        platform::DeleteFileIn(m_directory, aside);
        ThrowForceMode(m_targetPath, error);
    }
    if (!platform::RenameWithin(m_directory, aside, m_targetLeaf))
        throw CExcept("TORVAK: force mode (option -j): could not move " +
                          PrintableName(Display(aside)) + " back to " + m_targetPath,
                      kExitFileExtraction, true);
}

bool ExtractionOutput::Discard() {
    if (m_unnamed != platform::kInvalidFileHandle) {
        // The caller has closed (or will close) its own handle: then the file is gone.
        platform::CloseFileHandle(m_unnamed);
        m_unnamed = platform::kInvalidFileHandle;
        return true;
    }
    if (m_temporaryLeaf.empty())
        return true;
    const bool removed = platform::DeleteFileIn(m_directory, m_temporaryLeaf);
    if (removed || platform::LastErrorCode() == ENOENT) {
        platform::UnregisterOnSignal(m_cleanupSlot);
        m_cleanupSlot = -1;
        m_temporaryLeaf.clear();
    }
    return removed;
}

void ExtractionOutput::Commit() {
    if (m_unnamed != platform::kInvalidFileHandle) {
        platform::UnnamedLinkMethod& method = m_directories->UnnamedLink();
        if (platform::LinkUnnamedFile(m_unnamed, m_directory, m_targetLeaf, method)) {
            platform::CloseFileHandle(m_unnamed);
            m_unnamed = platform::kInvalidFileHandle;
            return;
        }
        // Something has the name (or the file could not be named there): the file is named
        // with a unique temporary name and replaces the target in one rename. The files after
        // it in this directory will most likely replace files too, so they are made with a
        // name from the start.
        m_shared->RefuseUnnamedFiles();
        const platform::SignalBlock block;
        std::string leaf = UniqueTemplate();
        if (!platform::LinkUnnamedFileUnique(m_unnamed, m_directory, leaf, method)) {
            const int error = platform::LastErrorCode();
            Discard();
            throw CExcept("TORVAK: could not create a temporary file for " +
                              PrintableName(m_targetPath),
                          kExitFileExtraction, true, error);
        }
        SetTemporaryName(leaf);
        platform::CloseFileHandle(m_unnamed);
        m_unnamed = platform::kInvalidFileHandle;
        RenameOverTarget();
        return;
    }
    // No signal between the rename and the end of the registration: the handler must not
    // remove a file that has the temporary name again by then.
    const platform::SignalBlock block;
    RenameOverTarget();
}

void ExtractionOutput::RenameOverTarget() {
    if (!platform::RenameWithin(m_directory, m_temporaryLeaf, m_targetLeaf)) {
        const int error = platform::LastErrorCode();
        Discard();
        if (error == EISDIR) {
            // A directory has the name: it is not replaced by a file.
            throw CExcept("TORVAK: could not delete " + PrintableName(m_targetPath),
                          kExitFileExtraction, true, EISDIR);
        }
        throw CExcept("TORVAK: could not rename " + PrintableName(m_temporaryPath) + " to " +
                          PrintableName(m_targetPath),
                      kExitFileExtraction, true, error);
    }
    platform::UnregisterOnSignal(m_cleanupSlot);
    m_cleanupSlot = -1;
    m_temporaryLeaf.clear();
}

platform::DirectoryHandle OpenExtractedDirectory(const std::string& name, const std::string& root,
                                                 const std::string& relative) {
    std::string failed;
    if (!relative.empty())
        return platform::OpenDirectoryBeneath(root, relative, false, failed);
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return platform::OpenDirectoryBeneath(std::string(), name, false, failed);
    return platform::OpenDirectoryBeneath(slash == 0 ? std::string("/") : name.substr(0, slash),
                                          name.substr(slash + 1), false, failed);
}

} // namespace torvak
