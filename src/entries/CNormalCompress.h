#pragma once

#include "entries/ChunkBlocks.h"
#include "entries/ICompressStrategy.h"

#include <cstdint>

namespace torvak {

class ProgressCounter;

// The strategy of every normal create or append run: reads the entry's file with plain reads
// in chunks of 65536 bytes, compresses each chunk on its own at Deflate level 2 (option 0x23),
// writes one block per chunk and ends the entry with the archive checksum of all its data.
//
// The entry header already written says how many bytes the entry has; the data written always
// agrees with it, even when the file changes while it is read: reading stops after that many
// bytes (a file that grew is archived as it was when its size was taken), and when the file
// ends early the header's size field is corrected to the bytes actually archived (a file that
// is empty by the time it is read gets no blocks at all), so a reader never walks off the end
// of the entry.
//
// With a chunk pipeline the chunks are compressed on its worker threads while this thread
// reads on; reading, the checksum and the size checks stay here, in the file's order, and the
// blocks, checksum and header corrections are queued in order behind the entry's header. The
// chunks of the run are numbered in the order they are read, on either path, so the archive
// is the same whichever path made it.
class ChunkPipeline;

class CNormalCompress : public ICompressStrategy {
public:
    // Allocates the chunk buffers for the run. pipeline (not owned, may be null: everything on
    // this thread) compresses the chunks on other threads. progress (may be null; must outlive
    // the strategy) counts every byte read from the entries' files.
    explicit CNormalCompress(ChunkPipeline* pipeline = nullptr,
                             ProgressCounter* progress = nullptr);

    // Raises CReadExcept with the entry's name when its file cannot be read, CDecompExcept when
    // the compression library fails, CWriteExcept with the archive's name on a short write.
    bool Compress(ArchiveWriter& archive) override;
    void SetEntry(CDirEntry* entry) override { m_entry = entry; }

    // The option word passed to the compressor for every chunk: new stream, Deflate, level 2.
    static constexpr uint32_t kOption = 0x23;

private:
    // Reads up to min(remaining, 65536) bytes of the entry's data into chunk and takes them
    // off remaining; fewer only at the end of the file.
    uint32_t ReadChunk(uint8_t* chunk, uint64_t& remaining);

    // Compress through the pipeline: the entry's chunks, its checksum, and the correction of
    // its header when the file shrank, all queued. Returns what Compress returns.
    bool CompressInPipeline(uint64_t declared);

    // The entry's header says size bytes of data (the file changed while it was read): the
    // written header is patched in archive, or through the pipeline when archive is null.
    void CorrectSize(ArchiveWriter* archive, uint64_t size);

    // Writes the block of the chunk of length bytes in the input chunk and reads the next
    // chunk (its length replaces length). Returns true when the block written was the last.
    bool ChunkStep(ArchiveWriter& archive, uint32_t& length, uint32_t& checksum,
                   uint64_t& remaining);

    // Whether there is more data than the header announced (the file grew while it was read).
    bool DataGoesOn();

    CDirEntry* m_entry = nullptr;
    ChunkPipeline* m_pipeline = nullptr;
    ProgressCounter* m_progress = nullptr;
    uint64_t m_streams = 0; // chunks compressed in the run: the next one's stream number
    ChunkBuffers m_buffers;
};

} // namespace torvak
