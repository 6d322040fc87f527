// The byte layout of the archive format: archive header, entry header, names, extra data,
// block headers, and the rules derived from them (data blocks, chunking, signature entry).
// Expected bytes are written out literally so that a change of any offset shows up.

#include "format/ArchiveFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvak {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

template <size_t N> Bytes ToBytes(const std::array<uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

// A writer emits eight bytes: "MUB", then a space for the standard variant or a NUL for the backup
// variant, then the version text. The explicit length 8 in the std::string constructor is what
// keeps the embedded NUL; without it the literal would stop at "MUB".
TEST(ArchiveHeader, WritersWriteVersion201WithEitherMagic) {
    EXPECT_EQ(ToBytes(EncodeArchiveHeader(false)), ToBytes(std::string("MUB 2.01")));
    EXPECT_EQ(ToBytes(EncodeArchiveHeader(true)), ToBytes(std::string("MUB\0"
                                                                      "2.01",
                                                                      8)));
}

// ParseArchiveHeader sorts a header into three kinds. The magic is case sensitive ("mub" is
// rejected), and the fourth byte must be a space or a NUL ("MUBX" is rejected). That byte also
// sets the backup flag. Of the versions tried, only "2.00" and "2.01" are Valid.
TEST(ArchiveHeader, ParseClassifiesMagicAndVersion) {
    struct Case {
        std::string bytes;
        ArchiveHeaderInfo::Kind kind;
        bool backup;
        std::string version;
    };
    using K = ArchiveHeaderInfo::Kind;
    // The version is reported as the four raw bytes after the magic, so "2.1\0" comes back with
    // its trailing NUL and a length of 4 rather than as "2.1".
    const Case cases[] = {
        {"MUB 2.01", K::Valid, false, "2.01"},
        {"MUB 2.00", K::Valid, false, "2.00"},
        {std::string("MUB\0"
                     "2.01",
                     8),
         K::Valid, true, "2.01"},
        {std::string("MUB\0"
                     "2.00",
                     8),
         K::Valid, true, "2.00"},
        {"MUB 3.00", K::UnsupportedVersion, false, "3.00"},
        {std::string("MUB\0"
                     "2.1\0",
                     8),
         K::UnsupportedVersion, true, std::string("2.1\0", 4)},
        {"MUBX2.01", K::NotThisFormat, false, ""},
        {"mub 2.01", K::NotThisFormat, false, ""},
        {std::string("\0\0\0\0\0\0\0\0", 8), K::NotThisFormat, false, ""},
    };
    for (const auto& c : cases) {
        // The array is zero-filled before the copy, so a shorter case string would leave zero
        // bytes at the end; every case here is exactly eight bytes long.
        std::array<uint8_t, kArchiveHeaderSize> header{};
        std::copy(c.bytes.begin(), c.bytes.end(), header.begin());
        ArchiveHeaderInfo info = ParseArchiveHeader(header);
        EXPECT_EQ(info.kind, c.kind) << c.bytes;
        // Backup flag and version are compared only for headers that carry the magic; for
        // NotThisFormat their values are not checked.
        if (c.kind != K::NotThisFormat) {
            EXPECT_EQ(info.backupVariant, c.backup) << c.bytes;
            EXPECT_EQ(info.version, c.version) << c.bytes;
        }
    }
}

// One complete entry as a writer emits it, byte for byte.
TEST(EntryHeader, EncodeEntryWritesExactBytes) {
    EntryHeader h;
    h.type = kTypeRegular;
    h.mode = 0x81A4; // regular file, 0644
    // 0x0102030405 splits into sizeLow 0x02030405 and sizeHigh 0x01. These show up at offsets 6
    // and 14 of the expected bytes, with four zero bytes between them.
    h.SetSize(0x0102030405ull);
    h.date = 0x60708090;
    h.reserved = 0;
    const uint8_t extra[] = {0xEE, 0xFF, 0x11};
    // The header fields fill offsets 0 to 33. The name and its NUL come next, and the extra bytes
    // last, even though the extra length field sits before the name length field. The name length
    // 8 is the seven characters of "a/b.txt" plus the terminator.
    Bytes entry = EncodeEntry(h, false, "a/b.txt", extra, sizeof extra);
    const Bytes expected = {
        'R',  'G',                                      // type
        0xA4, 0x81, 0x00, 0x00,                         // mode
        0x05, 0x04, 0x03, 0x02,                         // size low
        0x00, 0x00, 0x00, 0x00,                         // zero
        0x01, 0x00, 0x00, 0x00,                         // size high
        0x90, 0x80, 0x70, 0x60, 0x00, 0x00, 0x00, 0x00, // date, seconds
        0x00, 0x00, 0x00, 0x00,                         // reserved
        0x03, 0x00,                                     // extra length
        0x08, 0x00,                                     // name length, NUL counted
        'a',  '/',  'b',  '.',  't',  'x',  't',  0x00, // name
        0xEE, 0xFF, 0x11,                               // extra data
    };
    EXPECT_EQ(entry, expected);
}

TEST(EntryHeader, SizeOfExactly4GiBGoesToTheHighField) {
    EntryHeader h;
    h.type = kTypeRegular;
    h.mode = kModeRegular | 0644;
    // 2^32 has a zero low half, so the whole value lands in the high field. This is the boundary
    // where a 32-bit size alone would read as 0.
    h.SetSize(1ull << 32);
    EXPECT_EQ(h.sizeLow, 0u);
    EXPECT_EQ(h.sizeHigh, 1u);
    auto bytes = EncodeEntryHeader(h, false);
    // Offsets 6 to 13 are the low size and the zero field; both must be all zero, and only offset
    // 14 carries the 1.
    for (size_t i = 6; i < 14; ++i)
        EXPECT_EQ(bytes[i], 0) << "offset " << i;
    EXPECT_EQ(bytes[14], 1);
    EXPECT_EQ(bytes[15], 0);
    EntryHeader back = DecodeEntryHeader(bytes.data(), false);
    EXPECT_EQ(back.Size(), 1ull << 32);
    EXPECT_TRUE(HasDataBlocks(back));
    // 2^32 bytes in 65536-byte chunks is 2^32 / 2^16 = 65536 chunks.
    EXPECT_EQ(ChunkCount(back.Size(), kChunkSize), 65536u);
}

TEST(EntryHeader, SizesRoundTripThroughTheSplitFields) {
    // The sizes straddle the 32-bit and 64-bit limits: 0xFFFFFFFF fills only the low field, 2^32 +
    // 1 fills both, and ~0ull fills both halves completely.
    const uint64_t sizes[] = {
        0,    1, 65536, 65537, 0xFFFFFFFFu, 1ull << 32, (1ull << 32) + 1, 0x123456789ABCDEF0ull,
        ~0ull};
    for (uint64_t size : sizes) {
        EntryHeader h;
        h.type = kTypeRegular;
        h.SetSize(size);
        auto bytes = EncodeEntryHeader(h, false);
        // Offsets 10 to 13, the zero field, must stay zero for every size; the encoder keeps the
        // high half at offset 14 and never widens the low field.
        EXPECT_EQ(LoadLE32(bytes.data() + 10), 0u) << size;
        EXPECT_EQ(DecodeEntryHeader(bytes.data(), false).Size(), size) << size;
    }
}

// Readers take offsets 6-13 as one 64-bit value and add the high part from offset 14.
TEST(EntryHeader, ReaderAddsOffsets6To13AndOffset14) {
    uint8_t bytes[kEntryHeaderSize] = {'R', 'G'};
    StoreLE64(bytes + 6, 0x0000000700000010ull); // a non-zero "zero" field
    StoreLE32(bytes + 14, 2);
    EntryHeader h = DecodeEntryHeader(bytes, false);
    // sizeLow keeps the full 64-bit load of offsets 6 to 13, so Size() is (2 << 32) +
    // 0x0000000700000010 = 0x0000000900000010. The stray bits in the zero field are added in, not
    // dropped.
    EXPECT_EQ(h.sizeLow, 0x0000000700000010ull);
    EXPECT_EQ(h.sizeHigh, 2u);
    EXPECT_EQ(h.Size(), (2ull << 32) + 0x0000000700000010ull);
}

TEST(EntryHeader, DateEncodingDependsOnTheVariant) {
    EntryHeader h;
    h.type = kTypeRegular;
    // In the standard variant, dateHigh is ignored on encode and decodes as 0. Offsets 18 to 25
    // hold date as one little-endian 64-bit value.
    h.date = 0x1122334455667788ll; // standard: the whole 64-bit value is written
    h.dateHigh = 0xAABBCCDD;
    auto standard = EncodeEntryHeader(h, false);
    EXPECT_EQ(LoadLE32(standard.data() + 18), 0x55667788u);
    EXPECT_EQ(LoadLE32(standard.data() + 22), 0x11223344u);
    EXPECT_EQ(DecodeEntryHeader(standard.data(), false).date, 0x1122334455667788ll);
    EXPECT_EQ(DecodeEntryHeader(standard.data(), false).dateHigh, 0u);

    // In the backup variant, only the low 32 bits of date go to offset 18 and dateHigh goes to
    // offset 22. On decode, date holds just that low half, 0x55667788, and the high bits of the
    // original date are gone.
    auto backup = EncodeEntryHeader(h, true); // FILETIME halves
    EXPECT_EQ(LoadLE32(backup.data() + 18), 0x55667788u);
    EXPECT_EQ(LoadLE32(backup.data() + 22), 0xAABBCCDDu);
    EntryHeader back = DecodeEntryHeader(backup.data(), true);
    EXPECT_EQ(back.date, 0x55667788);
    EXPECT_EQ(back.dateHigh, 0xAABBCCDDu);

    // A standard reader takes the 8 bytes as one 64-bit value.
    uint8_t raw[kEntryHeaderSize] = {};
    // The same eight bytes, read by a standard reader, form one 64-bit date with no split into
    // halves.
    StoreLE64(raw + 18, 0x0000000100000002ull);
    EXPECT_EQ(DecodeEntryHeader(raw, false).date, 0x0000000100000002ll);
}

// EncodeEntryHeader writes only the fixed header. The name and extra length fields round trip as
// given (9 and 20) even though no name or extra bytes follow them. The reserved value also
// survives unchanged.
TEST(EntryHeader, AllFieldsRoundTrip) {
    EntryHeader h;
    h.type = kTypeShortcut;
    h.mode = 0x1000 | 0x40000 | 0755;
    h.SetSize(123456789);
    h.date = 1700000000;
    h.reserved = 0xDEADBEEF;
    h.extraLength = 20;
    h.nameLength = 9;
    auto bytes = EncodeEntryHeader(h, false);
    EntryHeader back = DecodeEntryHeader(bytes.data(), false);
    EXPECT_EQ(back.type, h.type);
    EXPECT_EQ(back.mode, h.mode);
    EXPECT_EQ(back.Size(), h.Size());
    EXPECT_EQ(back.date, h.date);
    EXPECT_EQ(back.reserved, h.reserved);
    EXPECT_EQ(back.extraLength, 20);
    EXPECT_EQ(back.nameLength, 9);
}

TEST(EntryName, NameLength261IsTheLimit) {
    // The stored length counts the terminating NUL, so 261 allows a 260-character name.
    EXPECT_TRUE(IsStoredNameLengthValid(261));
    EXPECT_FALSE(IsStoredNameLengthValid(262));
    EntryHeader h;
    h.type = kTypeRegular;

    // error starts as a non-None value so the test sees EncodeEntry overwrite it with None on
    // success.
    EntryEncodeError error = EntryEncodeError::NameHasNul;
    Bytes ok = EncodeEntry(h, false, std::string(260, 'n'), nullptr, 0, &error);
    EXPECT_EQ(error, EntryEncodeError::None);
    ASSERT_EQ(ok.size(), kEntryHeaderSize + 261);
    EXPECT_EQ(LoadLE16(ok.data() + kEntryNameLengthOffset), 261);
    EXPECT_EQ(ok.back(), 0);

    // A 261-character name would need a stored length of 262. The encoder returns an empty vector
    // and reports NameTooLong instead of writing a shortened name.
    Bytes tooLong = EncodeEntry(h, false, std::string(261, 'n'), nullptr, 0, &error);
    EXPECT_TRUE(tooLong.empty());
    EXPECT_EQ(error, EntryEncodeError::NameTooLong);
}

TEST(EntryName, EncodeRefusesWhatReadersCouldNotReadBack) {
    EntryHeader h;
    h.type = kTypeRegular;
    EntryEncodeError error = EntryEncodeError::None;
    // A name with an embedded NUL is refused. NameFromField stops at the first NUL, so a reader
    // would see only "a".
    EXPECT_TRUE(EncodeEntry(h, false, std::string("a\0b", 3), nullptr, 0, &error).empty());
    EXPECT_EQ(error, EntryEncodeError::NameHasNul);
    Bytes big(70000, 1);
    EXPECT_TRUE(EncodeEntry(h, false, "x", big.data(), big.size(), &error).empty());
    EXPECT_EQ(error, EntryEncodeError::ExtraTooLong);
    // A null extra pointer with a nonzero length is refused the same way and reported as
    // ExtraTooLong as well.
    EXPECT_TRUE(EncodeEntry(h, false, "x", nullptr, 5, &error).empty());
    EXPECT_EQ(error, EntryEncodeError::ExtraTooLong);
    // The largest extra data the field can describe is fine.
    Bytes most(kMaxExtraLength, 7);
    Bytes entry = EncodeEntry(h, false, "x", most.data(), most.size(), &error);
    EXPECT_EQ(error, EntryEncodeError::None);
    // The entry is the header, then "x" plus its NUL (two bytes), then all kMaxExtraLength extra
    // bytes.
    EXPECT_EQ(entry.size(), kEntryHeaderSize + 2 + kMaxExtraLength);
    EXPECT_EQ(LoadLE16(entry.data() + kEntryExtraLengthOffset), 0xFFFF);
}

TEST(EntryName, EmptyNameIsJustTheNul) {
    EntryHeader h;
    h.type = kTypeDirectory;
    // An empty name is stored as a lone NUL, with a stored length of 1 and not 0.
    Bytes entry = EncodeEntry(h, false, "", nullptr, 0);
    ASSERT_EQ(entry.size(), kEntryHeaderSize + 1);
    EXPECT_EQ(LoadLE16(entry.data() + kEntryNameLengthOffset), 1);
    EXPECT_EQ(entry[kEntryHeaderSize], 0);
}

TEST(EntryName, NameFromFieldStopsAtTheFirstNul) {
    const uint8_t field[] = {'a', 'b', 0, 'c', 0};
    // NameFromField reads at most the given length and stops early at a NUL. With length 5 it
    // stops after "ab"; with length 2 it returns both bytes; with length 0 it returns an empty
    // string.
    EXPECT_EQ(NameFromField(field, 5), "ab");
    EXPECT_EQ(NameFromField(field, 2), "ab"); // no NUL within the length: all of it
    EXPECT_EQ(NameFromField(field, 0), "");
}

TEST(EntryName, LinkNamesSplitAtTheFirstBar) {
    struct Case {
        std::string stored, name, target;
    };
    // Only the first '|' splits: "a|b|c" keeps "b|c" as the target. With no bar the whole string
    // is the name and the target is empty. A leading or trailing bar gives an empty name or an
    // empty target.
    const Case cases[] = {
        {"x|C:/y", "x", "C:/y"}, {"plain", "plain", ""}, {"a|b|c", "a", "b|c"},
        {"|t", "", "t"},         {"n|", "n", ""},        {"", "", ""},
    };
    for (const auto& c : cases) {
        LinkName link = SplitLinkName(c.stored);
        EXPECT_EQ(link.name, c.name) << c.stored;
        EXPECT_EQ(link.target, c.target) << c.stored;
    }
}

TEST(EntryType, KnownAndBuildableCodes) {
    for (const EntryType& t :
         {kTypeRegular, kTypeDirectory, kTypeLink, kTypeShortcut, kTypeSignature}) {
        EXPECT_TRUE(IsKnownEntryType(t)) << EntryTypeText(t);
        EXPECT_TRUE(IsBuildableEntryType(t)) << EntryTypeText(t);
    }
    // kTypeReserved is recognized when read but may not be written, so the two predicates differ
    // for it.
    EXPECT_TRUE(IsKnownEntryType(kTypeReserved));
    EXPECT_FALSE(IsBuildableEntryType(kTypeReserved));
    // Lowercase "rg" fails, so type codes are case sensitive; "DA" is a block tag code and not an
    // entry type.
    for (const EntryType& t :
         {EntryType{'r', 'g'}, EntryType{'X', 'X'}, EntryType{'D', 'A'}, EntryType{0, 0}})
        EXPECT_FALSE(IsKnownEntryType(t)) << EntryTypeText(t);
    EXPECT_EQ(EntryTypeText(kTypeShortcut), "SC");
}

TEST(EntryHeader, SizePatchCoversOffsets6To17) {
    // The patch covers offsets 6 to 17 in twelve bytes: the low 32 bits 0x12345678, four zero
    // bytes, then the high part 3.
    auto patch = EncodeSizeField(0x0000000312345678ull);
    const Bytes expected = {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0x03, 0, 0, 0};
    EXPECT_EQ(ToBytes(patch), expected);
    // Patched into a header, a reader sees that size.
    EntryHeader h;
    h.type = kTypeRegular;
    h.SetSize(5);
    // The header is built in the backup variant with size 5. Copying the patch over
    // kEntrySizeOffset replaces the whole size, and decoding yields the patched value.
    auto bytes = EncodeEntryHeader(h, true);
    std::copy(patch.begin(), patch.end(), bytes.begin() + kEntrySizeOffset);
    EXPECT_EQ(DecodeEntryHeader(bytes.data(), true).Size(), 0x0000000312345678ull);
}

// A block header is a two-character tag code followed by a 32-bit little-endian payload length.
// The four tags cover compressed or stored, each as last or not last.
TEST(DataBlock, HeaderBytesForEachTag) {
    struct Case {
        BlockTag tag;
        const char* code;
        bool compressed, last;
    };
    const Case cases[] = {
        {BlockTag::Data, "DA", true, false},
        {BlockTag::End, "ED", true, true},
        {BlockTag::StoredData, "UD", false, false},
        {BlockTag::StoredEnd, "UE", false, true},
    };
    for (const auto& c : cases) {
        uint8_t header[kBlockHeaderSize];
        // 0x00010000 is written as 00 00 01 00 and decodes back to 65536.
        EncodeBlockHeader(header, c.tag, 0x00010000);
        const Bytes expected = {static_cast<uint8_t>(c.code[0]),
                                static_cast<uint8_t>(c.code[1]),
                                0x00,
                                0x00,
                                0x01,
                                0x00};
        EXPECT_EQ(Bytes(header, header + 6), expected) << c.code;
        EXPECT_EQ(BlockTagFor(c.compressed, c.last), c.tag) << c.code;
        EXPECT_EQ(IsCompressedBlock(c.tag), c.compressed) << c.code;
        EXPECT_EQ(IsLastBlock(c.tag), c.last) << c.code;
        BlockHeader back = DecodeBlockHeader(header);
        ASSERT_TRUE(back.tag.has_value());
        EXPECT_EQ(*back.tag, c.tag);
        EXPECT_EQ(back.payloadLength, 65536u);
        // Skipping a block: the payload, and the checksum after a last block.
        EXPECT_EQ(BlockSkipLength(c.tag, 100), c.last ? 104u : 100u);
    }
}

TEST(DataBlock, UnknownTagsAreReportedWithTheirBytes) {
    // The unknown codes include an entry type ("RG"), a lowercase tag ("da"), a reversed tag
    // ("DE") and a code with a NUL. Each decodes with no tag while keeping the raw code and the
    // length, even 0xFFFFFFFF, which is above kMaxSkipLength.
    for (const char* code : {"RG", "da", "DE", "U\0"}) {
        const uint8_t header[6] = {
            static_cast<uint8_t>(code[0]), static_cast<uint8_t>(code[1]), 0xFF, 0xFF, 0xFF, 0xFF};
        BlockHeader block = DecodeBlockHeader(header);
        EXPECT_FALSE(block.tag.has_value()) << code;
        EXPECT_EQ(block.code[0], code[0]);
        EXPECT_EQ(block.payloadLength, 0xFFFFFFFFu);
    }
    // The largest length a reader may skip is just below 2^31.
    EXPECT_EQ(kMaxSkipLength, 0x80000000ull);
}

TEST(DataBlock, DataBlockRule) {
    struct Case {
        EntryType type;
        uint32_t mode;
        uint64_t size;
        bool blocks;
    };
    // In these cases a size of 0 never has blocks and a directory type never does. A regular entry
    // has blocks whatever its mode's file-type bits, including none (backup variant) and
    // kSignatureMode's directory bits. An "SM" entry with data also has blocks.
    const Case cases[] = {
        {kTypeRegular, kModeRegular | 0644, 1, true},
        {kTypeRegular, kModeRegular | 0644, 0, false},
        {kTypeDirectory, kModeDirectory | 0755, 100, false}, // a directory never has blocks
        {kTypeDirectory, kModeDirectory, 0, false},
        {kTypeLink, kModeLink | 0777, 10, true},
        {kTypeShortcut, kModeLink, 0, false},
        {kTypeRegular, 0x0180, 1ull << 32, true}, // backup variant: no file-type bits
        // The signature entry: directory type bits in its mode, yet its data is the manifest.
        {kTypeRegular, kSignatureMode, 50, true},
        {kTypeSignature, 0, 50, true},
    };
    for (const auto& c : cases) {
        EntryHeader h;
        h.type = c.type;
        h.mode = c.mode;
        h.SetSize(c.size);
        EXPECT_EQ(HasDataBlocks(h), c.blocks)
            << EntryTypeText(c.type) << " " << std::hex << c.mode << " " << c.size;
    }
}

TEST(Chunking, ChunkLengthByVersionAndVariant) {
    // Only version 2.00 in the standard variant uses 2^30-byte chunks; the backup variant of 2.00
    // and both variants of 2.01 use 65536.
    EXPECT_EQ(ReaderChunkLength("2.01", false), 65536u);
    EXPECT_EQ(ReaderChunkLength("2.01", true), 65536u);
    EXPECT_EQ(ReaderChunkLength("2.00", false), 1073741824u);
    EXPECT_EQ(ReaderChunkLength("2.00", true), 65536u);

    struct Case {
        uint64_t size;
        uint32_t chunk;
        uint64_t count;
    };
    // ChunkCount rounds up: 65537 / 65536 gives 2, 2^30 + 1 with the legacy size gives 2, and a
    // size of 0 gives no chunks at all.
    const Case cases[] = {
        {0, kChunkSize, 0},
        {1, kChunkSize, 1},
        {65536, kChunkSize, 1},
        {65537, kChunkSize, 2},
        {1ull << 32, kChunkSize, 65536},
        {(1ull << 30) + 1, kLegacyChunkSize, 2},
        {1ull << 30, kLegacyChunkSize, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChunkCount(c.size, c.chunk), c.count) << c.size << "/" << c.chunk;
    // 65542 is 65536 plus six, the size of one block header; 131072 is twice 65536.
    EXPECT_EQ(kChunkBufferSize, 65542u);
    EXPECT_EQ(kBlockBufferSize, 131072u);
}

TEST(SignatureEntry, Recognition) {
    auto header = [](EntryType type, uint32_t mode, uint64_t size, uint16_t nameLength) {
        EntryHeader h;
        h.type = type;
        h.mode = mode;
        h.SetSize(size);
        h.nameLength = nameLength;
        return h;
    };
    struct Case {
        EntryHeader h;
        std::string name;
        bool expected;
    };
    // For an "RG" entry the mode must be exactly 0x4180, the size nonzero, and the name exactly
    // "SIGNATURE.SMF": case sensitive, no directory part, and a stored length of 14 (13 characters
    // plus NUL). A length of 18 means bytes follow the NUL. An "SM" entry needs only a nonzero
    // size. The last case has a zero low half, showing the whole 64-bit size is tested.
    const Case cases[] = {
        {header(kTypeRegular, 0x4180, 100, 14), "SIGNATURE.SMF", true},
        {header(kTypeRegular, 0x4180, 0, 14), "SIGNATURE.SMF", false},     // empty
        {header(kTypeRegular, 0x41A4, 100, 14), "SIGNATURE.SMF", false},   // other mode
        {header(kTypeRegular, 0x4180, 100, 14), "signature.smf", false},   // other name
        {header(kTypeRegular, 0x4180, 100, 18), "SIGNATURE.SMF", false},   // bytes after NUL
        {header(kTypeRegular, 0x4180, 100, 16), "x/SIGNATURE.SMF", false}, // not exact
        {header(kTypeSignature, 0, 5, 4), "any", true},                    // "SM": any name
        {header(kTypeSignature, 0, 0, 4), "any", false},
        {header(kTypeDirectory, 0x4180, 100, 14), "SIGNATURE.SMF", false},
        {header(kTypeRegular, 0x4180, 1ull << 32, 14), "SIGNATURE.SMF", true}, // size high only
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSignatureEntry(c.h, c.name), c.expected)
            << EntryTypeText(c.h.type) << " " << std::hex << c.h.mode << " " << c.name;
}

TEST(LittleEndian, ByteByByte) {
    // The helpers put the least significant byte first in the buffer, whatever the host's byte
    // order.
    uint8_t buf[8];
    StoreLE16(buf, 0x1234);
    EXPECT_EQ(buf[0], 0x34);
    EXPECT_EQ(buf[1], 0x12);
    EXPECT_EQ(LoadLE16(buf), 0x1234);
    StoreLE32(buf, 0x89ABCDEF);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0xEF, 0xCD, 0xAB, 0x89}));
    EXPECT_EQ(LoadLE32(buf), 0x89ABCDEFu);
    StoreLE64(buf, 0x0102030405060708ull);
    EXPECT_EQ(Bytes(buf, buf + 8), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(LoadLE64(buf), 0x0102030405060708ull);
}

} // namespace
} // namespace torvak
