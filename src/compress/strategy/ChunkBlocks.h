#pragma once
// What both compression strategies share: the run's chunk buffers and the step that turns one
// chunk into one data block.
//
// A chunk of at most 65536 bytes is compressed on its own as one complete Deflate stream at
// level 2. When that stream fits into 65536 bytes the block is compressed ("DA", or "ED" for
// the last chunk) and its payload is the whole stream; otherwise the chunk is stored ("UD" /
// "UE") with its bytes as they are, so a full chunk never grows. Each block (6-byte block
// header and payload) leaves with one write.

#include "archive/ArchiveFormat.h"

#include <cstdint>
#include <memory>
#include <string>

namespace torvak {

class ArchiveWriter;

// The buffers of one run, allocated once: the input chunk (the first 65536 bytes of a
// 131072-byte block buffer) and the output block (a 6-byte block header in front of at most
// 65536 bytes of payload).
struct ChunkBuffers {
    ChunkBuffers();

    uint8_t* Input() { return blockBuffer.get(); }
    uint8_t* Output() { return chunkBuffer.get(); }

    std::unique_ptr<uint8_t[]> blockBuffer; // kBlockBufferSize bytes
    std::unique_ptr<uint8_t[]> chunkBuffer; // kChunkBufferSize bytes
};

// Compresses the length bytes of chunk (at most kChunkSize) into output + kBlockHeaderSize
// with the compressor option given (Deflate, level 2, new stream). Returns the payload length
// of a compressed block, or 0 when the stream did not fit and the chunk must be stored.
// Raises CDecompExcept with entryName and " (cslib error N)" when the library fails.
uint32_t CompressChunk(const uint8_t* chunk, uint32_t length, uint8_t* output, uint32_t option,
                       const std::string& entryName);

// Completes the block in output (tag for compressed / last, payload length) and writes its
// 6 + payloadLength bytes with one write. A stored block's payload must already be in place.
void WriteBlock(ArchiveWriter& archive, uint8_t* output, bool compressed, bool last,
                uint32_t payloadLength);

} // namespace torvak
