/*
 * Turns entry data into archive blocks. FillChunk gathers a chunk from repeated reads, and
 * CompressChunk or CompressChunkOn place a compressed payload behind room reserved for the block
 * header. EncodeChunk adds the chunk to the checksum and falls back to storing it, and WriteBlock
 * fills in the header and writes the block.
 */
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
    // A read may return fewer bytes than asked, so reading repeats. A done of 0 means the data
    // ended, and the chunk may come back short.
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

namespace {

// The payload length of a compressed chunk from the library's answer, 0 when the chunk is to
// be stored: only a stream that is complete (all input taken, end reached) within the block
// is usable.
uint32_t UsablePayload(int rc, uint32_t length, uint32_t bytesRead, uint32_t bytesWritten) {
    // A compressed payload is used only when the library reports the stream ended, every input
    // byte was taken and the output stayed within kMaxWrittenPayload. Anything else makes the
    // chunk stored.
    if (rc == CS_END && bytesRead == length && bytesWritten <= kMaxWrittenPayload)
        return bytesWritten;
    return 0;
}

} // namespace

int CompressChunkOn(int handle, const uint8_t* chunk, uint32_t length, uint8_t* output,
                    uint32_t option, uint64_t streamNumber, uint32_t& payload) {
    // Cleared first so that a failing call leaves payload at 0.
    payload = 0;
    int rc = CsSetStreamNumber(handle, streamNumber);
    if (rc < 0)
        return rc;
    uint32_t bytesRead = 0;
    uint32_t bytesWritten = 0;
    rc = CsRCompress(handle, static_cast<int32_t>(length), chunk, static_cast<int32_t>(length),
                     output + kBlockHeaderSize, static_cast<int32_t>(kMaxWrittenPayload), option,
                     &bytesRead, &bytesWritten);
    if (rc < 0)
        return rc;
    payload = UsablePayload(rc, length, bytesRead, bytesWritten);
    return 0;
}

// For entry "a.txt" and code -3 the message is "a.txt (cslib error -3)".
CDecompExcept CompressionFailure(const std::string& entryName, int code) {
    return CDecompExcept(entryName + " (cslib error " + std::to_string(code) + ")");
}

uint32_t CompressChunk(const uint8_t* chunk, uint32_t length, uint8_t* output, uint32_t option,
                       uint64_t streamNumber, const std::string& entryName) {
    uint32_t bytesRead = 0;
    uint32_t bytesWritten = 0;
    int rc = CsSetStreamNumber(CS_COMPRESS_HANDLE, streamNumber);
    // If either library step fails, rc stays negative and the function raises with that code.
    if (rc >= 0)
        rc = CsCompr(static_cast<int32_t>(length), chunk, static_cast<int32_t>(length),
                     output + kBlockHeaderSize, static_cast<int32_t>(kMaxWrittenPayload), option,
                     &bytesRead, &bytesWritten, __FILE__, __LINE__);
    if (rc < 0)
        throw CompressionFailure(entryName, rc);
    return UsablePayload(rc, length, bytesRead, bytesWritten);
}

ChunkPayload EncodeChunk(ChunkBuffers& buffers, uint32_t length, uint32_t option,
                         uint64_t streamNumber, const std::string& entryName, uint32_t& checksum) {
    const uint8_t* input = buffers.Input();
    uint8_t* output = buffers.Output();
    // The checksum covers the uncompressed chunk, whichever payload is chosen.
    checksum = UpdateArchiveChecksum(checksum, input, length);
    const uint32_t compressedLength =
        CompressChunk(input, length, output, option, streamNumber, entryName);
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
