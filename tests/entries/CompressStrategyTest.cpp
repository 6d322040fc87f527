// The normal compression strategy when the file changes between the moment its size went into
// the entry header and the moment it is read: the data written always agrees with the header
// (reading stops at the size that was taken; a file that ended early gets its size field
// corrected, and no blocks at all when nothing is left), so the entry stays readable. Also the
// block layout of a file read as it was stat'ed. Each case runs on the calling thread alone and
// with a pipeline of two compressing threads, which must write the same entry.

#include "archive/ArchiveWriter.h"
#include "base/COptions.h"
#include "base/RunContext.h"
#include "compress/ArchiveChecksum.h"
#include "entries/CBackupCompress.h"
#include "entries/CFile.h"
#include "entries/CNormalCompress.h"
#include "entries/ChunkPipeline.h"
#include "format/ArchiveFormat.h"
#include "io/CBufferedStream.h"
#include "io/CFileStream.h"
#include "platform/DirectorySearch.h"
#include "support/SilentLogMan.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace torvak {
namespace {

std::string RandomBytes(size_t n) {
    std::mt19937 rng(7);
    std::string out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(rng());
    return out;
}

struct Block {
    std::string tag;
    std::string payload;
};

// What the strategy wrote for one entry: its decoded header, blocks and checksum, and whether
// anything follows.
struct WrittenEntry {
    EntryHeader header;
    std::vector<Block> blocks;
    uint32_t checksum = 0;
    bool hasChecksum = false;
    size_t trailing = 0;
};

WrittenEntry ReadEntry(const std::string& bytes, bool backupVariant = false) {
    WrittenEntry entry;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    entry.header = DecodeEntryHeader(data, backupVariant);
    size_t pos = kEntryHeaderSize + entry.header.nameLength + entry.header.extraLength;
    if (HasDataBlocks(entry.header)) {
        for (;;) {
            const BlockHeader block = DecodeBlockHeader(data + pos);
            pos += kBlockHeaderSize;
            entry.blocks.push_back(
                {std::string(block.code.data(), 2), bytes.substr(pos, block.payloadLength)});
            pos += block.payloadLength;
            if (!block.tag || IsLastBlock(*block.tag))
                break;
        }
        entry.checksum = LoadLE32(data + pos);
        entry.hasChecksum = true;
        pos += kChecksumSize;
    }
    entry.trailing = bytes.size() - pos;
    return entry;
}

class CompressStrategyTest : public ::testing::Test {
protected:
    RunContext context;
    test::TempDir dir{true};
};

// The normal strategy, with the number of compressing threads as parameter (1: none).
class NormalStrategyTest : public CompressStrategyTest,
                           public ::testing::WithParamInterface<unsigned> {
protected:
    // Archives the file "src" as if its size had been declaredSize when its header was
    // written; returns the entry as written.
    // changes: whether the data differ in length from declaredSize (Compress then says so).
    WrittenEntry Archive(uint64_t declaredSize, bool changes = false) {
        {
            ArchiveWriter archive("out.orx", OPEN_WRITE | OPEN_CREATE, false);
            test::SilentLogMan output;
            std::unique_ptr<ChunkPipeline> pipeline;
            if (GetParam() > 1) {
                pipeline =
                    ChunkPipeline::Start(archive, output, GetParam(), CNormalCompress::kOption);
                EXPECT_NE(pipeline, nullptr);
            }
            CFile file(context, "src", nullptr);
            EXPECT_TRUE(file.Stat(file.Header()));
            file.Header().SetSize(declaredSize);
            file.DataStream().Open("src", OPEN_READ);
            EXPECT_TRUE(file.DataStream().IsOpen());
            if (pipeline)
                pipeline->QueueHeader(file.EncodeEntryHeader(false));
            else
                file.WriteEntryHeader(archive);
            CNormalCompress strategy(pipeline.get());
            strategy.SetEntry(&file);
            EXPECT_EQ(strategy.Compress(archive), !changes);
            if (pipeline)
                pipeline->Finish();
            archiveSize = file.Header().Size();
            archive.Close();
        }
        return ReadEntry(dir.ReadFile("out.orx"));
    }

    uint64_t archiveSize = 0;
};

INSTANTIATE_TEST_SUITE_P(Threads, NormalStrategyTest, ::testing::Values(1u, 2u));

TEST_P(NormalStrategyTest, FileReadAsItWasStatted) {
    const std::string data = RandomBytes(2 * kChunkSize);
    dir.WriteFile("src", data);
    const WrittenEntry entry = Archive(data.size());
    EXPECT_EQ(entry.header.Size(), data.size());
    ASSERT_EQ(entry.blocks.size(), 2u);
    EXPECT_EQ(entry.blocks[0].tag, "UD");
    EXPECT_EQ(entry.blocks[1].tag, "UE");
    EXPECT_EQ(entry.blocks[0].payload + entry.blocks[1].payload, data);
    EXPECT_EQ(entry.checksum, UpdateArchiveChecksum(0, data.data(), data.size()));
    EXPECT_EQ(entry.trailing, 0u);
}

TEST_P(NormalStrategyTest, FileThatShrankGetsItsSizeCorrected) {
    const std::string data = RandomBytes(70000);
    dir.WriteFile("src", data);
    const WrittenEntry entry = Archive(200000, true);
    EXPECT_EQ(entry.header.Size(), 70000u);
    EXPECT_EQ(archiveSize, 70000u);
    ASSERT_EQ(entry.blocks.size(), 2u);
    EXPECT_EQ(entry.blocks[0].tag, "UD");
    EXPECT_EQ(entry.blocks[0].payload, data.substr(0, kChunkSize));
    EXPECT_EQ(entry.blocks[1].tag, "ED"); // 4464 random bytes still fit compressed
    EXPECT_EQ(entry.checksum, UpdateArchiveChecksum(0, data.data(), data.size()));
    EXPECT_EQ(entry.trailing, 0u);
}

TEST_P(NormalStrategyTest, ShrunkSizeRewritesTheHighHalfToo) {
    const std::string data = RandomBytes(100);
    dir.WriteFile("src", data);
    const WrittenEntry entry = Archive((uint64_t{1} << 32) + 5, true);
    EXPECT_EQ(entry.header.sizeHigh, 0u);
    EXPECT_EQ(entry.header.Size(), 100u);
    ASSERT_EQ(entry.blocks.size(), 1u);
    EXPECT_EQ(entry.trailing, 0u);
}

TEST_P(NormalStrategyTest, FileThatBecameEmptyHasNoBlocks) {
    dir.WriteFile("src", std::string());
    const WrittenEntry entry = Archive(5000, true);
    EXPECT_EQ(entry.header.Size(), 0u);
    EXPECT_TRUE(entry.blocks.empty());
    EXPECT_FALSE(entry.hasChecksum);
    EXPECT_EQ(entry.trailing, 0u);
}

TEST_P(NormalStrategyTest, FileThatGrewIsReadOnlyUpToItsSize) {
    const std::string data = RandomBytes(100000);
    dir.WriteFile("src", data);
    const WrittenEntry entry = Archive(kChunkSize, true);
    EXPECT_EQ(entry.header.Size(), kChunkSize);
    ASSERT_EQ(entry.blocks.size(), 1u);
    EXPECT_EQ(entry.blocks[0].tag, "UE");
    EXPECT_EQ(entry.blocks[0].payload, data.substr(0, kChunkSize));
    EXPECT_EQ(entry.checksum, UpdateArchiveChecksum(0, data.data(), kChunkSize));
    EXPECT_EQ(entry.trailing, 0u);
}

// The backup strategy archives the file's backup stream (here: one file-data stream with its
// 20-byte stream header) and rewrites the size field with the stream's length, after a first
// entry that must stay untouched.
TEST_F(CompressStrategyTest, BackupStrategyStoresTheBackupStreamAndPatchesTheSize) {
    const std::string data = RandomBytes(70000);
    dir.WriteFile("src", data);
    dir.WriteFile("first", "first entry");
    context.SetBackupArchive(true);
    std::string firstHeader;
    {
        // Backup mode takes the metadata from the directory-search record.
        platform::ListingRecord firstRecord;
        platform::ListingRecord srcRecord;
        ASSERT_TRUE(platform::GetListingRecord("first", "first", firstRecord));
        ASSERT_TRUE(platform::GetListingRecord("src", "src", srcRecord));
        ArchiveWriter archive("out.orx", OPEN_WRITE | OPEN_CREATE, true);
        CFile first(context, "first", &firstRecord);
        ASSERT_TRUE(first.Stat(first.Header()));
        first.Header().SetSize(0);
        first.WriteEntryHeader(archive);
        firstHeader = dir.ReadFile("out.orx");

        CFile file(context, "src", &srcRecord);
        ASSERT_TRUE(file.Stat(file.Header()));
        EXPECT_EQ(file.Header().Size(), data.size());
        file.DataStream().Open("src", OPEN_READ);
        ASSERT_TRUE(file.DataStream().IsOpen());
        file.WriteEntryHeader(archive);
        EXPECT_EQ(file.HeaderPosition(), firstHeader.size());
        CBackupCompress strategy;
        strategy.SetEntry(&file);
        EXPECT_TRUE(strategy.Compress(archive));
        archive.Close();
    }
    const std::string bytes = dir.ReadFile("out.orx");
    ASSERT_GT(bytes.size(), firstHeader.size());
    EXPECT_EQ(bytes.substr(0, firstHeader.size()), firstHeader);
    const WrittenEntry entry = ReadEntry(bytes.substr(firstHeader.size()), true);

    const uint64_t streamLength = 20 + data.size();
    EXPECT_EQ(entry.header.Size(), streamLength);
    std::string stream;
    ASSERT_EQ(entry.blocks.size(), 2u);
    EXPECT_EQ(entry.blocks[0].tag, "UD");
    stream = entry.blocks[0].payload;
    EXPECT_EQ(entry.blocks[1].tag, "ED");
    EXPECT_EQ(entry.trailing, 0u);
    ASSERT_EQ(stream.size(), kChunkSize);
    const auto* head = reinterpret_cast<const uint8_t*>(stream.data());
    EXPECT_EQ(LoadLE32(head), 1u);     // stream id: file data
    EXPECT_EQ(LoadLE32(head + 4), 0u); // attributes
    EXPECT_EQ(LoadLE64(head + 8), data.size());
    EXPECT_EQ(LoadLE32(head + 16), 0u); // no stream name
    EXPECT_EQ(stream.substr(20), data.substr(0, kChunkSize - 20));
}

// An entry's data may come from memory: with the data stream pointed at a memory stream, the
// strategy archives its bytes, not the file of the entry's name; pointing it back (null)
// returns to the entry's own file stream.
TEST_F(CompressStrategyTest, DataFromAMemoryStream) {
    const std::string onDisk = RandomBytes(300);
    const std::string inMemory = RandomBytes(kChunkSize + 10);
    dir.WriteFile("src", onDisk);
    CBufferedStream memory;
    uint32_t done = 0;
    ASSERT_TRUE(memory.Write(inMemory.data(), static_cast<uint32_t>(inMemory.size()), &done));
    memory.Rewind();
    {
        ArchiveWriter archive("out.orx", OPEN_WRITE | OPEN_CREATE, false);
        CFile file(context, "src", nullptr);
        ASSERT_TRUE(file.Stat(file.Header()));
        file.Header().SetSize(inMemory.size());
        file.SetDataStream(&memory);
        EXPECT_EQ(&file.DataStream(), &memory);
        EXPECT_EQ(file.DataFile(), nullptr);
        file.WriteEntryHeader(archive);
        CNormalCompress strategy;
        strategy.SetEntry(&file);
        EXPECT_TRUE(strategy.Compress(archive));
        EXPECT_FALSE(file.OwnStream().IsOpen()); // the file was never opened
        file.SetDataStream(nullptr);
        EXPECT_EQ(file.DataFile(), &file.OwnStream());
        archive.Close();
    }
    const WrittenEntry entry = ReadEntry(dir.ReadFile("out.orx"));
    EXPECT_EQ(entry.header.Size(), inMemory.size());
    ASSERT_EQ(entry.blocks.size(), 2u);
    EXPECT_EQ(entry.blocks[0].tag, "UD");
    EXPECT_EQ(entry.blocks[0].payload, inMemory.substr(0, kChunkSize));
    EXPECT_EQ(entry.checksum, UpdateArchiveChecksum(0, inMemory.data(), inMemory.size()));
    EXPECT_EQ(entry.trailing, 0u);
}

} // namespace
} // namespace torvak
