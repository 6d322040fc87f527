#pragma once
// The one definition of the archive file's bytes. Every reader and writer of archives (the
// archive reader, the entry writer, the compression strategies, merge, signing) uses the
// constants, offsets and codecs of this header, and nothing else spells out the layout.
//
// An archive is an 8-byte archive header followed by entries, one after another:
//
//   archive header  "MUB " (standard) or "MUB\0" (backup variant), then "2.00" or "2.01"
//   entry           34-byte entry header, name (UTF-8, NUL counted), extra data,
//                   and, when the data-block rule says so, data blocks + 4-byte checksum
//   data block      2-byte tag ("DA", "ED", "UD", "UE"), 4-byte payload length, payload
//
// There is no index and no trailer; the archive ends where the file ends. Every multi-byte
// integer is little-endian and is assembled one byte at a time (never by copying a struct),
// so the layout is the same on every platform.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvak {

// ---------------------------------------------------------------------------------------
// Little-endian integers, one byte at a time.

inline void StoreLE16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLE32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void StoreLE64(uint8_t* out, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t LoadLE16(const uint8_t* in) {
    return static_cast<uint16_t>(in[0] | (in[1] << 8));
}

inline uint32_t LoadLE32(const uint8_t* in) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

inline uint64_t LoadLE64(const uint8_t* in) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

// ---------------------------------------------------------------------------------------
// Archive header (offset 0 of the file).

inline constexpr size_t kArchiveHeaderSize = 8;
inline constexpr size_t kArchiveMagicSize = 4;
inline constexpr size_t kArchiveVersionOffset = 4;
inline constexpr size_t kArchiveVersionSize = 4;
inline constexpr std::array<uint8_t, 4> kMagicStandard = {0x4D, 0x55, 0x42, 0x20}; // "MUB "
inline constexpr std::array<uint8_t, 4> kMagicBackup = {0x4D, 0x55, 0x42, 0x00};   // "MUB\0"
inline constexpr std::string_view kVersion200 = "2.00";
inline constexpr std::string_view kVersion201 = "2.01";
// Writers always write this version.
inline constexpr std::string_view kWrittenVersion = kVersion201;

// What the first 8 bytes of a file say about it.
struct ArchiveHeaderInfo {
    enum class Kind {
        NotThisFormat,      // magic is neither "MUB " nor "MUB\0" (try the legacy reader)
        UnsupportedVersion, // our magic, but the version is neither "2.00" nor "2.01"
        Valid,
    };
    Kind kind = Kind::NotThisFormat;
    bool backupVariant = false; // magic ends in NUL
    std::string version;        // the four version characters exactly as stored
};

// The 8 header bytes a writer puts at the start of a new archive: the standard or the
// backup-variant magic, then "2.01".
std::array<uint8_t, kArchiveHeaderSize> EncodeArchiveHeader(bool backupVariant);

// Classifies the 8 bytes at the start of a file.
ArchiveHeaderInfo ParseArchiveHeader(const uint8_t (&header)[kArchiveHeaderSize]);
ArchiveHeaderInfo ParseArchiveHeader(const std::array<uint8_t, kArchiveHeaderSize>& header);

// ---------------------------------------------------------------------------------------
// Entry header (34 bytes), followed by the name and then the extra data.

inline constexpr size_t kEntryHeaderSize = 34;
inline constexpr size_t kEntryTypeOffset = 0;         // 2 ASCII bytes
inline constexpr size_t kEntryModeOffset = 2;         // 32-bit mode
inline constexpr size_t kEntrySizeOffset = 6;         // size, low 32 bits (read as 64 bits 6-13)
inline constexpr size_t kEntrySizeZeroOffset = 10;    // always written as 0
inline constexpr size_t kEntrySizeHighOffset = 14;    // size, high 32 bits
inline constexpr size_t kEntryDateOffset = 18;        // seconds (standard) / FILETIME low half
inline constexpr size_t kEntryDateHighOffset = 22;    // 0 (standard) / FILETIME high half
inline constexpr size_t kEntryReservedOffset = 26;    // written as 0
inline constexpr size_t kEntryExtraLengthOffset = 30; // 16-bit extra-data length
inline constexpr size_t kEntryNameLengthOffset = 32;  // 16-bit name length, NUL included
// The strategies patch the 12 bytes from kEntrySizeOffset of a written header once they know
// the length of the data they have read (see EncodeSizeField).
inline constexpr size_t kSizeFieldLength = 12;

// Longest stored name a reader accepts, the terminating NUL included.
inline constexpr size_t kMaxStoredNameLength = 261;
// Longest extra data the 16-bit length field can describe.
inline constexpr size_t kMaxExtraLength = 0xFFFF;

// Two-letter entry type codes, in reading order.
using EntryType = std::array<char, 2>;
inline constexpr EntryType kTypeRegular = {'R', 'G'};   // regular file, signature entry
inline constexpr EntryType kTypeDirectory = {'D', 'R'}; // never has data blocks
inline constexpr EntryType kTypeLink = {'L', 'K'};      // symbolic link (read only)
inline constexpr EntryType kTypeShortcut = {'S', 'C'};  // shortcut file
inline constexpr EntryType kTypeSignature = {'S', 'M'}; // signature entry (read only)
inline constexpr EntryType kTypeReserved = {'S', 'V'};  // accepted by the first-entry check only

// The six codes the first-entry check accepts ("SC", "RG", "LK", "SM", "DR", "SV").
bool IsKnownEntryType(const EntryType& type);
// The five codes an entry object can be built from (all of the above except "SV").
bool IsBuildableEntryType(const EntryType& type);
std::string EntryTypeText(const EntryType& type);

// Mode bits (32 bits): file type in bits 12-15, Unix permission bits, Windows attributes.
inline constexpr uint32_t kModeTypeMask = 0xF000;
inline constexpr uint32_t kModeDirectory = 0x4000;
inline constexpr uint32_t kModeRegular = 0x8000; // standard variant; 0 in the backup variant
inline constexpr uint32_t kModeLink = 0x1000;    // link or unresolved shortcut
inline constexpr uint32_t kModePermissionMask = 0777;
inline constexpr uint32_t kModeOwnerRead = 0x100;
inline constexpr uint32_t kModeOwnerWrite = 0x80;
inline constexpr uint32_t kModeOwnerExecute = 0x40;
inline constexpr uint32_t kModeHidden = 0x40000;
inline constexpr uint32_t kModeSystem = 0x80000;
inline constexpr uint32_t kModeArchive = 0x100000;
inline constexpr uint32_t kModeCompressed = 0x200000;
inline constexpr uint32_t kModeEncrypted = 0x400000;
inline constexpr uint32_t kModeOffline = 0x800000;
inline constexpr uint32_t kModeReparsePoint = 0x1000000;
inline constexpr uint32_t kModeSparse = 0x2000000;
inline constexpr uint32_t kModeTemporary = 0x4000000;

// The signature entry: type "RG", this mode, this name (or type "SM" whatever its name).
inline constexpr uint32_t kSignatureMode = 0x4180;
inline constexpr std::string_view kSignatureName = "SIGNATURE.SMF";

// The in-memory entry-header record. Writers fill it and encode it; readers decode it.
struct EntryHeader {
    EntryType type = {0, 0};
    uint32_t mode = 0;
    // Writers: the low 32 bits of the data length. Readers: the 64-bit value of offsets 6-13.
    uint64_t sizeLow = 0;
    uint32_t sizeHigh = 0; // offset 14
    // Standard variant: seconds since 1970, stored as a 64-bit value (never negative).
    // Backup variant: the low half of the FILETIME.
    int64_t date = 0;
    uint32_t dateHigh = 0; // backup variant: the high half of the FILETIME; otherwise 0
    uint32_t reserved = 0;
    uint16_t extraLength = 0;
    uint16_t nameLength = 0; // as stored: the name's byte count including its NUL

    // The entry's data length: sizeHigh * 2^32 + sizeLow (modulo 2^64).
    uint64_t Size() const { return (static_cast<uint64_t>(sizeHigh) << 32) + sizeLow; }
    // Splits a data length into sizeLow (mod 2^32) and sizeHigh (div 2^32).
    void SetSize(uint64_t size) {
        sizeLow = size & 0xFFFFFFFFu;
        sizeHigh = static_cast<uint32_t>(size >> 32);
    }
};

// The 34 header bytes of an entry: type, mode, the low 32 bits of sizeLow, four zero bytes,
// sizeHigh, the date (standard: date as a 64-bit value; backup: date's low 32 bits as the low
// half and dateHigh), reserved, extraLength and nameLength as given.
std::array<uint8_t, kEntryHeaderSize> EncodeEntryHeader(const EntryHeader& header,
                                                        bool backupVariant);

// Decodes 34 header bytes. sizeLow is the 64-bit value at offsets 6-13; in the standard
// variant date is the 64-bit value at 18-25 and dateHigh is 0, in the backup variant they are
// the two 32-bit halves.
EntryHeader DecodeEntryHeader(const uint8_t* bytes, bool backupVariant);

// Why an entry cannot be written.
enum class EntryEncodeError {
    None,
    NameTooLong,  // the name and its NUL exceed kMaxStoredNameLength: readers would reject
                  // the archive at this entry
    NameHasNul,   // a NUL inside the name would cut the stored name short
    ExtraTooLong, // more extra data than the 16-bit length field can describe
};

// Everything a writer writes for one entry with a single write: the 34 header bytes, the
// UTF-8 name, its NUL and the extra data. The name-length and extra-length fields are taken
// from the name and extra data given, not from header. Fails (empty result and the reason in
// error) rather than writing an entry that readers could not read back.
std::vector<uint8_t> EncodeEntry(const EntryHeader& header, bool backupVariant,
                                 std::string_view utf8Name, const uint8_t* extra,
                                 size_t extraLength, EntryEncodeError* error = nullptr);

// The name-length check of the reader: at most kMaxStoredNameLength bytes including the NUL.
inline bool IsStoredNameLengthValid(size_t nameLength) {
    return nameLength <= kMaxStoredNameLength;
}

// The name held in a stored name field of length bytes: the bytes up to the first NUL (all of
// them when there is none).
std::string NameFromField(const uint8_t* field, size_t length);

// "LK" and "SC" entries may store "name|target": split at the first '|'. A name without '|'
// is the whole name with an empty target.
struct LinkName {
    std::string name;
    std::string target;
};
LinkName SplitLinkName(std::string_view storedName);

// The 12 bytes of a size patch for offsets 6..17 of an already written header: the low 32 bits
// of size, four zero bytes, the high 32 bits. The backup writer uses it once it knows how many
// backup-stream bytes it has read.
std::array<uint8_t, kSizeFieldLength> EncodeSizeField(uint64_t size);

// ---------------------------------------------------------------------------------------
// Data blocks.

inline constexpr size_t kBlockHeaderSize = 6;
inline constexpr size_t kBlockTagOffset = 0;    // 2 ASCII bytes
inline constexpr size_t kBlockLengthOffset = 2; // 32-bit payload length
inline constexpr size_t kChecksumSize = 4;      // after the last block of an entry

// Chunking: writers cut the data into chunks of kChunkSize and never write a payload longer
// than kMaxWrittenPayload; readers decode payloads of at most kBlockBufferSize bytes and skip
// only block lengths below kMaxSkipLength.
inline constexpr uint32_t kChunkSize = 65536;
inline constexpr uint32_t kLegacyChunkSize = 1u << 30; // version "2.00", standard variant
inline constexpr uint32_t kMaxWrittenPayload = 65536;
inline constexpr size_t kBlockBufferSize = 131072;
inline constexpr size_t kChunkBufferSize = kBlockHeaderSize + kChunkSize; // 65542
inline constexpr uint64_t kMaxSkipLength = 1ull << 31;

enum class BlockTag {
    Data,       // "DA": compressed, more blocks follow
    End,        // "ED": compressed, last block, checksum follows
    StoredData, // "UD": stored, more blocks follow
    StoredEnd,  // "UE": stored, last block, checksum follows
};

inline constexpr bool IsLastBlock(BlockTag tag) {
    return tag == BlockTag::End || tag == BlockTag::StoredEnd;
}
inline constexpr bool IsCompressedBlock(BlockTag tag) {
    return tag == BlockTag::Data || tag == BlockTag::End;
}
inline constexpr BlockTag BlockTagFor(bool compressed, bool last) {
    return compressed ? (last ? BlockTag::End : BlockTag::Data)
                      : (last ? BlockTag::StoredEnd : BlockTag::StoredData);
}

// The two ASCII bytes of a tag.
std::array<char, 2> BlockTagCode(BlockTag tag);
// The tag of two bytes, or nothing when they are no block tag.
std::optional<BlockTag> ParseBlockTag(const uint8_t* bytes);

// Writes tag and payload length into the 6 bytes at out.
void EncodeBlockHeader(uint8_t* out, BlockTag tag, uint32_t payloadLength);

struct BlockHeader {
    std::optional<BlockTag> tag; // nothing for an unknown tag
    std::array<char, 2> code{};  // the two tag bytes as read
    uint32_t payloadLength = 0;
};
BlockHeader DecodeBlockHeader(const uint8_t* bytes);

// How many bytes NextEntry skips after the 6-byte header of a block it does not read: the
// payload, plus the checksum after a last block.
inline uint64_t BlockSkipLength(BlockTag tag, uint32_t payloadLength) {
    return uint64_t{payloadLength} + (IsLastBlock(tag) ? kChecksumSize : 0);
}

// The data-block rule, for writers and readers alike: an entry is followed by data blocks
// (and a checksum) exactly when it is not a directory entry and its size is not 0.
//
// "Not a directory" is decided by the entry type ("DR"), not by the mode's file-type bits:
// the signature entry is stored with mode 0x4180, whose file-type bits are the directory
// value, and still carries the manifest text as data blocks. Every entry this system writes
// has the directory bits exactly when it is a "DR" entry, the signature entry excepted; a
// reader builds a directory object from the type and never reads data for it.
inline constexpr bool HasDataBlocks(const EntryType& type, uint64_t size) {
    return !(type[0] == kTypeDirectory[0] && type[1] == kTypeDirectory[1]) && size != 0;
}
inline bool HasDataBlocks(const EntryHeader& header) {
    return HasDataBlocks(header.type, header.Size());
}

// The chunk length a reader divides an entry's size into: 65536 for version "2.01" or the
// backup variant, 2^30 for version "2.00" in the standard variant.
uint32_t ReaderChunkLength(std::string_view version, bool backupVariant);

// ceil(size / chunkLength); 0 for size 0.
inline uint64_t ChunkCount(uint64_t size, uint32_t chunkLength) {
    return size / chunkLength + (size % chunkLength != 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------------------
// Signature entry.

// True for the signature entry: size not 0 and either type "RG" with mode exactly 0x4180 and
// the stored name exactly "SIGNATURE.SMF" with its NUL (name length 14), or type "SM".
// storedName is the name without its NUL; header.nameLength is the stored length.
bool IsSignatureEntry(const EntryHeader& header, std::string_view storedName);

} // namespace torvak
