#include "legacy/LegacyHeader.h"

#include "base/NameUtils.h"
#include "legacy/LegacyError.h"
#include "legacy/LegacyNames.h"
#include "platform/FileTime.h"

#include <cstdio>
#include <limits>

namespace torvak {

namespace {

constexpr uint32_t kDirectoryBit = 0x4000;

bool IsScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads fields from a line the way scanf reads "%c", "%s", "%Wo", "%Wlu" and "%WI64d":
// numeric conversions skip white space first, read at most W characters (a sign included)
// and need at least one digit. Unsigned fields are 32-bit and accept no sign: a value that
// does not fit, or a minus sign, fails the conversion (the predecessor program wrote neither).
class FieldScanner {
public:
    explicit FieldScanner(std::string_view text, size_t pos = 0) : m_text(text), m_pos(pos) {}

    bool Char(char& c) {
        if (m_pos >= m_text.size())
            return false;
        c = m_text[m_pos++];
        return true;
    }

    bool Word(std::string& word) {
        SkipSpace();
        const size_t begin = m_pos;
        while (m_pos < m_text.size() && !IsScanSpace(m_text[m_pos]))
            ++m_pos;
        if (m_pos == begin)
            return false;
        word.assign(m_text.substr(begin, m_pos - begin));
        return true;
    }

    bool Unsigned32(unsigned base, size_t width, uint32_t& value) {
        SkipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == '+') {
            ++m_pos;
            --width;
        }
        uint64_t result = 0;
        if (!Digits(base, width, result) || result > std::numeric_limits<uint32_t>::max())
            return false;
        value = static_cast<uint32_t>(result);
        return true;
    }

    bool Signed64(size_t width, int64_t& value) {
        SkipSpace();
        bool negative = false;
        if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) {
            negative = m_text[m_pos] == '-';
            ++m_pos;
            --width;
        }
        uint64_t magnitude = 0;
        if (!Digits(10, width, magnitude))
            return false; // at most 9 or 10 digits: always fits
        value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        return true;
    }

private:
    void SkipSpace() {
        while (m_pos < m_text.size() && IsScanSpace(m_text[m_pos]))
            ++m_pos;
    }

    bool Digits(unsigned base, size_t width, uint64_t& value) {
        size_t count = 0;
        value = 0;
        while (count < width && m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (!IsDecimalDigit(c) || static_cast<unsigned>(c - '0') >= base)
                break;
            value = value * base + static_cast<unsigned>(c - '0');
            ++m_pos;
            ++count;
        }
        return count > 0;
    }

    std::string_view m_text;
    size_t m_pos;
};

// The numeric fields after the name: " %5o %10lu %9lu %10I64d %10lu". Returns how many were
// read before the first one that failed.
int ScanNumbers(FieldScanner& scan, LegacyEntry& entry) {
    if (!scan.Unsigned32(8, 5, entry.mode))
        return 0;
    if (!scan.Unsigned32(10, 10, entry.size))
        return 1;
    if (!scan.Unsigned32(10, 9, entry.compressedSize))
        return 2;
    if (!scan.Signed64(10, entry.date))
        return 3;
    if (!scan.Unsigned32(10, 10, entry.checksum))
        return 4;
    return 5;
}

// The plain form: returns the number of fields read (7 when complete).
int ScanPlainLine(std::string_view line, LegacyEntry& entry) {
    FieldScanner scan(line);
    if (!scan.Char(entry.type))
        return 0;
    if (!scan.Word(entry.name))
        return 1;
    return 2 + ScanNumbers(scan, entry);
}

// The name-with-blanks form: from the end of the line, back over blanks and digits to the
// left end of the fifth run of digits; the name runs from the third character of the line to
// the blanks before that run, and the five numbers after it must all be there.
bool ScanLineWithBlanks(std::string_view line, LegacyEntry& entry) {
    size_t pos = line.size();
    int runs = 0;
    while (pos > 0 && runs < 5) {
        const char c = line[pos - 1];
        if (IsBlank(c)) {
            --pos;
        } else if (IsDecimalDigit(c)) {
            while (pos > 0 && IsDecimalDigit(line[pos - 1]))
                --pos;
            ++runs;
        } else {
            break;
        }
    }
    if (runs < 5)
        return false;
    size_t nameEnd = pos;
    while (nameEnd > 0 && IsBlank(line[nameEnd - 1]))
        --nameEnd;
    if (nameEnd < 4) // the type, one blank, then at least two characters of name
        return false;
    entry.type = line[0];
    entry.name.assign(line.substr(2, nameEnd - 2));
    FieldScanner scan(line, nameEnd);
    entry.checksum = 0;
    return ScanNumbers(scan, entry) == 5;
}

std::string_view WithoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

[[noreturn]] void ThrowHeaderFormat() {
    throw LegacyError(LEGACY_E_HEADER_FORMAT, "format error in header");
}

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

bool ParseLegacyEntryLine(std::string_view rawLine, LegacyEntry& entry) {
    const std::string_view line = WithoutLineEnd(rawLine);
    LegacyEntry parsed;
    const int fields = ScanPlainLine(line, parsed);
    if (fields == 6) {
        parsed.checksum = 0;
    } else if (fields != 7) {
        parsed = LegacyEntry();
        if (!ScanLineWithBlanks(line, parsed))
            return false;
    }
    if (parsed.type == 'F' && parsed.size > 0 && parsed.compressedSize == 0)
        return false;
    if (parsed.type == 'D')
        parsed.mode |= kDirectoryBit;
    entry.type = parsed.type;
    entry.name = std::move(parsed.name);
    entry.mode = parsed.mode;
    entry.size = parsed.size;
    entry.compressedSize = parsed.compressedSize;
    entry.date = parsed.date;
    entry.checksum = parsed.checksum;
    return true;
}

LegacyLineReader::LegacyLineReader(Source source)
    : m_source(std::move(source)), m_buffer(2 * (kLegacyMaxLine + 1)) {}

bool LegacyLineReader::Fill() {
    if (m_atEnd)
        return false;
    if (m_begin > 0) {
        std::copy(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_begin),
                  m_buffer.begin() + static_cast<std::ptrdiff_t>(m_end), m_buffer.begin());
        m_end -= m_begin;
        m_begin = 0;
    }
    const size_t got = m_source(m_buffer.data() + m_end, m_buffer.size() - m_end);
    if (got == 0) {
        m_atEnd = true;
        return false;
    }
    m_end += got;
    return true;
}

bool LegacyLineReader::Next(std::string& line) {
    size_t scanned = 0;
    for (;;) {
        const char* begin = m_buffer.data() + m_begin;
        for (; scanned < m_end - m_begin; ++scanned) {
            if (begin[scanned] == '\n')
                break;
        }
        const bool complete = scanned < m_end - m_begin;
        const size_t length = complete ? scanned + 1 : scanned;
        if (length > kLegacyMaxLine)
            ThrowHeaderFormat();
        if (complete || !Fill()) {
            if (length == 0)
                return false;
            line.assign(m_buffer.data() + m_begin, length);
            m_begin += length;
            m_position += length;
            return true;
        }
    }
}

LegacyHeader ReadLegacyHeader(LegacyLineReader& reader,
                              const std::function<void(LegacyEntry&)>& onEntry) {
    LegacyHeader header;
    std::string line;
    bool sawComment = false;
    bool ended = false;
    uint64_t dataOffset = 0;
    while (reader.Next(line)) {
        if (line.find('\0') != std::string::npos)
            ThrowHeaderFormat();
        if (line[0] == '#') {
            sawComment = true;
            if (!header.entries.empty()) {
                ended = true;
                break;
            }
            continue; // a comment before the first entry
        }
        LegacyEntry entry;
        if (!ParseLegacyEntryLine(line, entry))
            ThrowHeaderFormat();
        entry.name = NormalizeLegacyName(entry.name);
        entry.dataOffset = dataOffset;
        dataOffset += entry.compressedSize;
        header.entries.push_back(std::move(entry));
        if (onEntry)
            onEntry(header.entries.back());
    }
    // Without entries, the comment lines read are the header (their last one ends it);
    // entries without the closing line, or no line at all, mean a damaged header.
    if (!sawComment || (!header.entries.empty() && !ended))
        ThrowHeaderFormat();
    header.dataStart = reader.Position();
    return header;
}

std::string LegacyModeText(const LegacyEntry& entry) {
    std::string text = "----------";
    if (entry.IsDirectory())
        text[0] = 'd';
    if (entry.mode & 0x100)
        text[1] = 'r';
    if (entry.mode & 0x80)
        text[2] = 'w';
    if (entry.mode & 0x40)
        text[3] = 'x';
    return text;
}

std::string FormatLegacyListing(const LegacyEntry& entry) {
    char date[32];
    platform::LocalTimeFields fields;
    if (platform::ToLocalTime(entry.date, fields) && fields.month >= 1 && fields.month <= 12)
        std::snprintf(date, sizeof date, "%s %02d %02d:%02d", kMonths[fields.month - 1], fields.day,
                      fields.hour, fields.minute);
    else
        std::snprintf(date, sizeof date, "??? ?? ??:??");
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "  %9lu  ", static_cast<unsigned long>(entry.size));
    return LegacyModeText(entry) + numbers + date + "   " + PrintableName(entry.name) + "\n";
}

} // namespace torvak
