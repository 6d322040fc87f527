#include "entries/ChunkBlocks.h"

#include "archive/ArchiveWriter.h"
#include "base/CExcept.h"
#include "compress/ArchiveChecksum.h"
#include "compress/CsLib.h"

#include <cstring>

namespace torvak {

ChunkBuffers::ChunkBuffers()
    : blockBuffer(std::make_unique<uint8_t[]>(kBlockBufferSize)),
      chunkBuffer(std::make_unique<uint8_t[]>(kChunkBufferSize)) {}

uint32_t FillChunk(const ChunkRead& read, uint8_t* chunk, uint32_t wanted,
                   const std::string& entryName) {
    uint32_t got = 0;
    while (got < wanted) {
        uint32_t done = 0;
        if (!read(chunk + got, wanted - got, &done))
            throw CReadExcept(entryName);
        if (done == 0)
            break;
        got += done;
    }
    return got;
}

uint32_t CompressChunk(const uint8_t* chunk, uint32_t length, uint8_t* output, uint32_t option,
                       const std::string& entryName) {
    uint32_t bytesRead = 0;
    uint32_t bytesWritten = 0;
    const int rc = CsCompr(static_cast<int32_t>(length), chunk, static_cast<int32_t>(length),
                           output + kBlockHeaderSize, static_cast<int32_t>(kMaxWrittenPayload),
                           option, &bytesRead, &bytesWritten, __FILE__, __LINE__);
    if (rc < 0)
        throw CDecompExcept(entryName + " (cslib error " + std::to_string(rc) + ")");
    // Only a stream that is complete (all input taken, end reached) within the block is
    // usable; anything else is stored.
    if (rc == CS_END && bytesRead == length && bytesWritten <= kMaxWrittenPayload)
        return bytesWritten;
    return 0;
}

ChunkPayload EncodeChunk(ChunkBuffers& buffers, uint32_t length, uint32_t option,
                         const std::string& entryName, uint32_t& checksum) {
    const uint8_t* input = buffers.Input();
    uint8_t* output = buffers.Output();
    checksum = UpdateArchiveChecksum(checksum, input, length);
    const uint32_t compressedLength = CompressChunk(input, length, output, option, entryName);
    if (compressedLength != 0)
        return {compressedLength, true};
    std::memcpy(output + kBlockHeaderSize, input, length);
    return {length, false};
}

void WriteBlock(ArchiveWriter& archive, uint8_t* output, bool compressed, bool last,
                uint32_t payloadLength) {
    EncodeBlockHeader(output, BlockTagFor(compressed, last), payloadLength);
    archive.Write(output, static_cast<uint32_t>(kBlockHeaderSize) + payloadLength);
}

} // namespace torvak
