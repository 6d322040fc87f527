#pragma once
// Metadata services: the entry-header fields of a file, the mapping between Windows
// attributes and mode bits, and the existence and size queries.
//
// Backup mode: the backup flag, true while a backup-variant archive is read.

#include "format/ArchiveFormat.h"
#include "platform/DirectorySearch.h"

#include <cstdint>
#include <string>

namespace torvak {

// Fills mode, sizeLow, sizeHigh, date, dateHigh and reserved of header.
// Standard mode: from stat on name (links followed): mode = the 16-bit stat mode, size split
// into its low 32 bits and the rest, date = modification time in seconds since 1970,
// dateHigh = reserved = 0; false when stat fails.
// Backup mode: from the listing record: mode = ModeFromAttributes(name, attributes), the
// size halves, date and dateHigh = the halves of the last-write FILETIME; true (false only
// when no record is given).
bool GetFileInfo(const platform::ListingRecord* record, const std::string& name,
                 EntryHeader& header, bool backup);

// The mode of a file from its Windows attributes: owner read; owner write unless read-only;
// 0x4000 for a directory; owner execute for names ending in ".exe", ".cmd", ".bat" or ".com"
// (any case); then hidden 0x40000, system 0x80000, archive 0x100000, compressed 0x200000,
// encrypted 0x400000, offline 0x800000, reparse point 0x1000000, sparse 0x2000000,
// temporary 0x4000000. No group or other bits, no regular-file type bits.
uint32_t ModeFromAttributes(const std::string& name, uint32_t attributes);

// The Windows attributes of a mode: normal when the owner write bit is set, read-only
// otherwise; each attribute bit of the mode adds its attribute and removes normal.
uint32_t AttributesFromMode(uint32_t mode);

// True when stat succeeds for name.
bool Exists(const std::string& name);

// The 64-bit size of name as a double; false when stat fails.
bool FileSize(const std::string& name, double& size);

// The existence test (access with mode 0). On failure error receives the system error code
// (2 for a missing file); on success 0.
bool Accessible(const std::string& name, int& error);

} // namespace torvak
