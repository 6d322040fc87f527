/*
 * Changes the file system for extraction: deletion, renaming, directory creation, permissions,
 * attributes and times, by name or through an open handle. Every service takes the backup flag. In
 * backup mode names go through LongPathForm, modes become Windows attributes and times arrive as
 * FILETIME halves. Failed mode and time changes raise exceptions unless the entry's mode marks a
 * link; directory creation and directory times report by result.
 */
#include "io/FileOperations.h"

#include "base/CExcept.h"
#include "format/ArchiveFormat.h"
#include "io/CFileStream.h"
#include "io/FileInfo.h"
#include "io/PathNames.h"
#include "platform/FileHandle.h"
#include "platform/FileTime.h"
#include "platform/Files.h"
#include "platform/SystemError.h"
#include "platform/UniqueFile.h"

#include <cerrno>
#include <utility>

namespace torvak {

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsLinkType(uint32_t mode) {
    return (mode & kModeTypeMask) == kModeLink;
}

// SetMode through an open handle of a file or directory.
void SetModeThrough(int handle, const std::string& name, uint32_t mode, bool backup) {
    // Only the write bits follow the read-only attribute and other permission bits stay: current
    // 0644 and read-only gives 0444, current 0444 and not read-only gives 0644.
    if (backup) {
        // Read-only clears every write bit, its absence sets the owner write bit.
        uint32_t current = 0;
        if (!platform::GetHandleMode(handle, current))
            throw CSetFileAttrExcept(name);
        uint32_t permissions = current & 07777;
        if (AttributesFromMode(mode) & platform::kAttributeReadOnly)
            permissions &= ~0222u;
        else
            permissions |= 0200u;
        // When the bits are already right, no call is made, so nothing can fail.
        if (permissions != (current & 07777) && !platform::ChangeHandleMode(handle, permissions))
            throw CSetFileAttrExcept(name);
        return;
    }
    // A link entry tolerates a failed change, since its mode bits may not apply.
    if (!platform::ChangeHandleMode(handle, mode & kModePermissionMask) && !IsLinkType(mode))
        throw CChgModExcept(name);
}

} // namespace

bool DeleteFile(const std::string& name) {
    return platform::DeleteFile(name);
}

bool Rename(const std::string& from, const std::string& to) {
    return platform::RenameFile(from, to);
}

bool CreateDirectory(const std::string& name, bool backup, int* error) {
    const std::string path = backup ? LongPathForm(name) : name;
    if (platform::MakeDirectory(path))
        return true;
    // The code is taken before the status query below, which could replace the last error.
    const int code = platform::LastErrorCode();
    if (code == EEXIST) {
        platform::FileStatus status;
        // EEXIST is forgiven only when a directory holds the name; anything else there fails and
        // error reports EEXIST.
        if (platform::GetFileStatus(path, status) && status.IsDirectory())
            return true;
    }
    if (error != nullptr)
        *error = code;
    return false;
}

bool CreateParents(const std::string& path, bool backup, std::string* failed, int* error) {
    // Backwards: find the longest prefix that exists. Creation starts after it.
    size_t start = 0;
    // For "a/b/c.txt" with only "a" existing, the separator at 3 fails Exists("a/b") and the one
    // at 1 succeeds, so start becomes 2.
    for (size_t i = path.size(); i-- > 0;) {
        // A drive colon at index 1 or a leading slash ends the walk, and nothing before it is
        // created.
        if (i == 1 && path[i] == ':') {
            start = i + 1;
            break;
        }
        if (i == 0 && path[0] == '/')
            break;
        if (IsSeparator(path[i]) && Exists(path.substr(0, i))) {
            start = i + 1;
            break;
        }
    }
    // Forwards: create every missing directory up to the last separator. A prefix that is
    // empty, a run of separators, or a drive ("C:") is never created.
    for (size_t j = start; j < path.size(); ++j) {
        // Only separators end a directory name, so the last component is never created. The
        // separator at 0, repeats in a run and the one after "C:" add nothing. In the example, j =
        // 3 creates "a/b".
        if (!IsSeparator(path[j]) || j == 0 || IsSeparator(path[j - 1]) ||
            (j == 2 && path[1] == ':'))
            continue;
        std::string directory = path.substr(0, j);
        if (!CreateDirectory(directory, backup, error)) {
            if (failed != nullptr)
                *failed = std::move(directory);
            return false;
        }
    }
    return true;
}

void SetMode(const std::string& name, uint32_t mode, bool backup) {
    if (backup) {
        // The mode is mapped to attributes and applied by name.
        SetAttributes(name, AttributesFromMode(mode), backup);
        return;
    }
    if (!platform::ChangeMode(name, mode & kModePermissionMask) && !IsLinkType(mode))
        throw CChgModExcept(name);
}

void SetAttributes(const std::string& name, uint32_t attributes, bool backup) {
    const std::string path = backup ? LongPathForm(name) : name;
    if (!platform::SetFileAttributes(path, attributes))
        throw CSetFileAttrExcept(name);
}

void SetFileTimes(const std::string& name, uint32_t mode, int64_t date, uint32_t dateHigh,
                  bool backup) {
    if (backup) {
        // Setting a time needs no write access on POSIX (only ownership), so the file is
        // opened for reading: a read-only file keeps its times restorable.
        CFileStream stream;
        stream.Open(name, OPEN_READ);
        if (!stream.IsOpen())
            throw COpenExcept(name);
        // In backup mode date carries the low half of the FILETIME, hence the cast to 32 bits.
        if (!stream.SetLastWriteTime(static_cast<uint32_t>(date), dateHigh))
            throw CChgDateExcept(name);
        return;
    }
    if (!platform::SetAccessAndWriteTime(name, date) && !IsLinkType(mode))
        throw CChgDateExcept(name);
}

void SetModeOf(CFileStream& stream, const std::string& name, uint32_t mode, bool backup) {
    SetModeThrough(stream.Handle(), name, mode, backup);
}

void SetFileTimesOf(CFileStream& stream, const std::string& name, uint32_t mode, int64_t date,
                    uint32_t dateHigh, bool backup) {
    if (backup) {
        // Like SetFileTimes in backup mode, but on the stream already open, with no reopening by
        // name.
        if (!stream.SetLastWriteTime(static_cast<uint32_t>(date), dateHigh))
            throw CChgDateExcept(name);
        return;
    }
    if (!platform::SetHandleTimes(stream.Handle(), date) && !IsLinkType(mode))
        throw CChgDateExcept(name);
}

bool SetDirectoryTimeOf(int directoryHandle, int64_t date, uint32_t dateHigh, bool backup) {
    if (backup) {
        // The FILETIME becomes seconds and nanoseconds since 1970, keeping its precision below a
        // second; standard dates are whole seconds.
        const platform::FileTime time{static_cast<uint32_t>(date), dateHigh};
        return platform::SetFileHandleWriteTime(directoryHandle,
                                                platform::UnixSecondsFromFileTime(time),
                                                platform::NanosecondsFromFileTime(time));
    }
    return platform::SetFileHandleWriteTime(directoryHandle, date, 0);
}

void SetDirectoryModeOf(int directoryHandle, const std::string& name, uint32_t mode, bool backup) {
    SetModeThrough(directoryHandle, name, mode, backup);
}

bool SetDirectoryTime(const std::string& name, int64_t date, uint32_t dateHigh, bool backup) {
    if (backup) {
        const platform::FileTime time{static_cast<uint32_t>(date), dateHigh};
        return platform::SetWriteTime(LongPathForm(name), platform::UnixSecondsFromFileTime(time),
                                      platform::NanosecondsFromFileTime(time));
    }
    return platform::SetWriteTime(name, date, 0);
}

int CreateUniqueFile(std::string& name) {
    return platform::CreateUniqueFile(name);
}

bool CloseUniqueFile(int descriptor) {
    return platform::CloseDescriptor(descriptor);
}

} // namespace torvak
