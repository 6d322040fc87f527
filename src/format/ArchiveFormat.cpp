/*
 * Turns archive headers, entry headers, block headers, size patches and whole entry records into
 * bytes and back, and classifies type codes, block tags and signature entries. Encoders and
 * decoders go through the little-endian helpers and the offset constants of ArchiveFormat.h. A
 * writer calls EncodeArchiveHeader once, then EncodeEntry per entry, then EncodeBlockHeader per
 * block. A reader calls ParseArchiveHeader, then DecodeEntryHeader and DecodeBlockHeader, and
 * picks the chunk length with ReaderChunkLength. The functions share no state.
 */
#include "format/ArchiveFormat.h"

#include <algorithm>
#include <cstring>

namespace torvak {

namespace {

// Compares exactly the four magic bytes; bytes must point at four readable bytes.
bool SameMagic(const uint8_t* bytes, const std::array<uint8_t, 4>& magic) {
    return std::equal(magic.begin(), magic.end(), bytes);
}

void StoreType(uint8_t* out, const std::array<char, 2>& code) {
    out[0] = static_cast<uint8_t>(code[0]);
    out[1] = static_cast<uint8_t>(code[1]);
}

} // namespace

std::array<uint8_t, kArchiveHeaderSize> EncodeArchiveHeader(bool backupVariant) {
    std::array<uint8_t, kArchiveHeaderSize> header{};
    const auto& magic = backupVariant ? kMagicBackup : kMagicStandard;
    // Magic fills bytes 0-3 and the version characters fill 4-7, so all eight bytes are set.
    std::copy(magic.begin(), magic.end(), header.begin());
    for (size_t i = 0; i < kArchiveVersionSize; ++i)
        header[kArchiveVersionOffset + i] = static_cast<uint8_t>(kWrittenVersion[i]);
    return header;
}

ArchiveHeaderInfo ParseArchiveHeader(const uint8_t (&header)[kArchiveHeaderSize]) {
    ArchiveHeaderInfo info;
    if (SameMagic(header, kMagicStandard))
        info.backupVariant = false;
    else if (SameMagic(header, kMagicBackup))
        info.backupVariant = true;
    else
        return info; // NotThisFormat
    info.version.assign(reinterpret_cast<const char*>(header + kArchiveVersionOffset),
                        kArchiveVersionSize);
    // The version is compared as stored, so "2.02" under a known magic becomes UnsupportedVersion
    // while its backupVariant flag is kept.
    info.kind = (info.version == kVersion200 || info.version == kVersion201)
                    ? ArchiveHeaderInfo::Kind::Valid
                    : ArchiveHeaderInfo::Kind::UnsupportedVersion;
    return info;
}

// Copies into a plain array so both overloads share one classification.
ArchiveHeaderInfo ParseArchiveHeader(const std::array<uint8_t, kArchiveHeaderSize>& header) {
    uint8_t bytes[kArchiveHeaderSize];
    std::copy(header.begin(), header.end(), bytes);
    return ParseArchiveHeader(bytes);
}

bool IsKnownEntryType(const EntryType& type) {
    return IsBuildableEntryType(type) || type == kTypeReserved;
}

bool IsBuildableEntryType(const EntryType& type) {
    return type == kTypeRegular || type == kTypeDirectory || type == kTypeLink ||
           type == kTypeShortcut || type == kTypeSignature;
}

std::string EntryTypeText(const EntryType& type) {
    return std::string(type.data(), 2);
}

std::array<uint8_t, kEntryHeaderSize> EncodeEntryHeader(const EntryHeader& header,
                                                        bool backupVariant) {
    std::array<uint8_t, kEntryHeaderSize> out{};
    uint8_t* p = out.data();
    StoreType(p + kEntryTypeOffset, header.type);
    StoreLE32(p + kEntryModeOffset, header.mode);
    // Only the low 32 bits of sizeLow are written, and offsets 10-13 get zero. A sizeLow above
    // 2^32 must already be split with SetSize.
    StoreLE32(p + kEntrySizeOffset, static_cast<uint32_t>(header.sizeLow));
    StoreLE32(p + kEntrySizeZeroOffset, 0);
    StoreLE32(p + kEntrySizeHighOffset, header.sizeHigh);
    if (backupVariant) {
        StoreLE32(p + kEntryDateOffset, static_cast<uint32_t>(header.date));
        StoreLE32(p + kEntryDateHighOffset, header.dateHigh);
    } else {
        // Readers take the eight bytes as one 64-bit value, so a date after 2106 keeps its
        // full value. Writers never pass a negative date (see CEntryWriter).
        StoreLE64(p + kEntryDateOffset, static_cast<uint64_t>(header.date));
    }
    StoreLE32(p + kEntryReservedOffset, header.reserved);
    StoreLE16(p + kEntryExtraLengthOffset, header.extraLength);
    StoreLE16(p + kEntryNameLengthOffset, header.nameLength);
    return out;
}

EntryHeader DecodeEntryHeader(const uint8_t* bytes, bool backupVariant) {
    EntryHeader header;
    header.type = {static_cast<char>(bytes[kEntryTypeOffset]),
                   static_cast<char>(bytes[kEntryTypeOffset + 1])};
    header.mode = LoadLE32(bytes + kEntryModeOffset);
    // Reads offsets 6-13 as one value, zero field included. Bytes 6-9 of 16 followed by four zero
    // bytes give 16.
    header.sizeLow = LoadLE64(bytes + kEntrySizeOffset);
    header.sizeHigh = LoadLE32(bytes + kEntrySizeHighOffset);
    if (backupVariant) {
        // Only 32 bits are loaded, so the decoded backup date is never negative.
        header.date = LoadLE32(bytes + kEntryDateOffset);
        header.dateHigh = LoadLE32(bytes + kEntryDateHighOffset);
    } else {
        header.date = static_cast<int64_t>(LoadLE64(bytes + kEntryDateOffset));
        header.dateHigh = 0;
    }
    header.reserved = LoadLE32(bytes + kEntryReservedOffset);
    header.extraLength = LoadLE16(bytes + kEntryExtraLengthOffset);
    header.nameLength = LoadLE16(bytes + kEntryNameLengthOffset);
    return header;
}

std::vector<uint8_t> EncodeEntry(const EntryHeader& header, bool backupVariant,
                                 std::string_view utf8Name, const uint8_t* extra,
                                 size_t extraLength, EntryEncodeError* error) {
    EntryEncodeError reason = EntryEncodeError::None;
    // The checks run in a fixed order and report only the first failure: NUL in the name, then
    // length, then extra data.
    if (utf8Name.find('\0') != std::string_view::npos)
        reason = EntryEncodeError::NameHasNul;
    else if (!IsStoredNameLengthValid(utf8Name.size() + 1))
        reason = EntryEncodeError::NameTooLong;
    else if (extraLength > kMaxExtraLength || (extraLength != 0 && extra == nullptr))
        reason = EntryEncodeError::ExtraTooLong;
    // The reason is stored even when it is None, so the caller's variable is always set.
    if (error)
        *error = reason;
    if (reason != EntryEncodeError::None)
        return {};

    EntryHeader fields = header;
    // Lengths come from the arguments. For name "a/b" nameLength is 4 and the record is 38 bytes
    // plus the extra data.
    fields.nameLength = static_cast<uint16_t>(utf8Name.size() + 1);
    fields.extraLength = static_cast<uint16_t>(extraLength);
    const auto head = EncodeEntryHeader(fields, backupVariant);

    std::vector<uint8_t> out;
    out.reserve(kEntryHeaderSize + fields.nameLength + extraLength);
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), utf8Name.begin(), utf8Name.end());
    out.push_back(0);
    if (extraLength != 0)
        out.insert(out.end(), extra, extra + extraLength);
    return out;
}

std::string NameFromField(const uint8_t* field, size_t length) {
    // A length of 0 skips memchr and yields an empty string.
    const void* nul = length ? std::memchr(field, 0, length) : nullptr;
    size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : length;
    return std::string(reinterpret_cast<const char*>(field), n);
}

LinkName SplitLinkName(std::string_view storedName) {
    size_t bar = storedName.find('|');
    if (bar == std::string_view::npos)
        return {std::string(storedName), std::string()};
    // Only the first '|' splits: "a|b|c" gives name "a" and target "b|c".
    return {std::string(storedName.substr(0, bar)), std::string(storedName.substr(bar + 1))};
}

std::array<uint8_t, kSizeFieldLength> EncodeSizeField(uint64_t size) {
    std::array<uint8_t, kSizeFieldLength> out{};
    StoreLE32(out.data(), static_cast<uint32_t>(size));
    StoreLE32(out.data() + 4, 0);
    // For size 0x100000005 the three words are 5, 0 and 1.
    StoreLE32(out.data() + 8, static_cast<uint32_t>(size >> 32));
    return out;
}

std::array<char, 2> BlockTagCode(BlockTag tag) {
    switch (tag) {
    case BlockTag::Data:
        return {'D', 'A'};
    case BlockTag::End:
        return {'E', 'D'};
    case BlockTag::StoredData:
        return {'U', 'D'};
    case BlockTag::StoredEnd:
        break;
    }
    // StoredEnd breaks out of the switch to this return, so every path returns a code.
    return {'U', 'E'};
}

std::optional<BlockTag> ParseBlockTag(const uint8_t* bytes) {
    // Each known tag's code is tried in turn; two bytes matching none give nullopt.
    for (BlockTag tag :
         {BlockTag::Data, BlockTag::End, BlockTag::StoredData, BlockTag::StoredEnd}) {
        auto code = BlockTagCode(tag);
        if (bytes[0] == static_cast<uint8_t>(code[0]) && bytes[1] == static_cast<uint8_t>(code[1]))
            return tag;
    }
    return std::nullopt;
}

void EncodeBlockHeader(uint8_t* out, BlockTag tag, uint32_t payloadLength) {
    StoreType(out + kBlockTagOffset, BlockTagCode(tag));
    StoreLE32(out + kBlockLengthOffset, payloadLength);
}

BlockHeader DecodeBlockHeader(const uint8_t* bytes) {
    BlockHeader block;
    block.tag = ParseBlockTag(bytes + kBlockTagOffset);
    // The raw bytes are kept even when the tag is unknown, so a caller can report them.
    block.code = {static_cast<char>(bytes[kBlockTagOffset]),
                  static_cast<char>(bytes[kBlockTagOffset + 1])};
    block.payloadLength = LoadLE32(bytes + kBlockLengthOffset);
    return block;
}

uint32_t ReaderChunkLength(std::string_view version, bool backupVariant) {
    // Only a standard-variant archive whose version is not "2.01" gets the 2^30 chunk length.
    return (backupVariant || version == kVersion201) ? kChunkSize : kLegacyChunkSize;
}

bool IsSignatureEntry(const EntryHeader& header, std::string_view storedName) {
    // A zero-size entry is never the signature entry, even with type "SM".
    if (header.Size() == 0)
        return false;
    if (header.type == kTypeSignature)
        return true;
    // The name length must be 14, which is 13 characters plus NUL, and the stored name must match
    // exactly.
    return header.type == kTypeRegular && header.mode == kSignatureMode &&
           header.nameLength == kSignatureName.size() + 1 && storedName == kSignatureName;
}

} // namespace torvak
