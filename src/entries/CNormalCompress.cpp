#include "entries/CNormalCompress.h"
#include "base/ExitCodes.h"

#include "archive/ArchiveWriter.h"
#include "base/CExcept.h"
#include "base/ProgressCounter.h"
#include "compress/ArchiveChecksum.h"
#include "entries/CDirEntry.h"
#include "io/CFileStream.h"

#include <algorithm>

namespace torvak {

namespace {

// Tells the written header of entry its real data length.
void CorrectSize(ArchiveWriter& archive, CDirEntry& entry, uint64_t size) {
    const auto field = EncodeSizeField(size);
    archive.Patch(entry.HeaderPosition() + kEntrySizeOffset, field.data(),
                  static_cast<uint32_t>(field.size()));
    entry.Header().SetSize(size);
}

} // namespace

CNormalCompress::CNormalCompress(ProgressCounter* progress) : m_progress(progress) {}

uint32_t CNormalCompress::ReadChunk(uint64_t& remaining) {
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(remaining, kChunkSize));
    const uint32_t got = FillChunk(m_entry->DataStream(), &CFileStream::Read, m_buffers.Input(),
                                   wanted, m_entry->GetName());
    remaining -= got;
    if (m_progress != nullptr)
        m_progress->AddDone(got);
    return got;
}

bool CNormalCompress::ChunkStep(ArchiveWriter& archive, uint32_t& length, uint32_t& checksum,
                                uint64_t& remaining) {
    const ChunkPayload payload =
        EncodeChunk(m_buffers, length, kOption, m_entry->GetName(), checksum);
    length = ReadChunk(remaining);
    const bool last = length == 0;
    WriteBlock(archive, m_buffers.Output(), payload.compressed, last, payload.length);
    return last;
}

bool CNormalCompress::Compress(ArchiveWriter& archive) {
    CDirEntry& entry = *m_entry;
    if (entry.NeedsHash())
        throw CExcept("TORVAK: file digests are not available in this build", kExitUnexpected,
                      false);
    const uint64_t declared = entry.Header().Size();
    uint64_t remaining = declared;
    uint32_t length = ReadChunk(remaining);
    if (length == 0) {
        // Emptied since its size was taken: an entry of size 0 has no blocks.
        CorrectSize(archive, entry, 0);
        return false;
    }
    uint32_t checksum = 0;
    while (!ChunkStep(archive, length, checksum, remaining)) {
    }
    uint8_t trailer[kChecksumSize];
    StoreLE32(trailer, checksum);
    archive.Write(trailer, kChecksumSize);
    const uint64_t archived = declared - remaining;
    if (archived != declared) {
        CorrectSize(archive, entry, archived);
        return false;
    }
    // Bytes beyond the announced size: the file grew while it was read, and only its first
    // part is in the archive.
    uint8_t probe = 0;
    uint32_t more = 0;
    return !(entry.DataStream().Read(&probe, 1, &more) && more != 0);
}

} // namespace torvak
