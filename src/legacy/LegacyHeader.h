#pragma once
// The text header of a legacy archive.
//
//   # ...                       any number of comment lines
//   F name mode size csize date checksum     one line per entry, in data order
//   # ...                       the end of the header; the data area follows at once
//
// An entry line has the fields "%c %s %5o %10lu %9lu %10I64d %10lu" in the sense of the C
// library's scanf: type ('F' file, 'D' directory, anything else is read like a file), name
// (no blanks), mode in octal, size, compressed size, modification time in seconds since
// 1970, and the archive checksum of the data, which may be missing (then 0). A name with
// blanks is found by scanning the line from its end over five runs of digits. Every header
// line is at most 4095 bytes long including its line end.
//
// Each entry with a compressed size above 0 owns exactly that many bytes of the data area,
// in header order: one compressed stream (8-byte stream header, Deflate or LZW data).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace torvak {

inline constexpr size_t kLegacyMaxLine = 4095; // bytes of a header line, line end included

struct LegacyEntry {
    char type = 'F';
    std::string name;   // the stored name, normalised
    std::string target; // the target path (filled in by the command)
    uint32_t mode = 0;  // permission bits; 0x4000 added for directories
    uint32_t size = 0;  // uncompressed length
    uint32_t compressedSize = 0;
    int64_t date = 0;        // modification time, seconds since 1970
    uint32_t checksum = 0;   // archive checksum of the data; 0 = none
    uint64_t dataOffset = 0; // start of the entry's data, counted from the data-area start
    int bucket = -1;         // free-space bucket (-s), or -1

    bool IsDirectory() const { return type == 'D'; }
};

// Parses one entry line (its line end may be present) into entry; the name is taken as
// written (not normalised) and dataOffset/target/bucket are left alone. False when the line
// fits neither the plain form nor the name-with-blanks form, or is an 'F' line with a size
// above 0 and a compressed size of 0.
bool ParseLegacyEntryLine(std::string_view line, LegacyEntry& entry);

// Reads the lines of a byte source and keeps track of the position after the last line.
class LegacyLineReader {
public:
    // Reads up to size bytes into buffer; returns the number read, 0 at the end. May throw.
    using Source = std::function<size_t(char* buffer, size_t size)>;

    explicit LegacyLineReader(Source source);

    // The next line with its line end (the last line of the input may lack one). False at
    // the end of the input. Throws LegacyError (format error in header) for a line longer
    // than kLegacyMaxLine bytes.
    bool Next(std::string& line);

    // Offset in the source just after the last line returned.
    uint64_t Position() const { return m_position; }

private:
    bool Fill();

    Source m_source;
    std::vector<char> m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
    bool m_atEnd = false;
    uint64_t m_position = 0;
};

struct LegacyHeader {
    std::vector<LegacyEntry> entries;
    uint64_t dataStart = 0; // offset of the data area in the archive
};

// Reads the whole header from reader: skips the leading comment lines, parses entry lines
// until the next line that starts with '#', and records the position after it. Each entry's
// name is normalised and its data offset set; onEntry (may be empty) is called with each entry
// as soon as it is read, before the next line is looked at, and may fill in the rest. Throws
// LegacyError with "format error in header" (code 12) for a bad line, a line with a NUL byte,
// a line over kLegacyMaxLine bytes, an empty input, and an input that ends after entries
// without the closing comment line.
LegacyHeader ReadLegacyHeader(LegacyLineReader& reader,
                              const std::function<void(LegacyEntry&)>& onEntry);

// The verbose listing line of an entry, with its line end:
// "%s  %9lu  %s   %s\n" with the ten-character mode text, the size, the date in local time
// as "Mon dd hh:mm" (English month names) and the stored name.
std::string FormatLegacyListing(const LegacyEntry& entry);

// The ten-character mode text: "----------" with 'd' first for a directory and 'r', 'w', 'x'
// in places 2-4 for the owner bits 0x100, 0x80, 0x40.
std::string LegacyModeText(const LegacyEntry& entry);

} // namespace torvak
