#pragma once
// Extracting (-x) and testing (-d) the entries of a legacy archive, after its header has been
// read.
//
// Each file's data is one compressed stream at a known offset of the data area. It is
// decompressed in pieces of 8192 bytes; the archive checksum of the output is compared with
// the stored one. When extracting, the data goes to a temporary file next to the target path,
// which replaces the target only once the data is complete and its checksum accepted; times
// and permission bits are set on it before. Directories are created on the way and get their
// permission bits after all entries.
//
// Everything written stays below the base directory (the -R directory or the current one):
// target paths come from validated names, and no directory on the way below the base, nor a
// directory entry itself, may be a symbolic link (an existing link at a file's target path is
// replaced, never written through).

#include <cstdint>
#include <string>

namespace torvak {

class LegacyFile;
class LegacyOutput;
struct LegacyHeader;
struct LegacyOptions;

inline constexpr uint32_t kLegacyPieceSize = 8192;

// Inverts the scrambled bytes of a piece of an entry's compressed data that starts pos bytes
// into the entry's data (pos >= 8, after the stream header): the bytes at piece offsets
// 10 - (pos mod 10), then every 10th byte after that.
void DescrambleLegacyPiece(uint8_t* piece, size_t length, uint64_t pos);

// Where one entry's compressed stream is and what it should give.
struct LegacyStream {
    std::string archive;         // archive file name
    bool scrambled = false;      // -K
    uint64_t offset = 0;         // absolute offset of the stream in the archive
    uint32_t size = 0;           // bytes the stream must produce
    uint32_t compressedSize = 0; // bytes of the stream in the archive
    std::string entryName;       // for messages
};

// Decompresses one stream; writes the data to output when it is not null (outputName names
// it in messages). Returns the archive checksum of the data. Throws LegacyError: 13 for a
// stream that cannot be decoded or does not give exactly size bytes, 36 for an archive of
// 2 GiB or more, 37 when the archive ends before the stream, 4 for read or write errors.
uint32_t DecompressLegacyStream(const LegacyStream& stream, LegacyFile* output,
                                const std::string& outputName);

// The archive checksum of a file read in text mode: every "\r\n" counts as "\n". False when
// the file cannot be read.
bool LegacyTextModeChecksum(const std::string& path, uint32_t& checksum);

// What an extraction or test run did with the selected entries.
struct LegacyExtractCounts {
    uint32_t processed = 0; // files whose data was processed and accepted
    uint32_t unplaced = 0;  // entries not extracted because their name cleans to nothing
};

// Extracts ('x') or tests ('d') the selected entries of header, in header order. With 'v'
// prints "x name" / "d name" per entry. An entry whose name has no path left after
// validation ("..", "a/..") is not extracted: a line says so and it counts as unplaced.
// Throws LegacyError on the first failure; files already extracted stay.
LegacyExtractCounts ExtractLegacyEntries(const LegacyOptions& options, const LegacyHeader& header,
                                         LegacyOutput& out);

} // namespace torvak
