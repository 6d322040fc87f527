/*
 * Builds one listing line from an entry header. The constructor formats the mode and date texts
 * once. GetText later joins them with the right-aligned size and the printable name.
 */
#include "entries/CEntryInfo.h"

#include "base/NameUtils.h"
#include "io/PathNames.h"

namespace torvak {

namespace {

// Pads on the left only; text already at or over width comes back unchanged and is never cut.
std::string RightAligned(const std::string& text, size_t width) {
    if (text.size() >= width)
        return text;
    return std::string(width - text.size(), ' ') + text;
}

} // namespace

CEntryInfo::CEntryInfo(const std::string& name, const EntryHeader& header, bool hashValid,
                       bool backupVariant)
    : m_name(name), m_modeText(ModeText(header.mode, hashValid)),
      m_dateText(DateText(header.date, header.dateHigh, backupVariant)), m_header(header),
      m_hashValid(hashValid) {}

std::string CEntryInfo::ModeText(uint32_t mode, bool hashValid) {
    std::string text = "----------";
    // Set before the type checks, so a directory or link type overwrites the digest marker in
    // position 0.
    if (hashValid)
        text[0] = 's';
    if ((mode & kModeTypeMask) == kModeDirectory)
        text[0] = 'd';
    else if ((mode & kModeTypeMask) == kModeLink)
        text[0] = 'l';
    struct Letter {
        uint32_t bit;
        size_t position;
        char letter;
    };
    // Positions 8 and 9 get no letter and stay '-'; a mode with only owner read and write gives
    // "-rw-------".
    constexpr Letter kLetters[] = {
        {kModeOwnerRead, 1, 'r'},  {kModeOwnerWrite, 2, 'w'}, {kModeOwnerExecute, 3, 'x'},
        {kModeHidden, 4, 'h'},     {kModeSystem, 5, 's'},     {kModeArchive, 6, 'a'},
        {kModeCompressed, 7, 'c'},
    };
    for (const Letter& letter : kLetters) {
        if ((mode & letter.bit) != 0)
            text[letter.position] = letter.letter;
    }
    return text;
}

std::string CEntryInfo::DateText(int64_t date, uint32_t dateHigh, bool backupVariant) {
    std::string text;
    const bool converted = backupVariant
                               ? FormatFileTime(static_cast<uint32_t>(date), dateHigh, text)
                               : FormatUnixTime(date, text);
    // On a failed conversion whatever is in text is dropped, leaving the date column blank.
    return converted ? text : std::string();
}

std::string CEntryInfo::GetText() const {
    // A size of 1234 gives eight blanks then "1234"; the size comes from the copied header.
    return m_modeText + RightAligned(std::to_string(m_header.Size()), 12) + " " +
           RightAligned(m_dateText, 20) + " " + PrintableName(m_name);
}

} // namespace torvak
