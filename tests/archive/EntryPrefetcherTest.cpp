// Property: the read-ahead hands over exactly the decoded data of the entry asked for, passes
// over entries the reader skipped, and answers "unavailable" (so that the reader decodes the
// entry itself) for anything it did not decode cleanly, never delivering wrong bytes.
#include "archive/EntryPrefetcher.h"

#include "compress/ArchiveChecksum.h"
#include "compress/CsLib.h"
#include "format/ArchiveFormat.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace torvak {
namespace {

// An archive of entries cut into 64 KiB chunks, each stored or compressed as one stream
// (compressed with the stream library, option 0x23 as the archiver writes), with the offsets
// where each entry's blocks start.
struct TestArchive {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> entryOffsets; // where each entry header starts
    std::vector<uint64_t> dataOffsets;
    std::vector<std::string> contents;
};

struct BuildOptions {
    bool compress = false;
    bool corruptLastChecksum = false; // the last entry's stored checksum is wrong
    int corruptChunk = -1;            // this chunk of the last entry has a bad stream header
    bool splitLastStream = false;     // the last entry's first stream spans two blocks
    uint16_t extraLength = 0;         // every entry carries so many bytes of extra data
};

std::vector<uint8_t> CompressChunk(const uint8_t* data, uint32_t length) {
    std::vector<uint8_t> out(2 * kChunkSize);
    uint32_t read = 0;
    uint32_t written = 0;
    const int code =
        CsCompr(static_cast<int32_t>(length), data, static_cast<int32_t>(length), out.data(),
                static_cast<int32_t>(out.size()), 0x23, &read, &written, __FILE__, __LINE__);
    EXPECT_EQ(code, CS_END);
    out.resize(written);
    return out;
}

void AppendBlock(std::vector<uint8_t>& bytes, BlockTag tag, const std::vector<uint8_t>& payload) {
    uint8_t block[kBlockHeaderSize];
    EncodeBlockHeader(block, tag, static_cast<uint32_t>(payload.size()));
    bytes.insert(bytes.end(), block, block + kBlockHeaderSize);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
}

TestArchive Build(const std::vector<std::string>& contents, const BuildOptions& options = {}) {
    TestArchive archive;
    const std::array<uint8_t, kArchiveHeaderSize> head = EncodeArchiveHeader(false);
    archive.bytes.assign(head.begin(), head.end());
    for (size_t i = 0; i < contents.size(); ++i) {
        const std::string& data = contents[i];
        const bool lastEntry = i + 1 == contents.size();
        EntryHeader header;
        header.type = kTypeRegular;
        header.mode = 0x81A4;
        header.SetSize(data.size());
        const std::vector<uint8_t> extra(options.extraLength, 0xEE);
        header.extraLength = options.extraLength;
        const std::vector<uint8_t> entry =
            EncodeEntry(header, false, "e" + std::to_string(i), extra.data(), options.extraLength);
        archive.entryOffsets.push_back(archive.bytes.size());
        archive.bytes.insert(archive.bytes.end(), entry.begin(), entry.end());
        archive.dataOffsets.push_back(archive.bytes.size());
        if (data.empty())
            continue;
        const auto* raw = reinterpret_cast<const uint8_t*>(data.data());
        for (size_t pos = 0, chunk = 0; pos < data.size(); pos += kChunkSize, ++chunk) {
            const uint32_t length =
                static_cast<uint32_t>(std::min<size_t>(kChunkSize, data.size() - pos));
            const bool lastChunk = pos + length == data.size();
            if (!options.compress) {
                AppendBlock(archive.bytes, lastChunk ? BlockTag::StoredEnd : BlockTag::StoredData,
                            std::vector<uint8_t>(raw + pos, raw + pos + length));
                continue;
            }
            std::vector<uint8_t> stream = CompressChunk(raw + pos, length);
            if (lastEntry && static_cast<int>(chunk) == options.corruptChunk)
                stream[5] ^= 0xFF; // the magic byte 0x1F: the decoder refuses the stream
            if (lastEntry && chunk == 0 && options.splitLastStream && !lastChunk) {
                const size_t half = stream.size() / 2;
                AppendBlock(archive.bytes, BlockTag::Data,
                            std::vector<uint8_t>(stream.begin(), stream.begin() + half));
                stream.erase(stream.begin(), stream.begin() + half);
            }
            AppendBlock(archive.bytes, lastChunk ? BlockTag::End : BlockTag::Data, stream);
        }
        uint8_t checksum[4];
        const uint32_t right = UpdateArchiveChecksum(0, raw, data.size());
        StoreLE32(checksum, lastEntry && options.corruptLastChecksum ? right ^ 1 : right);
        archive.bytes.insert(archive.bytes.end(), checksum, checksum + 4);
    }
    archive.contents = contents;
    return archive;
}

std::string Text(size_t length, uint32_t seed) {
    // Compressible but not trivial: words from a small vocabulary.
    static const char* const kWords[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon "};
    std::string text;
    uint32_t state = seed;
    while (text.size() < length) {
        state = state * 1103515245u + 12345u;
        text += kWords[(state >> 16) % 5];
    }
    text.resize(length);
    return text;
}

// The parameter is the number of decoding workers.
class EntryPrefetcherTest : public ::testing::TestWithParam<unsigned> {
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

TEST_P(EntryPrefetcherTest, HandsOverEveryEntryInOrder) {
    std::vector<std::string> contents;
    for (int i = 0; i < 40; ++i) // more entries than the ring holds pieces
        contents.push_back(std::string(1000 + i * 997, static_cast<char>('a' + i % 26)));
    const TestArchive archive = Build(contents);
    EntryPrefetcher prefetcher(Save(archive), kArchiveHeaderSize, kChunkSize, GetParam());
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

TEST_P(EntryPrefetcherTest, PassesOverSkippedEntriesAndRefusesUnknownOffsets) {
    const TestArchive archive = Build({"first", "second", "third", "fourth"});
    EntryPrefetcher prefetcher(Save(archive), kArchiveHeaderSize, kChunkSize, GetParam());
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

TEST_P(EntryPrefetcherTest, EntriesTheFilterTurnsDownAreNotReadAhead) {
    const TestArchive archive = Build(
        {"first", std::string(3 * kChunkSize + 5, 'x'), "", "fourth", "fifth"}, {.extraLength = 7});
    std::vector<std::string> seen; // the walker's alone until the prefetcher is gone
    std::vector<std::string> turnedDown = {"e1", "e3"};
    {
        EntryPrefetcher prefetcher(
            Save(archive), kArchiveHeaderSize, kChunkSize, GetParam(), nullptr,
            [&](const EntryHeader& header, const std::string& name) {
                EXPECT_EQ(header.type, kTypeRegular);
                seen.push_back(name);
                return std::find(turnedDown.begin(), turnedDown.end(), name) == turnedDown.end();
            });
        std::string delivered;
        uint64_t end = 0;
        EXPECT_EQ(Take(prefetcher, archive.dataOffsets[0], delivered, end),
                  EntryPrefetcher::Result::Done);
        EXPECT_EQ(delivered, "first");
        // Not read ahead: the reader decodes it itself, and what comes after stays there.
        EXPECT_EQ(Take(prefetcher, archive.dataOffsets[1], delivered, end),
                  EntryPrefetcher::Result::Unavailable);
        EXPECT_EQ(delivered, "");
        EXPECT_EQ(Take(prefetcher, archive.dataOffsets[3], delivered, end),
                  EntryPrefetcher::Result::Unavailable);
        EXPECT_EQ(Take(prefetcher, archive.dataOffsets[4], delivered, end),
                  EntryPrefetcher::Result::Done);
        EXPECT_EQ(delivered, "fifth");
    }
    // Every entry is asked about once, in archive order, with its stored name, empty ones too.
    EXPECT_EQ(seen, (std::vector<std::string>{"e0", "e1", "e2", "e3", "e4"}));
}

TEST_P(EntryPrefetcherTest, DefectsAreLeftToTheReader) {
    const TestArchive archive = Build({"good", "checksum is wrong"}, {.corruptLastChecksum = true});
    EntryPrefetcher prefetcher(Save(archive), kArchiveHeaderSize, kChunkSize, GetParam());
    std::string delivered;
    uint64_t end = 0;
    EXPECT_EQ(Take(prefetcher, archive.dataOffsets[0], delivered, end),
              EntryPrefetcher::Result::Done);
    EXPECT_EQ(Take(prefetcher, archive.dataOffsets[1], delivered, end),
              EntryPrefetcher::Result::Unavailable);
    // What was handed over before the defect showed is the entry's data as stored.
    EXPECT_EQ(delivered, "checksum is wrong");
}

TEST_P(EntryPrefetcherTest, AMissingFileLeavesEverythingToTheReader) {
    EntryPrefetcher prefetcher(dir / "nothing.ORX", kArchiveHeaderSize, kChunkSize, GetParam());
    std::string delivered;
    uint64_t end = 0;
    EXPECT_EQ(Take(prefetcher, kArchiveHeaderSize + 40, delivered, end),
              EntryPrefetcher::Result::Unavailable);
}

TEST_P(EntryPrefetcherTest, StopsCleanlyWhileItsRingIsFull) {
    std::vector<std::string> contents(64, std::string(60000, 'z'));
    const TestArchive archive = Build(contents);
    // Destroyed without taking anything: the thread must not hang on the full ring.
    EntryPrefetcher prefetcher(Save(archive), kArchiveHeaderSize, kChunkSize, GetParam());
}

// Entries of several compressed chunks, decoded on the workers, come back whole and in order.
TEST_P(EntryPrefetcherTest, CompressedChunksComeBackInOrder) {
    std::vector<std::string> contents;
    const size_t sizes[] = {1, 65535, 65536, 65537, 5 * 65536 + 17, 300, 3 * 65536};
    for (size_t i = 0; i < std::size(sizes); ++i)
        contents.push_back(Text(sizes[i], static_cast<uint32_t>(i)));
    const TestArchive archive = Build(contents, {.compress = true});
    EntryPrefetcher prefetcher(Save(archive), kArchiveHeaderSize, kChunkSize, GetParam());
    for (size_t i = 0; i < contents.size(); ++i) {
        std::string delivered;
        uint64_t end = 0;
        ASSERT_EQ(Take(prefetcher, archive.dataOffsets[i], delivered, end),
                  EntryPrefetcher::Result::Done)
            << i;
        EXPECT_TRUE(delivered == contents[i]) << i << ": " << delivered.size() << " bytes";
        EXPECT_EQ(end,
                  i + 1 < contents.size() ? archive.entryOffsets[i + 1] : archive.bytes.size());
    }
}

// A damaged stream in the middle of a large entry: the chunks before it are delivered, then
// the reader is told to decode the entry itself (and so reports the error it always reports).
TEST_P(EntryPrefetcherTest, ADamagedChunkStopsTheEntryAfterTheChunksBeforeIt) {
    const std::string big = Text(8 * 65536 + 100, 7);
    const TestArchive archive = Build({"before", big}, {.compress = true, .corruptChunk = 4});
    EntryPrefetcher prefetcher(Save(archive), kArchiveHeaderSize, kChunkSize, GetParam());
    std::string delivered;
    uint64_t end = 0;
    ASSERT_EQ(Take(prefetcher, archive.dataOffsets[0], delivered, end),
              EntryPrefetcher::Result::Done);
    EXPECT_EQ(Take(prefetcher, archive.dataOffsets[1], delivered, end),
              EntryPrefetcher::Result::Unavailable);
    EXPECT_TRUE(delivered == big.substr(0, 4 * 65536)) << delivered.size() << " bytes";
}

// A stream spread over two blocks is valid but cannot be decoded on its own: that entry is
// left to the reader, and the walk goes on with the next entries.
TEST_P(EntryPrefetcherTest, AStreamOverTwoBlocksIsLeftToTheReader) {
    const std::string big = Text(3 * 65536, 9);
    TestArchive archive = Build({"one", big}, {.compress = true, .splitLastStream = true});
    // Append one more, ordinary entry behind the split one.
    const TestArchive tail = Build({"after"}, {.compress = true});
    archive.dataOffsets.push_back(archive.bytes.size() + tail.dataOffsets[0] - kArchiveHeaderSize);
    archive.bytes.insert(archive.bytes.end(), tail.bytes.begin() + kArchiveHeaderSize,
                         tail.bytes.end());
    EntryPrefetcher prefetcher(Save(archive), kArchiveHeaderSize, kChunkSize, GetParam());
    std::string delivered;
    uint64_t end = 0;
    ASSERT_EQ(Take(prefetcher, archive.dataOffsets[0], delivered, end),
              EntryPrefetcher::Result::Done);
    EXPECT_EQ(Take(prefetcher, archive.dataOffsets[1], delivered, end),
              EntryPrefetcher::Result::Unavailable);
    EXPECT_EQ(delivered, "");
    ASSERT_EQ(Take(prefetcher, archive.dataOffsets[2], delivered, end),
              EntryPrefetcher::Result::Done);
    EXPECT_EQ(delivered, "after");
}

// Small blocks the walker decodes itself, between blocks the workers decode: the reader may
// take the small ones before any worker has come to them, and the ring's places and the
// arena's bytes are reused meanwhile (more small entries than two laps of the ring of slot
// descriptions; more large ones than two laps of the arena). Every entry must still come back,
// without the reader waiting forever.
TEST_P(EntryPrefetcherTest, SmallAndLargeBlocksMixedNeverStall) {
    std::vector<std::string> contents;
    for (int i = 0; i < 2500; ++i)
        contents.push_back(i % 25 == 24 ? Text(2 * 65536 + 100, static_cast<uint32_t>(i))
                                        : Text(40 + i % 50, static_cast<uint32_t>(i)));
    const TestArchive archive = Build(contents, {.compress = true});
    const std::string path = Save(archive);
    auto run = std::async(std::launch::async, [&] {
        EntryPrefetcher prefetcher(path, kArchiveHeaderSize, kChunkSize, GetParam());
        size_t good = 0;
        for (size_t i = 0; i < contents.size(); ++i) {
            std::string delivered;
            uint64_t end = 0;
            if (Take(prefetcher, archive.dataOffsets[i], delivered, end) ==
                    EntryPrefetcher::Result::Done &&
                delivered == contents[i])
                ++good;
        }
        return good;
    });
    if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "the reader is stalled";
        std::abort(); // the threads cannot be joined
    }
    EXPECT_EQ(run.get(), contents.size());
}

INSTANTIATE_TEST_SUITE_P(Workers, EntryPrefetcherTest, ::testing::Values(1u, 2u, 8u));

} // namespace
} // namespace torvak
