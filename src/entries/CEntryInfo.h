#pragma once

#include "base/CUserInfo.h"
#include "format/ArchiveFormat.h"

#include <string>

namespace torvak {

// One listing line of the list command: mode text, size, date and name of an entry.
//
//   -rw-------        1234    05 Mar 2024 14:07 dir/a.txt
//
// Mode text: ten characters from "----------": the first is 's' when the entry's digest is
// valid, 'd' for a directory or 'l' for file type 0x1000 (these two win); then 'r', 'w', 'x'
// for the owner bits 0x100, 0x80, 0x40, 'h', 's', 'a', 'c' for the hidden, system, archive and
// compressed attribute bits; the last two stay '-'. Size: the 64-bit size right-aligned in 12
// characters and one blank. Date: local time "%d %b %Y %H:%M" with English month names,
// right-aligned in 20 characters (empty when the time cannot be converted); in the backup
// variant the date fields are a FILETIME. Then one blank and the name.
class CEntryInfo : public CUserInfo {
public:
    CEntryInfo(const std::string& name, const EntryHeader& header, bool hashValid,
               bool backupVariant);

    std::string GetText() const override;

    // The ten-character mode text.
    static std::string ModeText(uint32_t mode, bool hashValid);
    // The date text without padding ("" when the time cannot be converted to local time).
    // Standard variant: date is seconds since 1970; backup variant: date and dateHigh are the
    // low and high halves of a FILETIME.
    static std::string DateText(int64_t date, uint32_t dateHigh, bool backupVariant);

private:
    std::string m_name;
    std::string m_modeText;
    std::string m_dateText;
    EntryHeader m_header;
    bool m_hashValid = false;
};

} // namespace torvak
