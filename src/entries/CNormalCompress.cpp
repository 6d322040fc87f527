/*
 * Archives one entry's data as a run of blocks, each compressed on its own: on this thread through
 * ChunkBuffers or, with a pipeline, by handing chunks to its workers. Both paths read through
 * ReadChunk, which stops at the header's declared size and feeds the digest and the progress
 * counter. Both number chunks from the shared m_streams counter. After the checksum trailer, the
 * archived count is compared with the declared size: a shortfall patches the header, and
 * DataGoesOn detects an excess.
 */
#include "entries/CNormalCompress.h"
#include "base/ExitCodes.h"

#include "archive/ArchiveWriter.h"
#include "base/CExcept.h"
#include "base/ProgressCounter.h"
#include "compress/ArchiveChecksum.h"
#include "entries/CDirEntry.h"
#include "entries/ChunkPipeline.h"
#include "entries/IFileDigest.h"
#include "io/IByteStream.h"

#include <algorithm>

namespace torvak {

CNormalCompress::CNormalCompress(ChunkPipeline* pipeline, ProgressCounter* progress)
    : m_pipeline(pipeline), m_progress(progress) {}

void CNormalCompress::CorrectSize(ArchiveWriter* archive, uint64_t size) {
    const auto field = EncodeSizeField(size);
    // Without an archive writer the patch is queued, and the pipeline adds the offset to the
    // position where it wrote the last queued header. A direct patch uses the entry's own header
    // position.
    if (archive == nullptr)
        m_pipeline->QueuePatchHeader(static_cast<uint32_t>(kEntrySizeOffset), field.data(),
                                     static_cast<uint32_t>(field.size()));
    else
        archive->Patch(m_entry->HeaderPosition() + kEntrySizeOffset, field.data(),
                       static_cast<uint32_t>(field.size()));
    m_entry->Header().SetSize(size);
}

uint32_t CNormalCompress::ReadChunk(uint8_t* chunk, uint64_t& remaining) {
    // Once remaining reaches 0, wanted is 0, so FillChunk returns 0 and the caller sees the end
    // even if the file still has bytes.
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(remaining, kChunkSize));
    IByteStream& data = m_entry->DataStream();
    const auto read = [&data](void* buffer, uint32_t count, uint32_t* done) {
        return data.Read(buffer, count, done);
    };
    const uint32_t got = FillChunk(read, chunk, wanted, m_entry->GetName());
    remaining -= got;
    // Each chunk goes into the manifest digest as it is read, in file order.
    if (IFileDigest* digest = m_entry->GetHashHandle(); digest != nullptr && got != 0)
        digest->Update(chunk, got);
    // Counted where it is read, on this thread, whether or not a worker compresses it.
    if (m_progress != nullptr)
        m_progress->AddDone(got);
    return got;
}

bool CNormalCompress::ChunkStep(ArchiveWriter& archive, uint32_t& length, uint32_t& checksum,
                                uint64_t& remaining) {
    // EncodeChunk is finished with the input buffer when it returns, since a stored chunk has been
    // copied to the output. The next chunk can therefore be read into it before this block is
    // written.
    const ChunkPayload payload =
        EncodeChunk(m_buffers, length, kOption, m_streams++, m_entry->GetName(), checksum);
    length = ReadChunk(m_buffers.Input(), remaining);
    // The next read decides the tag. For a 70000-byte file, the first step reads 4464 bytes and
    // writes the 65536-byte block as not last; the second step reads 0 and marks its block last.
    const bool last = length == 0;
    WriteBlock(archive, m_buffers.Output(), payload.compressed, last, payload.length);
    return last;
}

bool CNormalCompress::DataGoesOn() {
    uint8_t probe = 0;
    uint32_t more = 0;
    // One byte is probed, and a failing read counts as no more data.
    return m_entry->DataStream().Read(&probe, 1, &more) && more != 0;
}

bool CNormalCompress::Compress(ArchiveWriter& archive) {
    CDirEntry& entry = *m_entry;
    const uint64_t declared = entry.Header().Size();
    if (m_pipeline != nullptr)
        return CompressInPipeline(declared);
    uint64_t remaining = declared;
    uint32_t length = ReadChunk(m_buffers.Input(), remaining);
    if (length == 0) {
        // Emptied since its size was taken: an entry of size 0 has no blocks.
        CorrectSize(&archive, 0);
        return false;
    }
    uint32_t checksum = 0;
    while (!ChunkStep(archive, length, checksum, remaining)) {
    }
    uint8_t trailer[kChecksumSize];
    StoreLE32(trailer, checksum);
    archive.Write(trailer, kChecksumSize);
    const uint64_t archived = declared - remaining;
    // Example: the header declares 150000 but the file holds 100000. Reads of 65536 and 34464
    // leave remaining at 50000, so the header is patched to 100000 and false is returned.
    if (archived != declared) {
        CorrectSize(&archive, archived);
        return false;
    }
    // Bytes beyond the announced size: the file grew while it was read, and only its first
    // part is in the archive.
    return !DataGoesOn();
}

bool CNormalCompress::CompressInPipeline(uint64_t declared) {
    CDirEntry& entry = *m_entry;
    ChunkPipeline& pipeline = *m_pipeline;
    uint64_t remaining = declared;
    ChunkPipeline::Chunk* chunk = &pipeline.TakeChunk();
    uint32_t length = ReadChunk(chunk->Input(), remaining);
    if (length == 0) {
        // The unused chunk goes back to the free list so the pipeline does not lose a buffer.
        pipeline.ReturnChunk(*chunk);
        CorrectSize(nullptr, 0);
        return false;
    }
    uint32_t checksum = 0;
    for (;;) {
        checksum = UpdateArchiveChecksum(checksum, chunk->Input(), length);
        pipeline.Compress(*chunk, length, m_streams++, entry.GetName());
        // The next chunk is read before this one's block is complete: its tag says whether
        // it is the entry's last.
        ChunkPipeline::Chunk& next = pipeline.TakeChunk();
        const uint32_t nextLength = ReadChunk(next.Input(), remaining);
        pipeline.Seal(*chunk, nextLength == 0);
        if (nextLength == 0) {
            pipeline.ReturnChunk(next);
            break;
        }
        chunk = &next;
        length = nextLength;
    }
    uint8_t trailer[kChecksumSize];
    StoreLE32(trailer, checksum);
    pipeline.QueueWrite(trailer, kChecksumSize);
    const uint64_t archived = declared - remaining;
    if (archived != declared) {
        CorrectSize(nullptr, archived);
        return false;
    }
    return !DataGoesOn();
}

} // namespace torvak
