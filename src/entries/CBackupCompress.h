#pragma once

#include "entries/ChunkBlocks.h"
#include "entries/ICompressStrategy.h"

#include <cstdint>

namespace torvak {

// The strategy of backup runs: archives the platform backup stream of the file (its data and
// security information) instead of its plain bytes, in chunks compressed like those of
// CNormalCompress (option 0x03, Deflate level 2), and afterwards rewrites the size field of the
// entry header with the length of the backup stream it read. No command of this system selects
// it when creating; it exists for the backup variant of the format.
class CBackupCompress : public ICompressStrategy {
public:
    CBackupCompress();

    // Raises CReadExcept / CDecompExcept / CWriteExcept as CNormalCompress does, and the bare
    // integer 0 when the backup stream cannot be finished.
    bool Compress(ArchiveWriter& archive) override;
    void SetEntry(CDirEntry* entry) override { m_entry = entry; }

    static constexpr uint32_t kOption = 0x03;

private:
    // Reads up to 65536 bytes of the backup stream into the input chunk; adds them to the
    // read total.
    uint32_t ReadChunk();
    bool ChunkStep(ArchiveWriter& archive, uint32_t& length, uint32_t& checksum);

    CDirEntry* m_entry = nullptr;
    uint64_t m_readTotal = 0;
    uint64_t m_streams = 0; // chunks compressed in the run: the next one's stream number
    ChunkBuffers m_buffers;
};

} // namespace torvak
