#pragma once
// Reading one entry's data from an archive: the protocol by which extraction, verification
// and the digest checks consume the data blocks of the current entry.
//
// The entry's 64-bit size is divided into chunks of the archive's chunk length (65536 for
// version "2.01" and the backup variant, 2^30 for "2.00"). Each chunk is one stored block, or
// as many compressed blocks as the decompressor needs to finish one compressed stream. Every
// uncompressed byte goes into the archive checksum and to the caller's sink, in order; after
// the last chunk the checksum is compared with the one stored after the last block (a stored
// 0 means that there is none).
//
// The data must match the header exactly: every chunk must produce exactly its length, the
// last chunk must end with the entry's last block ("ED"/"UE"), and no last block may come
// earlier. Anything else is reported as a decompression error of the entry rather than passed
// on as a shorter or longer file. Memory stays within the two buffers of ReadBuffers whatever
// the archive declares.

#include <cstdint>
#include <functional>
#include <string>

namespace torvak {

class ArchiveFile;
struct EntryHeader;

// Receives length bytes of uncompressed entry data (length > 0). May raise; the error then
// ends the read.
using EntryDataSink = std::function<void(const uint8_t* data, uint32_t length)>;

// Reads all data blocks of the archive's current entry, whose header record is header and
// whose name (for messages) is entryName. The archive's position must be at the entry's first
// block, and is behind its checksum afterwards. Uses archive.Buffers(). When the archive reads
// ahead (ArchiveFile::EnablePrefetch), the data it decoded for this entry are used; the result,
// and every error, are the same as without.
// Raises CReadExcept (truncated archive), CExcept for unknown block tags and payloads longer
// than the block buffer (ArchiveFile::GetEntryData), CDecompExcept with entryName and
// " (cslib error N)" when the decompressor fails, CDecompExcept with entryName and
// " (data do not match the entry size)" when blocks and size disagree, CChecksumExcept with
// entryName on a checksum mismatch, and whatever the sink raises.
void ReadEntryData(ArchiveFile& archive, const EntryHeader& header, const std::string& entryName,
                   const EntryDataSink& sink);

} // namespace torvak
