#pragma once
// The decoding loop of one entry's data blocks, shared by the reader (EntryDataReader.cpp) and
// the read-ahead thread (EntryPrefetcher.cpp). It knows nothing of files or errors objects:
// blocks come from a callable, decompression goes through a callable, every uncompressed piece
// goes to a callable, and a defect is returned as a DecodeOutcome for the caller to report.
//
//   chunks:  size divided by chunkLength; each chunk is one stored block, or one compressed
//            stream over as many blocks as the decompressor needs;
//   checks:  every chunk produces exactly its length; the last chunk ends with the entry's last
//            block and no last block comes earlier; the archive checksum of all produced bytes
//            equals the stored one unless that is 0.

#include "compress/ArchiveChecksum.h"
#include "compress/CsCodes.h"
#include "format/ArchiveFormat.h"

#include <algorithm>
#include <cstdint>

namespace torvak {

// One data block as read from the archive.
struct EntryBlock {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    bool compressed = false;
    bool last = false;     // "ED" or "UE"
    uint32_t checksum = 0; // the stored checksum after a last block
};

struct DecodeOutcome {
    enum class Fault {
        None,
        Source,   // the block source could not deliver a block (it knows why)
        Codec,    // the decompressor failed; code holds its return code
        Mismatch, // blocks and entry size disagree
        Checksum, // the stored checksum differs from the data's
    };
    Fault fault = Fault::None;
    int code = 0;
};

// nextBlock(EntryBlock&) -> bool: reads the next block; false when it cannot.
// decompress(in, inLength, out, outLength, option, bytesRead, bytesWritten) -> int: one call
//   of the stream library's decompressor on the caller's handle.
// emit(data, length): receives the produced bytes in order (length > 0, at most
//   kBlockBufferSize).
template <typename NextBlock, typename Decompress, typename Emit>
DecodeOutcome DecodeEntryBlocks(uint64_t size, uint32_t chunkLength, uint8_t* out,
                                NextBlock&& nextBlock, Decompress&& decompress, Emit&& emit) {
    using Fault = DecodeOutcome::Fault;
    DecodeOutcome outcome;
    if (size == 0)
        return outcome; // no blocks, no checksum
    EntryBlock block;
    bool lastSeen = false;
    uint32_t checksum = 0;
    auto next = [&]() -> Fault {
        if (lastSeen)
            return Fault::Mismatch; // the data ended before the size says
        if (!nextBlock(block))
            return Fault::Source;
        lastSeen = block.last;
        return Fault::None;
    };
    auto produce = [&](const uint8_t* data, uint32_t length) {
        checksum = UpdateArchiveChecksum(checksum, data, length);
        emit(data, length);
    };

    uint64_t remaining = size;
    while (remaining != 0) {
        const uint64_t want = std::min<uint64_t>(chunkLength, remaining);
        if (const Fault fault = next(); fault != Fault::None)
            return {fault, 0};
        if (!block.compressed) {
            // A stored block is one whole chunk.
            if (block.length != want)
                return {Fault::Mismatch, 0};
            produce(block.data, block.length);
            remaining -= want;
            continue;
        }
        // One compressed stream, over as many blocks as it takes.
        uint64_t produced = 0;
        uint32_t offset = 0;
        uint32_t option = CS_OPT_FIRST;
        for (;;) {
            uint32_t bytesRead = 0;
            uint32_t bytesWritten = 0;
            const int32_t inLength = static_cast<int32_t>(block.length - offset);
            const int code =
                decompress(block.data + offset, inLength, out, static_cast<int32_t>(kChunkSize),
                           option, &bytesRead, &bytesWritten);
            option = 0;
            if (code < 0)
                return {Fault::Codec, code};
            if (bytesRead > static_cast<uint32_t>(inLength) || bytesWritten > kChunkSize)
                return {Fault::Codec, CS_E_BAD_CODE};
            offset += bytesRead;
            if (bytesWritten != 0) {
                produced += bytesWritten;
                if (produced > want)
                    return {Fault::Mismatch, 0};
                produce(out, bytesWritten);
            }
            if (code == CS_END)
                break;
            if (code == CS_OUTPUT_FULL || offset < block.length) {
                // Again with fresh output space and the unread rest; a call that moved
                // nothing would be repeated forever: the stream is broken.
                if (bytesRead == 0 && bytesWritten == 0)
                    return {Fault::Codec, code};
                continue;
            }
            // Input used up: the stream goes on in the next block, which must be a
            // compressed block of this entry.
            if (const Fault fault = next(); fault != Fault::None)
                return {fault, 0};
            if (!block.compressed)
                return {Fault::Mismatch, 0};
            offset = 0;
        }
        if (produced != want)
            return {Fault::Mismatch, 0};
        remaining -= want;
    }
    if (!lastSeen)
        return {Fault::Mismatch, 0}; // more blocks follow than the size says
    if (block.checksum != 0 && block.checksum != checksum)
        return {Fault::Checksum, 0};
    return outcome;
}

} // namespace torvak
