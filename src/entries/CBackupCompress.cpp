#include "entries/CBackupCompress.h"

#include "archive/ArchiveWriter.h"
#include "compress/ArchiveChecksum.h"
#include "entries/CDirEntry.h"
#include "io/CFileStream.h"

namespace torvak {

CBackupCompress::CBackupCompress() = default;

uint32_t CBackupCompress::ReadChunk() {
    // Only a file has a backup stream: from any other data stream the read fails.
    CFileStream* file = m_entry->DataFile();
    const auto read = [file](void* buffer, uint32_t count, uint32_t* done) {
        if (file == nullptr) {
            *done = 0;
            return false;
        }
        return file->ReadBackup(buffer, count, done);
    };
    const uint32_t got = FillChunk(read, m_buffers.Input(), kChunkSize, m_entry->GetName());
    m_readTotal += got;
    return got;
}

bool CBackupCompress::ChunkStep(ArchiveWriter& archive, uint32_t& length, uint32_t& checksum) {
    const ChunkPayload payload =
        EncodeChunk(m_buffers, length, kOption, m_streams++, m_entry->GetName(), checksum);
    length = ReadChunk();
    const bool last = length == 0;
    WriteBlock(archive, m_buffers.Output(), payload.compressed, last, payload.length);
    return last;
}

bool CBackupCompress::Compress(ArchiveWriter& archive) {
    CDirEntry& entry = *m_entry;
    m_readTotal = 0;
    uint32_t length = ReadChunk();
    uint32_t checksum = 0;
    const bool hasData = length != 0;
    if (hasData) {
        while (!ChunkStep(archive, length, checksum)) {
        }
    }
    CFileStream* file = entry.DataFile();
    if (file != nullptr && !file->FinishBackup())
        throw 0;
    if (hasData) {
        uint8_t trailer[kChecksumSize];
        StoreLE32(trailer, checksum);
        archive.Write(trailer, kChecksumSize);
    }
    // The header was written with the file's size; the entry's data is the backup stream.
    // The whole 64-bit size field is rewritten, so that a stream longer than 4 GiB keeps its
    // high part. An empty stream leaves an entry of size 0 without blocks.
    const auto field = EncodeSizeField(m_readTotal);
    archive.Patch(entry.HeaderPosition() + kEntrySizeOffset, field.data(),
                  static_cast<uint32_t>(field.size()));
    entry.Header().SetSize(m_readTotal);
    return true;
}

} // namespace torvak
