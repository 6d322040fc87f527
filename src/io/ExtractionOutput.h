#pragma once
// Where one extracted file is written: the directory it goes into, held open by a descriptor
// that was reached component by component without following links (created where missing),
// and the names of the file's temporary and final forms in that directory.
//
// Race safety: after Open, nothing is looked up by path below the extraction directory. The
// temporary file is created exclusively through the directory descriptor and written, chmod-ed
// and dated through the descriptor of that create; it replaces the target with one rename
// relative to the same directory descriptor. A local user who swaps a directory on the way for
// a symbolic link, or plants a link under the temporary or the final name, cannot make the run
// write, chmod, date or replace anything outside the directory it opened.
//
// Where the system allows it (platform/UnnamedFile.h), the file is first made without any
// name in the directory and given the target's name only when it is committed; such a file
// cannot be reached by anyone before and vanishes by itself if the run fails or is killed.
// A name that is taken at that point (an existing target, or a link planted there) is never
// touched by that step: the file then gets a temporary name and replaces the target in one
// rename, as a named temporary file does.
//
// While a named temporary file exists it is also registered for removal when the process is
// ended by SIGINT, SIGTERM or SIGHUP (platform/SignalCleanup.h).

#include "platform/DirectoryHandle.h"
#include "platform/UnnamedFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace torvak {

struct ExtractionTarget;
class ExtractionDirectories;
class OpenDirectory;

class ExtractionOutput {
public:
    ExtractionOutput() = default;
    // Deletes a temporary file that was neither committed nor discarded (never raises) and
    // closes the directory.
    ~ExtractionOutput();

    ExtractionOutput(const ExtractionOutput&) = delete;
    ExtractionOutput& operator=(const ExtractionOutput&) = delete;

    // Opens the directory of target's path, creating the missing directories. A validated
    // target is opened below its root without following any link; an unvalidated one (the
    // user turned validation off) opens the directory part of its path as given, and its last
    // component only without following a link. Raises CCreateDirExcept with the path of the
    // directory that could not be opened or made. backup: the backup flag of the run (the
    // directories on the way are made as CreateParents makes them then). directories (may be
    // null): the directories kept open from one file to the next; the directory is taken from
    // there when it is the one the file before went into, and left there for the next.
    void Open(const ExtractionTarget& target, bool backup,
              ExtractionDirectories* directories = nullptr);

    // Creates the temporary file in the target's directory: unnamed where the directories kept
    // open (Open) tell that this can be done and pays, otherwise next to the target under its
    // name cut to fit the length limit of a component, six unique characters added. Returns
    // its open handle, owned by the caller. Raises CExcept 28 "TORVAK: could not create a
    // temporary file for " + target path.
    // permissions (0777 at most), when given, are the file's final permission bits: an unnamed
    // file gets them from the start where the umask leaves them whole (HasPermissions).
    platform::FileHandle CreateTemporary(std::optional<uint32_t> permissions = std::nullopt);

    // True when the temporary file was created with exactly these permission bits, so that
    // setting them again is not needed.
    bool HasPermissions(uint32_t permissions) const {
        return m_createdPermissions == std::optional<uint32_t>(permissions);
    }

    // The target's path and the temporary file's path, as messages show them (the target's
    // path while the temporary file has no name).
    const std::string& TargetPath() const { return m_targetPath; }
    const std::string& TemporaryPath() const { return m_temporaryPath; }
    bool HasTemporary() const {
        return !m_temporaryLeaf.empty() || m_unnamed != platform::kInvalidFileHandle;
    }
    bool TemporaryIsUnnamed() const { return m_unnamed != platform::kInvalidFileHandle; }

    // Describes what has the target's name now, without following a link. False when nothing.
    bool TargetStatus(platform::FileStatus& status) const;

    // Force mode (-j): proves that the existing target could be removed, by moving it to a
    // unique name next to it and back (renaming and deleting need the same rights). Raises the
    // force-mode errors (28).
    void CheckTargetRemovable();

    // Removes the temporary file (an unnamed one goes when its last handle is closed); false
    // when that fails (errno tells why).
    bool Discard();

    // Puts the temporary file in place of the target. An unnamed file is given the target's
    // name when nothing has it; otherwise it is given a temporary name (raising CExcept 28
    // "TORVAK: could not create a temporary file for " + target path when it cannot) and goes
    // on as a named one. A named one replaces the target in one rename. Raises CExcept 28
    // "TORVAK: could not delete " + target path (EISDIR) when a directory has the name, and
    // "TORVAK: could not rename " + temporary path + " to " + target path when the rename
    // fails; the temporary file is removed then, and an existing target stays as it was.
    void Commit();

private:
    std::string Display(const std::string& leaf) const;

    // The target's name cut to fit the length limit of a component, "XXXXXX" added.
    std::string UniqueTemplate() const;

    // CreateTemporary's two ways. CreateUnnamed returns kInvalidFileHandle when the file is to
    // be made with a name instead.
    platform::FileHandle CreateUnnamed(std::optional<uint32_t> permissions);
    platform::FileHandle CreateNamed();

    // Finds out how this process names unnamed files (the run's first time), with an empty
    // one. Sets method; false when none works (or no probe could be made).
    bool LearnUnnamedLink(platform::UnnamedLinkMethod& method);

    // Names the temporary file: registers leaf for removal on a signal (which the caller
    // holds back meanwhile) and remembers it.
    void SetTemporaryName(const std::string& leaf);

    // The rename of Commit; the caller holds signals back.
    void RenameOverTarget();

    // Opens the directory (Open without the kept directories).
    void OpenDirectoryOf(const ExtractionTarget& target, bool backup);

    platform::DirectoryHandle m_directory = platform::kInvalidDirectoryHandle;
    std::shared_ptr<OpenDirectory> m_shared;        // holds m_directory when it is shared
    ExtractionDirectories* m_directories = nullptr; // the directories kept open, or null
    // This object's own handle of an unnamed temporary file (the caller has another): the
    // file is named through it when it is committed.
    platform::FileHandle m_unnamed = platform::kInvalidFileHandle;
    std::string m_directoryPath; // as messages show it; "" for the current directory
    std::string m_targetLeaf;
    std::string m_targetPath;
    std::string m_temporaryLeaf; // empty while there is no temporary file
    std::string m_temporaryPath;
    int m_cleanupSlot = -1;
    std::optional<uint32_t> m_createdPermissions; // see HasPermissions
    bool m_targetTaken = false; // CheckTargetRemovable found something under the target's name
};

// Opens an extracted directory again (for its mode and times) without following links: with a
// validated name (relative not empty) below root, component by component; otherwise the
// directory part of name as given and its last component without following a link. Returns
// kInvalidDirectoryHandle with the last system error set when it cannot be opened.
platform::DirectoryHandle OpenExtractedDirectory(const std::string& name, const std::string& root,
                                                 const std::string& relative);

} // namespace torvak
