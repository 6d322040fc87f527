// The legacy text header: entry lines in both forms (scanf field widths included), the line
// reader and its length limit, the header walk with data offsets, and the listing line.

#include "legacy/LegacyHeader.h"
#include "legacy/LegacyError.h"
#include "support/UtcTimeZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace torvak {
namespace {

// One row of the parse table: the raw entry line and every field ParseLegacyEntryLine is expected
// to set from it, with 0 standing for a checksum the line lacks.
struct LineCase {
    const char* line;
    char type;
    const char* name;
    uint32_t mode;
    uint32_t size;
    uint32_t compressedSize;
    int64_t date;
    uint32_t checksum;
};

TEST(LegacyHeaderTest, EntryLinesThatParse) {
    const LineCase cases[] = {
        {"F a.txt 644 10 30 1000000000 12345\n", 'F', "a.txt", 0644, 10, 30, 1000000000, 12345},
        {"F a.txt 644 10 30 1000000000\n", 'F', "a.txt", 0644, 10, 30, 1000000000, 0},
        {"F my file.txt 644 10 30 1000000000 12345\n", 'F', "my file.txt", 0644, 10, 30, 1000000000,
         12345},
        {"F my\tfile 2 644 10 30 5 7", 'F', "my\tfile 2", 0644, 10, 30, 5, 7},
        {"F e.txt 644 0 0 1000000000 0", 'F', "e.txt", 0644, 0, 0, 1000000000, 0},
        {"D dir 755 0 0 1000000000 0", 'D', "dir", 0x4000 | 0755, 0, 0, 1000000000, 0},
        {"X other 600 4 12 77 9", 'X', "other", 0600, 4, 12, 77, 9},
        {"F a.txt 644 10 30 1000000000 12345\r\n", 'F', "a.txt", 0644, 10, 30, 1000000000, 12345},
        {"F neg 644 1 9 -5 3", 'F', "neg", 0644, 1, 9, -5, 3},
        {"F max 644 4294967295 30 100 4294967295", 'F', "max", 0644, 4294967295u, 30, 100,
         4294967295u},
        // scanf's field widths: the size takes ten characters, the rest shifts along.
        {"F ab 644 12345678901 30 100 5", 'F', "ab", 0644, 1234567890, 1, 30, 100},
        // a checksum that is not a number is a missing checksum
        {"F a 644 1 9 100 abc", 'F', "a", 0644, 1, 9, 100, 0},
    };
    // Traced for the field-width row: "12345678901" yields size 1234567890, the leftover "1"
    // becomes the compressed size, 30 the date and 100 the checksum, and the final 5 is not used.
    // The D row shows that a directory gets 0x4000 added to its octal mode, while the X row keeps
    // the bare mode.
    for (const LineCase& c : cases) {
        LegacyEntry entry;
        // ASSERT rather than EXPECT, since the field checks below mean nothing for an entry that
        // did not parse.
        ASSERT_TRUE(ParseLegacyEntryLine(c.line, entry)) << c.line;
        EXPECT_EQ(entry.type, c.type) << c.line;
        EXPECT_EQ(entry.name, c.name) << c.line;
        EXPECT_EQ(entry.mode, c.mode) << c.line;
        EXPECT_EQ(entry.size, c.size) << c.line;
        EXPECT_EQ(entry.compressedSize, c.compressedSize) << c.line;
        EXPECT_EQ(entry.date, c.date) << c.line;
        EXPECT_EQ(entry.checksum, c.checksum) << c.line;
    }
}

TEST(LegacyHeaderTest, EntryLinesThatDoNot) {
    const char* lines[] = {
        "F a.txt 644 10 0 1000000000 0", // data announced, none stored
        "",                              // empty line
        "\n",
        "F",
        "F name 644",
        "F my file.txt 644 10 30 1000000000", // blanks in the name need all five numbers
        "F a 9 10 30 100 5",                  // not octal, and "a" is too short as a blank name
        "F xy 644 99999999999 30 100 5",      // size beyond 32 bits
        "F xy 644 4294967296 30 100 5",
        "F xy 644 -1 30 100 5", // negative size
    };
    // Each line must be refused outright; the entry's contents after a refusal are not checked.
    for (const char* line : lines) {
        LegacyEntry entry;
        EXPECT_FALSE(ParseLegacyEntryLine(line, entry)) << "line: " << line;
    }
}

// A source that hands out at most chunk bytes per call.
LegacyLineReader::Source MemorySource(const std::string& data, size_t chunk = 1 << 20) {
    // The read position lives on the heap: the lambda is not mutable, so a plain captured counter
    // could not advance, and every copy of the returned source shares the same position.
    auto pos = std::make_shared<size_t>(0);
    return [data, chunk, pos](char* buffer, size_t size) -> size_t {
        // Each call hands out the smallest of the space asked for, the chunk and what is left, so
        // once the data is used up it returns 0.
        const size_t n = std::min({size, chunk, data.size() - *pos});
        data.copy(buffer, n, *pos);
        *pos += n;
        return n;
    };
}

TEST(LegacyHeaderTest, LineReaderSplitsAndCounts) {
    // Chunks of 1 and 3 bytes force lines to be assembled across several reads; 4096 delivers the
    // whole input at once, and the results must not differ.
    for (size_t chunk : {1u, 3u, 4096u}) {
        LegacyLineReader reader(MemorySource("one\ntwo\r\n\nlast", chunk));
        std::vector<std::string> lines;
        std::vector<uint64_t> positions;
        std::string line;
        while (reader.Next(line)) {
            lines.push_back(line);
            positions.push_back(reader.Position());
        }
        // Lines keep their own ending, "\n" or "\r\n", and the final line comes back even with no
        // ending at all.
        EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two\r\n", "\n", "last"}));
        // Position is the byte count consumed so far: 4 after "one\n", plus 5 for "two\r\n" gives
        // 9, plus 1 gives 10, plus 4 for "last" gives 14.
        EXPECT_EQ(positions, (std::vector<uint64_t>{4, 9, 10, 14}));
    }
}

TEST(LegacyHeaderTest, LineLengthLimit) {
    // With its "\n" this line is exactly kLegacyMaxLine bytes, the largest accepted; each too-long
    // case below adds one more byte.
    const std::string longest(kLegacyMaxLine - 1, 'x');
    for (size_t chunk : {7u, 1u << 20}) {
        LegacyLineReader fits(MemorySource(longest + "\nnext\n", chunk));
        std::string line;
        ASSERT_TRUE(fits.Next(line));
        EXPECT_EQ(line.size(), kLegacyMaxLine);
        ASSERT_TRUE(fits.Next(line));
        EXPECT_EQ(line, "next\n");

        // All three hold kLegacyMaxLine + 1 bytes before the end of the line is found, whether
        // that end is their own "\n" or the one appended below, so each must be refused.
        for (const std::string& tooLong : {longest + "y\n", longest + "yz", longest + "y"}) {
            LegacyLineReader reader(MemorySource(tooLong + "\n", chunk));
            try {
                // An overlong line is an error thrown by Next, not an end of input signalled by
                // false.
                reader.Next(line);
                ADD_FAILURE() << "a line of " << tooLong.size() << " bytes was accepted";
            } catch (const LegacyError& error) {
                EXPECT_EQ(error.code, LEGACY_E_HEADER_FORMAT);
                EXPECT_EQ(error.Text(), "format error in header");
            }
        }
    }
    // The last line of the input may use all 4095 bytes without a line end.
    LegacyLineReader last(MemorySource(longest + "y"));
    std::string line;
    ASSERT_TRUE(last.Next(line));
    EXPECT_EQ(line.size(), kLegacyMaxLine);
}

LegacyHeader Read(const std::string& text, std::vector<std::string>* seen = nullptr) {
    // Five-byte chunks make header lines straddle reads.
    LegacyLineReader reader(MemorySource(text, 5));
    // The callback records each entry's name in the order the walk hands the entries on.
    return ReadLegacyHeader(reader, [seen](LegacyEntry& entry) {
        if (seen)
            seen->push_back(entry.name);
    });
}

int HeaderErrorCode(const std::string& text, std::vector<std::string>* seen = nullptr) {
    try {
        Read(text, seen);
    } catch (const LegacyError& error) {
        return error.code;
    }
    return 0;
}

TEST(LegacyHeaderTest, HeaderWalk) {
    const std::string header = "# made by the old program\n"
                               "# another comment\n"
                               "D dir 755 0 0 100 0\n"
                               "F .\\dir\\a.txt 644 10 30 200 1\n"
                               "F e 600 0 0 300\n"
                               "F b c 644 5 17 400 2\n"
                               "# end\n";
    std::vector<std::string> seen;
    const LegacyHeader parsed = Read(header + "DATA AREA", &seen);
    // dataStart counts every byte of the header, the closing "# end" line included, so it is where
    // "DATA AREA" begins.
    EXPECT_EQ(parsed.dataStart, header.size());
    ASSERT_EQ(parsed.entries.size(), 4u);
    // The stored ".\\dir\\a.txt" arrives as "dir/a.txt": backslashes become slashes and the
    // leading "./" is dropped.
    EXPECT_EQ(seen, (std::vector<std::string>{"dir", "dir/a.txt", "e", "b c"}));
    // Offsets are relative to dataStart and add up the compressed sizes of earlier entries: dir
    // and a.txt at 0, then e and "b c" both at 30, because e stores nothing.
    const uint64_t offsets[] = {0, 0, 30, 30};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(parsed.entries[i].dataOffset, offsets[i]) << i;
}

TEST(LegacyHeaderTest, HeaderWithoutEntries) {
    const LegacyHeader parsed = Read("# only\n# comments\n");
    EXPECT_TRUE(parsed.entries.empty());
    // 18 is the whole input: 7 bytes for "# only\n" and 11 for "# comments\n".
    EXPECT_EQ(parsed.dataStart, 18u);
}

TEST(LegacyHeaderTest, DamagedHeaders) {
    EXPECT_EQ(HeaderErrorCode(""), LEGACY_E_HEADER_FORMAT);
    EXPECT_EQ(HeaderErrorCode("F a 644 1 9 100 1\n"), LEGACY_E_HEADER_FORMAT); // no end line
    EXPECT_EQ(HeaderErrorCode("#\nF a 644 1 9 100 1\n"), LEGACY_E_HEADER_FORMAT);
    // sizeof minus one drops the array's terminator but keeps the NUL inside the name, which must
    // fail the line.
    const char withNul[] = "#\nF a\0b 644 1 9 100 1\n#\n";
    EXPECT_EQ(HeaderErrorCode(std::string(withNul, sizeof withNul - 1)), LEGACY_E_HEADER_FORMAT);
    // A 5000-byte line is over the line limit, so the reader's own format error surfaces through
    // the walk.
    EXPECT_EQ(HeaderErrorCode("#\n" + std::string(5000, 'F') + "\n#\n"), LEGACY_E_HEADER_FORMAT);

    // Entries are handed on as they are read: the ones before a bad line have been seen.
    std::vector<std::string> seen;
    // The third entry announces 10 bytes with none stored, one of the lines refused by
    // ParseLegacyEntryLine.
    EXPECT_EQ(HeaderErrorCode("#\nF a 644 1 9 1 1\nF b 644 1 9 1 1\nF c 644 10 0 1 0\n#\n", &seen),
              LEGACY_E_HEADER_FORMAT);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

// In the UTC time zone, so that listed dates are predictable.
class LegacyListingTest : public ::testing::Test {
private:
    test::UtcTimeZone m_utc;
};

TEST_F(LegacyListingTest, ListingLine) {
    LegacyEntry file;
    file.name = "dir/a.txt";
    file.mode = 0644;
    file.size = 10;
    file.date = 1000000000; // 2001-09-09 01:46:40 UTC
    // Only the owner's permission bits are shown, so 0644 prints as "-rw-------"; the date has
    // month, day and time but no year, and depends on the time zone the fixture pins to UTC.
    EXPECT_EQ(FormatLegacyListing(file), "-rw-------         10  Sep 09 01:46   dir/a.txt\n");

    LegacyEntry dir;
    dir.type = 'D';
    dir.name = "dir";
    dir.mode = 0x4000 | 0755;
    dir.date = 0;
    // The 'D' type gives the leading "d"; a date of 0 is the epoch, Jan 01 00:00.
    EXPECT_EQ(FormatLegacyListing(dir), "drwx------          0  Jan 01 00:00   dir\n");

    LegacyEntry big;
    big.name = "my big file";
    big.mode = 0500;
    big.size = 4294967295u;
    big.date = 1700000000; // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(FormatLegacyListing(big), "-r-x------  4294967295  Nov 14 22:13   my big file\n");
}

TEST(LegacyHeaderTest, ModeText) {
    LegacyEntry entry;
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "----------"},    {0400, "-r--------"}, {0200, "--w-------"},
        {0100, "---x------"}, {0777, "-rwx------"}, {0077, "----------"},
    };
    for (const auto& [mode, text] : cases) {
        entry.mode = mode;
        // The table shows that group and other bits never appear: 0777 prints like 0700, and 0077
        // prints no letters at all.
        EXPECT_EQ(LegacyModeText(entry), text) << std::oct << mode;
    }
}

} // namespace
} // namespace torvak
