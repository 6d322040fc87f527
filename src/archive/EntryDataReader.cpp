#include "archive/EntryDataReader.h"

#include "archive/ArchiveChecksum.h"
#include "archive/ArchiveFile.h"
#include "archive/ArchiveFormat.h"
#include "compress/CsLib.h"
#include "driver/CExcept.h"

#include <algorithm>

namespace torvak {

namespace {

[[noreturn]] void ThrowMismatch(const std::string& entryName) {
    throw CDecompExcept(entryName + " (data do not match the entry size)");
}

[[noreturn]] void ThrowCsError(const std::string& entryName, int code) {
    throw CDecompExcept(entryName + " (cslib error " + std::to_string(code) + ")");
}

// The blocks of the current entry, read one at a time; remembers whether the last block has
// been read and the checksum that followed it.
class BlockSource {
public:
    BlockSource(ArchiveFile& archive, uint8_t* block) : m_archive(archive), m_block(block) {}

    // Reads the next block. Raises the mismatch error when the last block was read already.
    void Next(const std::string& entryName) {
        if (m_lastSeen)
            ThrowMismatch(entryName);
        uint32_t checksum = 0;
        m_lastSeen = !m_archive.GetEntryData(m_block, m_length, checksum, m_compressed);
        if (m_lastSeen)
            m_storedChecksum = checksum;
    }

    const uint8_t* Data() const { return m_block; }
    uint32_t Length() const { return m_length; }
    bool Compressed() const { return m_compressed; }
    bool LastSeen() const { return m_lastSeen; }
    uint32_t StoredChecksum() const { return m_storedChecksum; }

private:
    ArchiveFile& m_archive;
    uint8_t* m_block;
    uint32_t m_length = 0;
    bool m_compressed = false;
    bool m_lastSeen = false;
    uint32_t m_storedChecksum = 0;
};

} // namespace

void ReadEntryData(ArchiveFile& archive, const EntryHeader& header, const std::string& entryName,
                   const EntryDataSink& sink) {
    const uint64_t size = header.Size();
    if (size == 0)
        return; // no blocks, no checksum
    const uint32_t chunkLength = archive.ChunkLength();
    ReadBuffers& buffers = archive.Buffers();
    uint8_t* const out = buffers.Chunk();
    BlockSource blocks(archive, buffers.Block());
    uint32_t checksum = 0;

    auto emit = [&](const uint8_t* data, uint32_t length) {
        checksum = UpdateArchiveChecksum(checksum, data, length);
        sink(data, length);
    };

    uint64_t remaining = size;
    while (remaining != 0) {
        const uint64_t want = std::min<uint64_t>(chunkLength, remaining);
        blocks.Next(entryName);
        if (!blocks.Compressed()) {
            // A stored block is one whole chunk.
            if (blocks.Length() != want)
                ThrowMismatch(entryName);
            emit(blocks.Data(), blocks.Length());
        } else {
            // One compressed stream, over as many blocks as it takes.
            uint64_t produced = 0;
            uint32_t offset = 0;
            uint32_t option = CS_OPT_FIRST;
            for (;;) {
                uint32_t bytesRead = 0;
                uint32_t bytesWritten = 0;
                const int32_t inLength = static_cast<int32_t>(blocks.Length() - offset);
                const int code = CsDecompr(blocks.Data() + offset, inLength, out,
                                           static_cast<int32_t>(kChunkSize), option, &bytesRead,
                                           &bytesWritten, __FILE__, __LINE__);
                option = 0;
                if (code < 0)
                    ThrowCsError(entryName, code);
                if (bytesRead > static_cast<uint32_t>(inLength) || bytesWritten > kChunkSize)
                    ThrowCsError(entryName, CS_E_BAD_CODE);
                offset += bytesRead;
                if (bytesWritten != 0) {
                    produced += bytesWritten;
                    if (produced > want)
                        ThrowMismatch(entryName);
                    emit(out, bytesWritten);
                }
                if (code == CS_END)
                    break;
                const bool inputLeft = offset < blocks.Length();
                if (code == CS_OUTPUT_FULL || inputLeft) {
                    // Call again with fresh output space and the unread rest. A call that
                    // moved nothing would be repeated forever: the stream is broken.
                    if (bytesRead == 0 && bytesWritten == 0)
                        ThrowCsError(entryName, code);
                    continue;
                }
                // Input used up (3, or 0 in block-CRC mode): the stream goes on in the next
                // block, which must be a compressed block of this entry.
                blocks.Next(entryName);
                if (!blocks.Compressed())
                    ThrowMismatch(entryName);
                offset = 0;
            }
            if (produced != want)
                ThrowMismatch(entryName);
        }
        remaining -= want;
    }
    // The last chunk must have ended with the entry's last block.
    if (!blocks.LastSeen())
        ThrowMismatch(entryName);
    const uint32_t stored = blocks.StoredChecksum();
    if (stored != 0 && stored != checksum)
        throw CChecksumExcept(entryName);
}

} // namespace torvak
