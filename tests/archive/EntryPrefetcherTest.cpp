// Property: the read-ahead hands over exactly the decoded data of the entry asked for, passes
// over entries the reader skipped, and answers "unavailable" (so that the reader decodes the
// entry itself) for anything it did not decode cleanly, never delivering wrong bytes.
#include "archive/EntryPrefetcher.h"

#include "format/ArchiveFormat.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

namespace torvak {
namespace {

// An archive of stored entries (the decoder paths are the reader's; what matters here is the
// hand-over), with the offsets where each entry's blocks start.
struct TestArchive {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> dataOffsets;
    std::vector<std::string> contents;
};

TestArchive Build(const std::vector<std::string>& contents, bool corruptLast = false) {
    TestArchive archive;
    const std::array<uint8_t, kArchiveHeaderSize> head = EncodeArchiveHeader(false);
    archive.bytes.assign(head.begin(), head.end());
    for (size_t i = 0; i < contents.size(); ++i) {
        const std::string& data = contents[i];
        EntryHeader header;
        header.type = kTypeRegular;
        header.mode = 0x81A4;
        header.SetSize(data.size());
        const std::vector<uint8_t> entry =
            EncodeEntry(header, false, "e" + std::to_string(i), nullptr, 0);
        archive.bytes.insert(archive.bytes.end(), entry.begin(), entry.end());
        archive.dataOffsets.push_back(archive.bytes.size());
        if (data.empty())
            continue;
        uint8_t block[kBlockHeaderSize];
        EncodeBlockHeader(block, BlockTag::StoredEnd, static_cast<uint32_t>(data.size()));
        archive.bytes.insert(archive.bytes.end(), block, block + kBlockHeaderSize);
        archive.bytes.insert(archive.bytes.end(), data.begin(), data.end());
        uint8_t checksum[4];
        StoreLE32(checksum, corruptLast && i + 1 == contents.size() ? 1 : 0);
        archive.bytes.insert(archive.bytes.end(), checksum, checksum + 4);
    }
    archive.contents = contents;
    return archive;
}

class EntryPrefetcherTest : public ::testing::Test {
protected:
    std::string Save(const TestArchive& archive) {
        const std::string path = dir / "p.ORX";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(archive.bytes.data()),
                  static_cast<std::streamsize>(archive.bytes.size()));
        return path;
    }

    // Takes the entry at offset; returns the result and what was delivered.
    static EntryPrefetcher::Result Take(EntryPrefetcher& prefetcher, uint64_t offset,
                                        std::string& delivered, uint64_t& end) {
        delivered.clear();
        return prefetcher.Take(
            offset,
            [&](const uint8_t* data, uint32_t length) {
                delivered.append(reinterpret_cast<const char*>(data), length);
            },
            end);
    }

    test::TempDir dir;
};

TEST_F(EntryPrefetcherTest, HandsOverEveryEntryInOrder) {
    std::vector<std::string> contents;
    for (int i = 0; i < 40; ++i) // more entries than the ring holds pieces
        contents.push_back(std::string(1000 + i * 997, static_cast<char>('a' + i % 26)));
    const TestArchive archive = Build(contents);
    EntryPrefetcher prefetcher(Save(archive), kArchiveHeaderSize, kChunkSize);
    for (size_t i = 0; i < contents.size(); ++i) {
        std::string delivered;
        uint64_t end = 0;
        ASSERT_EQ(Take(prefetcher, archive.dataOffsets[i], delivered, end),
                  EntryPrefetcher::Result::Done)
            << i;
        EXPECT_EQ(delivered, contents[i]);
        const uint64_t expectedEnd =
            archive.dataOffsets[i] + kBlockHeaderSize + contents[i].size() + kChecksumSize;
        EXPECT_EQ(end, expectedEnd);
    }
}

TEST_F(EntryPrefetcherTest, PassesOverSkippedEntriesAndRefusesUnknownOffsets) {
    const TestArchive archive = Build({"first", "second", "third", "fourth"});
    EntryPrefetcher prefetcher(Save(archive), kArchiveHeaderSize, kChunkSize);
    std::string delivered;
    uint64_t end = 0;
    // Not the start of any entry's data: the reader must decode that itself.
    EXPECT_EQ(Take(prefetcher, archive.dataOffsets[1] - 1, delivered, end),
              EntryPrefetcher::Result::Unavailable);
    EXPECT_EQ(delivered, "");
    // Entries 0 and 1 are skipped by the reader.
    EXPECT_EQ(Take(prefetcher, archive.dataOffsets[2], delivered, end),
              EntryPrefetcher::Result::Done);
    EXPECT_EQ(delivered, "third");
    EXPECT_EQ(Take(prefetcher, archive.dataOffsets[3], delivered, end),
              EntryPrefetcher::Result::Done);
    EXPECT_EQ(delivered, "fourth");
    // Past the last entry there is nothing more.
    EXPECT_EQ(Take(prefetcher, end, delivered, end), EntryPrefetcher::Result::Unavailable);
}

TEST_F(EntryPrefetcherTest, DefectsAreLeftToTheReader) {
    const TestArchive archive = Build({"good", "checksum is wrong"}, true);
    EntryPrefetcher prefetcher(Save(archive), kArchiveHeaderSize, kChunkSize);
    std::string delivered;
    uint64_t end = 0;
    EXPECT_EQ(Take(prefetcher, archive.dataOffsets[0], delivered, end),
              EntryPrefetcher::Result::Done);
    EXPECT_EQ(Take(prefetcher, archive.dataOffsets[1], delivered, end),
              EntryPrefetcher::Result::Unavailable);
    // What was handed over before the defect showed is the entry's data as stored.
    EXPECT_EQ(delivered, "checksum is wrong");
}

TEST_F(EntryPrefetcherTest, AMissingFileLeavesEverythingToTheReader) {
    EntryPrefetcher prefetcher(dir / "nothing.ORX", kArchiveHeaderSize, kChunkSize);
    std::string delivered;
    uint64_t end = 0;
    EXPECT_EQ(Take(prefetcher, kArchiveHeaderSize + 40, delivered, end),
              EntryPrefetcher::Result::Unavailable);
}

TEST_F(EntryPrefetcherTest, StopsCleanlyWhileItsRingIsFull) {
    std::vector<std::string> contents(64, std::string(60000, 'z'));
    const TestArchive archive = Build(contents);
    // Destroyed without taking anything: the thread must not hang on the full ring.
    EntryPrefetcher prefetcher(Save(archive), kArchiveHeaderSize, kChunkSize);
}

} // namespace
} // namespace torvak
