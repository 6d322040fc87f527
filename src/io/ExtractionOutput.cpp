#include "io/ExtractionOutput.h"

#include "base/CExcept.h"
#include "base/ExitCodes.h"
#include "base/NameUtils.h"
#include "io/ExtractPath.h"
#include "io/ExtractionDirectories.h"
#include "io/FileOperations.h"
#include "platform/SignalCleanup.h"
#include "platform/SystemError.h"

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

platform::FileHandle ExtractionOutput::CreateTemporary() {
    const size_t keep = std::min(m_targetLeaf.size(), kMaxComponentLength - kUniqueSuffixLength);
    std::string leaf = m_targetLeaf.substr(0, keep) + "XXXXXX";
    // No signal between the create and its registration for removal.
    const platform::SignalBlock block;
    const platform::FileHandle handle = platform::CreateUniqueFileIn(m_directory, leaf);
    if (handle == platform::kInvalidFileHandle)
        throw CExcept("TORVAK: could not create a temporary file for " +
                          PrintableName(m_targetPath),
                      kExitFileExtraction, true);
    m_temporaryLeaf = leaf;
    m_temporaryPath = Display(leaf);
    m_cleanupSlot = platform::RegisterDeleteOnSignal(m_directory, leaf);
    return handle;
}

bool ExtractionOutput::TargetStatus(platform::FileStatus& status) const {
    return platform::GetLinkStatusIn(m_directory, m_targetLeaf, status);
}

void ExtractionOutput::CheckTargetRemovable() {
    platform::FileStatus status;
    if (!TargetStatus(status))
        return; // nothing there
    if (status.IsDirectory())
        ThrowForceMode(m_targetPath, EISDIR);
    const size_t keep = std::min(m_targetLeaf.size(), kMaxComponentLength - kUniqueSuffixLength);
    std::string aside = m_targetLeaf.substr(0, keep) + "XXXXXX";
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
    // No signal between the rename and the end of the registration: the handler must not
    // remove a file that has the temporary name again by then.
    const platform::SignalBlock block;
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
