#include "manifest/SignatureEntry.h"

#include "archive/ArchiveFile.h"
#include "archive/EntryDataReader.h"
#include "base/CExcept.h"
#include "io/CFileStream.h"

namespace torvak {

namespace {

struct FoundSignature {
    uint64_t textLength = 0;
    uint64_t headerOffset = 0;
};

// Walks the archive from the front to its first signature entry and reads that entry's data,
// appending it to text when text is given (otherwise only counting it). Nothing when the
// archive has no signature entry. The archive position is restored.
std::optional<FoundSignature> FindSignatureEntry(ArchiveFile& archive, std::string* text) {
    uint64_t saved = 0;
    archive.Stream().GetPosition(saved);
    archive.Rewind();

    std::optional<FoundSignature> found;
    for (const ArchiveEntry* entry = archive.FirstEntry(); entry != nullptr;
         entry = archive.NextEntry()) {
        if (!entry->signature)
            continue;
        const EntryHeader& header = entry->header;
        uint64_t position = 0;
        archive.Stream().GetPosition(position);
        FoundSignature signature;
        signature.headerOffset =
            position - kEntryHeaderSize - header.nameLength - header.extraLength;
        if (HasDataBlocks(header)) {
            ReadEntryData(archive, header, entry->name, [&](const uint8_t* data, uint32_t length) {
                signature.textLength += length;
                if (text != nullptr)
                    text->append(reinterpret_cast<const char*>(data), length);
            });
        }
        found = signature;
        break;
    }
    archive.ReleaseEntry();
    archive.Stream().SetPosition(saved);
    return found;
}

} // namespace

std::optional<SignatureEntryText> ReadSignatureEntry(ArchiveFile& archive) {
    SignatureEntryText result;
    const std::optional<FoundSignature> found = FindSignatureEntry(archive, &result.text);
    if (!found || found->textLength == 0)
        return std::nullopt;
    result.headerOffset = found->headerOffset;
    return result;
}

void CheckSignedState(ArchiveFile& archive, bool expectSigned, const std::string& text,
                      int number) {
    const std::optional<FoundSignature> found = FindSignatureEntry(archive, nullptr);
    const bool isSigned = found && found->textLength != 0 && found->headerOffset > 0;
    if (isSigned != expectSigned)
        throw CExcept(text, number, false);
}

} // namespace torvak
