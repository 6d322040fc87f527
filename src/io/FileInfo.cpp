/*
 * Fills entry-header fields from a file's metadata and translates between Windows attributes and
 * mode bits. GetFileInfo reads either a listing record (backup mode) or a status query on the
 * name. ModeFromAttributes and AttributesFromMode share one table, so each mapped bit goes both
 * ways. Exists, FileSize and Accessible are thin status and existence queries.
 */
#include "io/FileInfo.h"

#include "base/COptions.h"
#include "io/DirectoryListing.h"
#include "platform/Files.h"
#include "platform/SystemError.h"

namespace torvak {

namespace {

// Attribute and mode bits that map one to one.
struct AttributeBit {
    uint32_t attribute;
    uint32_t mode;
};

// Each row pairs one attribute with one mode bit, and both conversions walk it, so a row added
// here is mapped in both directions.
constexpr AttributeBit kAttributeBits[] = {
    {platform::kAttributeHidden, kModeHidden},
    {platform::kAttributeSystem, kModeSystem},
    {platform::kAttributeArchive, kModeArchive},
    {platform::kAttributeCompressed, kModeCompressed},
    {platform::kAttributeEncrypted, kModeEncrypted},
    {platform::kAttributeOffline, kModeOffline},
    {platform::kAttributeReparsePoint, kModeReparsePoint},
    {platform::kAttributeSparseFile, kModeSparse},
    {platform::kAttributeTemporary, kModeTemporary},
};

} // namespace

bool GetFileInfo(const platform::ListingRecord* record, const std::string& name,
                 EntryHeader& header, bool backup) {
    if (backup) {
        // Backup mode has no status query to fall back on, so without a record nothing is filled.
        if (record == nullptr)
            return false;
        header.mode = ModeFromAttributes(name, record->attributes);
        header.sizeLow = record->sizeLow;
        header.sizeHigh = record->sizeHigh;
        header.date = record->lastWriteTime.low;
        header.dateHigh = record->lastWriteTime.high;
        header.reserved = 0;
        return true;
    }
    platform::FileStatus status;
    if (!platform::GetFileStatus(name, status))
        return false;
    // The mask keeps the file-type and permission bits, which lie in the low 16 bits, and drops
    // anything above.
    header.mode = status.mode & 0xFFFF;
    header.SetSize(status.size);
    header.date = status.modifiedSeconds;
    header.dateHigh = 0;
    header.reserved = 0;
    return true;
}

uint32_t ModeFromAttributes(const std::string& name, uint32_t attributes) {
    // Owner read is always set: read-only plus hidden on "run.bat" gives owner read, owner execute
    // and the hidden bit, with no write bit.
    uint32_t mode = kModeOwnerRead;
    if ((attributes & platform::kAttributeReadOnly) == 0)
        mode |= kModeOwnerWrite;
    if (attributes & platform::kAttributeDirectory)
        mode |= kModeDirectory;
    if (EndsWith(name, ".exe") || EndsWith(name, ".cmd") || EndsWith(name, ".bat") ||
        EndsWith(name, ".com"))
        mode |= kModeOwnerExecute;
    for (const auto& bit : kAttributeBits)
        if (attributes & bit.attribute)
            mode |= bit.mode;
    return mode;
}

uint32_t AttributesFromMode(uint32_t mode) {
    uint32_t attributes =
        (mode & kModeOwnerWrite) ? platform::kAttributeNormal : platform::kAttributeReadOnly;
    for (const auto& bit : kAttributeBits)
        if (mode & bit.mode) {
            attributes |= bit.attribute;
            // Normal stands for a file with no other attribute, so any mapped bit drops it: owner
            // write plus hidden yields just the hidden attribute.
            attributes &= ~platform::kAttributeNormal;
        }
    return attributes;
}

bool Exists(const std::string& name) {
    platform::FileStatus status;
    return platform::GetFileStatus(name, status);
}

bool FileSize(const std::string& name, double& size) {
    platform::FileStatus status;
    if (!platform::GetFileStatus(name, status))
        return false;
    size = static_cast<double>(status.size);
    return true;
}

bool Accessible(const std::string& name, int& error) {
    if (platform::TestExistence(name)) {
        error = 0;
        return true;
    }
    // The code is read right after the failed test, before any other call can overwrite it.
    error = platform::LastErrorCode();
    return false;
}

} // namespace torvak
