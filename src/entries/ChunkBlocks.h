#pragma once
// What both compression strategies share: the run's chunk buffers, the reading of a chunk and
// the step that turns one chunk into one data block.
//
// A chunk of at most 65536 bytes is compressed on its own as one complete Deflate stream at
// level 2. When that stream fits into 65536 bytes the block is compressed ("DA", or "ED" for
// the last chunk) and its payload is the whole stream; otherwise the chunk is stored ("UD" /
// "UE") with its bytes as they are, so a full chunk never grows. Each block (6-byte block
// header and payload) leaves with one write.

#include "format/ArchiveFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace torvak {

class ArchiveWriter;
class CDecompExcept;
class CFileStream;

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

// A read of an entry's data: the data stream's Read for plain data, the file stream's
// ReadBackup for a backup stream. Results as for IByteStream::Read.
using ChunkRead = std::function<bool(void* buffer, uint32_t count, uint32_t* done)>;

// Reads into chunk with read until it holds wanted bytes or the data end. Returns the bytes
// read. Raises CReadExcept with entryName when a read fails.
uint32_t FillChunk(const ChunkRead& read, uint8_t* chunk, uint32_t wanted,
                   const std::string& entryName);

// Compresses the length bytes of chunk (at most kChunkSize) into output + kBlockHeaderSize
// on the compressor handle given, with the compressor option given (Deflate, level 2, new
// stream), as stream number streamNumber of the run (CsSetStreamNumber: the filler bits depend
// on it alone). Returns 0 and sets payload to the length of the compressed block's payload, or
// to 0 when the stream did not fit and the chunk must be stored; returns the library's negative
// code when it fails. Raises nothing: worker threads call it.
int CompressChunkOn(int handle, const uint8_t* chunk, uint32_t length, uint8_t* output,
                    uint32_t option, uint64_t streamNumber, uint32_t& payload);

// The error object of a failed compression of entryName's data: CDecompExcept with the entry's
// name and " (cslib error N)".
CDecompExcept CompressionFailure(const std::string& entryName, int code);

// CompressChunkOn on the library's compressor handle (through its wrapper, CsCompr). Returns
// the payload length, 0 for a stored chunk; raises CompressionFailure when the library fails.
uint32_t CompressChunk(const uint8_t* chunk, uint32_t length, uint8_t* output, uint32_t option,
                       uint64_t streamNumber, const std::string& entryName);

// A chunk made into the payload of its block in the output buffer.
struct ChunkPayload {
    uint32_t length; // payload bytes after the block header
    bool compressed; // false: the chunk's own bytes, stored
};

// Adds the length bytes of the input chunk to checksum and puts the chunk's payload into the
// output block: the compressed stream (see CompressChunk), or the bytes themselves when it
// does not fit. The input chunk is free to be refilled afterwards.
ChunkPayload EncodeChunk(ChunkBuffers& buffers, uint32_t length, uint32_t option,
                         uint64_t streamNumber, const std::string& entryName, uint32_t& checksum);

// Completes the block in output (tag for compressed / last, payload length) and writes its
// 6 + payloadLength bytes with one write. A stored block's payload must already be in place.
void WriteBlock(ArchiveWriter& archive, uint8_t* output, bool compressed, bool last,
                uint32_t payloadLength);

} // namespace torvak
