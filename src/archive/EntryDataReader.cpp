/*
 * Reads one entry's data into a sink. Data the archive's read-ahead decoded for the entry at the
 * current position come first. If the read-ahead delivered only part of it, or nothing, the entry
 * is decoded from the archive's own stream. The count of bytes already delivered is skipped there,
 * so the sink sees each byte once and in order. DecodeEntryBlocks drives that decode through three
 * callbacks: fetch a block, decompress, and emit.
 */
#include "archive/EntryDataReader.h"

#include "archive/ArchiveFile.h"
#include "archive/EntryPrefetcher.h"
#include "base/CExcept.h"
#include "compress/CsLib.h"
#include "format/ArchiveFormat.h"
#include "format/EntryDecoder.h"

namespace torvak {

namespace {

// Decodes the entry from the archive's own stream, raising the reader's errors. The first skip
// bytes were delivered already (by the read-ahead) and are not passed to the sink again.
void DecodeHere(ArchiveFile& archive, const EntryHeader& header, const std::string& entryName,
                const EntryDataSink& sink, uint64_t skip) {
    ReadBuffers& buffers = archive.Buffers();
    uint8_t* const blockBuffer = buffers.Block();
    auto nextBlock = [&](EntryBlock& block) {
        uint32_t length = 0;
        uint32_t checksum = 0;
        bool compressed = false;
        // GetEntryData returns false for the entry's last block; only that block carries the
        // stored checksum, so the others record 0.
        block.last = !archive.GetEntryData(blockBuffer, length, checksum, compressed);
        block.data = blockBuffer;
        block.length = length;
        block.compressed = compressed;
        block.checksum = block.last ? checksum : 0;
        return true; // GetEntryData raises what it cannot read
    };
    auto decompress = [](const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                         uint32_t option, uint32_t* bytesRead, uint32_t* bytesWritten) {
        return CsDecompr(in, inLength, out, outLength, option, bytesRead, bytesWritten, __FILE__,
                         __LINE__);
    };
    auto emit = [&](const uint8_t* data, uint32_t length) {
        // Worked example: skip 100 with blocks of 60 and 80 bytes. The first block is dropped and
        // skip falls to 40; the second emits its last 40 bytes.
        if (skip >= length) {
            skip -= length;
            return;
        }
        data += skip;
        length -= static_cast<uint32_t>(skip);
        skip = 0;
        sink(data, length);
    };
    const DecodeOutcome outcome = DecodeEntryBlocks(header.Size(), archive.ChunkLength(),
                                                    buffers.Chunk(), nextBlock, decompress, emit);
    switch (outcome.fault) {
    case DecodeOutcome::Fault::None:
    // nextBlock never reports a source failure, because GetEntryData raises instead, so this
    // outcome needs no error of its own.
    case DecodeOutcome::Fault::Source:
        return;
    case DecodeOutcome::Fault::Codec:
        throw CDecompExcept(entryName + " (cslib error " + std::to_string(outcome.code) + ")");
    case DecodeOutcome::Fault::Mismatch:
        throw CDecompExcept(entryName + " (data do not match the entry size)");
    case DecodeOutcome::Fault::Checksum:
        throw CChecksumExcept(entryName);
    }
}

} // namespace

void ReadEntryData(ArchiveFile& archive, const EntryHeader& header, const std::string& entryName,
                   const EntryDataSink& sink) {
    // A zero-size entry returns before any read, so the archive's position is left where it was.
    if (header.Size() == 0)
        return; // no blocks, no checksum
    uint64_t delivered = 0;
    if (EntryPrefetcher* prefetcher = archive.Prefetcher()) {
        const uint64_t start = archive.Position();
        uint64_t end = 0;
        const EntryPrefetcher::Result result = prefetcher->Take(
            start,
            [&](const uint8_t* data, uint32_t length) {
                sink(data, length);
                delivered += length;
            },
            end);
        // Done means that every byte was delivered and the checksum matched. The archive's own
        // stream read nothing, so it is moved behind the entry's checksum.
        if (result == EntryPrefetcher::Result::Done) {
            archive.SeekTo(end);
            return;
        }
    }
    DecodeHere(archive, header, entryName, sink, delivered);
}

} // namespace torvak
