#pragma once
// Finding the signature entry of an archive and telling whether the archive is signed.
//
// The signature entry is the first entry the reader presents as the signature (type "RG" with
// mode 0x4180, the name "SIGNATURE.SMF" and a size, or type "SM"); the whole archive is
// searched for it from the front, and the search stops at the first one. Its text is its data,
// decompressed and checked against the entry's checksum. No signature is checked here: these
// functions only locate the entry and read its text.

#include <cstdint>
#include <optional>
#include <string>

namespace torvak {

class ArchiveFile;

struct SignatureEntryText {
    std::string text;          // the entry's data (the signed manifest)
    uint64_t headerOffset = 0; // archive offset of the entry's 34-byte header
};

// Saves the archive position, rewinds, walks the entries from the first and reads the first
// signature entry. Returns its text and header offset when its text is not empty, nothing
// otherwise (no signature entry, or an empty one). The position is restored afterwards. The
// walk checks the archive header again: a file that is not an archive of this format has no
// entries; the errors of walking and reading (ArchiveFile, ReadEntryData) are raised as they
// come.
std::optional<SignatureEntryText> ReadSignatureEntry(ArchiveFile& archive);

// Finds the signature entry as ReadSignatureEntry does, without keeping its text. The archive
// counts as signed when the entry exists, its text is not empty and its header offset is above
// 0. When that differs from expectSigned, raises CExcept with text and number, without the
// system text. Raises the errors of the walk as ReadSignatureEntry does.
void CheckSignedState(ArchiveFile& archive, bool expectSigned, const std::string& text, int number);

} // namespace torvak
