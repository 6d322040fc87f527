// The chunk pipeline: blocks compressed on worker threads come out in the order they were
// handed over, with the bytes the calling thread alone makes; everything queued between them
// (headers, bytes, header patches, message lines) keeps its place; a failed compression is
// raised when its block's turn comes and stops all writing; Settle writes what came before the
// block being read on and raises that block's own failure.

#include "entries/ChunkPipeline.h"
#include "archive/ArchiveWriter.h"
#include "base/CExcept.h"
#include "compress/CsCodes.h"
#include "entries/CNormalCompress.h"
#include "entries/ChunkBlocks.h"
#include "format/ArchiveFormat.h"
#include "io/CFileStream.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace torvak {
namespace {

// Option words: the strategy's, and one naming no algorithm (every compression fails).
constexpr uint32_t kGood = CNormalCompress::kOption;
constexpr uint32_t kFailing = CS_OPT_FIRST | CS_OPT_ALGORITHM;

// Records every line with the archive's length at the moment it is printed.
class RecordingLogMan : public CLogMan {
public:
    explicit RecordingLogMan(const ArchiveWriter*& archive) : m_archive(archive) {}
    void Print(const std::string& text) override {
        lines.emplace_back(text, m_archive != nullptr ? m_archive->Position() : 0);
    }
    void PrintInfo(const CUserInfo&) override {}

    std::vector<std::pair<std::string, uint64_t>> lines;

private:
    const ArchiveWriter*& m_archive;
};

std::vector<uint8_t> Data(size_t n, unsigned seed, bool compressible) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (uint8_t& byte : out)
        byte = compressible ? static_cast<uint8_t>('a' + rng() % 4) : static_cast<uint8_t>(rng());
    return out;
}

// The block the calling thread alone writes for data as stream number streamNumber.
std::string ExpectedBlock(const std::vector<uint8_t>& data, uint64_t streamNumber, bool last) {
    std::vector<uint8_t> output(kChunkBufferSize);
    uint32_t payload = CompressChunk(data.data(), static_cast<uint32_t>(data.size()), output.data(),
                                     kGood, streamNumber, "x");
    const bool compressed = payload != 0;
    if (!compressed) {
        std::memcpy(output.data() + kBlockHeaderSize, data.data(), data.size());
        payload = static_cast<uint32_t>(data.size());
    }
    EncodeBlockHeader(output.data(), BlockTagFor(compressed, last), payload);
    return std::string(output.begin(), output.begin() + kBlockHeaderSize + payload);
}

class ChunkPipelineTest : public ::testing::Test {
protected:
    // Hands data over as one chunk with stream number streamNumber.
    void Hand(ChunkPipeline& pipeline, const std::vector<uint8_t>& data, uint64_t streamNumber,
              const std::string& name = "file") {
        ChunkPipeline::Chunk& chunk = pipeline.TakeChunk();
        std::memcpy(chunk.Input(), data.data(), data.size());
        pipeline.Compress(chunk, static_cast<uint32_t>(data.size()), streamNumber, name);
        last = &chunk;
    }

    std::string Archive() { return dir.ReadFile("out.orx"); }

    test::TempDir dir{true};
    ArchiveWriter archive{"out.orx", OPEN_WRITE | OPEN_CREATE, false};
    const ArchiveWriter* watched = &archive;
    RecordingLogMan output{watched};
    ChunkPipeline::Chunk* last = nullptr;
};

TEST_F(ChunkPipelineTest, BlocksComeOutInOrderWithTheOneThreadBytes) {
    for (unsigned workers : {1u, 2u, 8u}) {
        SCOPED_TRACE(workers);
        archive.CutBack(0);
        output.lines.clear();
        auto pipeline = ChunkPipeline::Start(archive, output, workers, kGood);
        ASSERT_NE(pipeline, nullptr);
        // More chunks than buffers: the calling thread has to write some out to go on.
        std::string expected;
        pipeline->QueueHeader({'H', 'D', 'R'});
        expected += "HDR";
        const int chunks = 24;
        for (int i = 0; i < chunks; ++i) {
            const std::vector<uint8_t> data =
                Data(i % 7 == 3 ? 1000 + i : kChunkSize, static_cast<unsigned>(i), i % 3 != 0);
            Hand(*pipeline, data, static_cast<uint64_t>(i) + 100);
            const bool isLast = i == chunks - 1;
            pipeline->Seal(*last, isLast);
            expected += ExpectedBlock(data, static_cast<uint64_t>(i) + 100, isLast);
            if (i == 12) {
                pipeline->Output().Print("half way");
                pipeline->QueueWrite("sum", 3);
                expected += "sum";
            }
        }
        pipeline->Finish();
        EXPECT_EQ(archive.Position(), expected.size());
        EXPECT_EQ(Archive(), expected);
        // The line was printed after the first 13 blocks were written and before the rest.
        ASSERT_EQ(output.lines.size(), 1u);
        EXPECT_EQ(output.lines[0].first, "half way");
        EXPECT_EQ(output.lines[0].second, expected.find("sum"));
    }
}

TEST_F(ChunkPipelineTest, HeaderPatchChangesTheLastQueuedHeader) {
    auto pipeline = ChunkPipeline::Start(archive, output, 2, kGood);
    ASSERT_NE(pipeline, nullptr);
    const std::vector<uint8_t> data = Data(kChunkSize, 1, true);
    pipeline->QueueHeader({'f', 'i', 'r', 's', 't'});
    Hand(*pipeline, data, 0);
    pipeline->Seal(*last, true);
    pipeline->QueueHeader({'s', 'e', 'c', 'o', 'n', 'd'});
    Hand(*pipeline, data, 1);
    pipeline->Seal(*last, true);
    pipeline->QueuePatchHeader(1, "EC", 2);
    pipeline->Finish();
    EXPECT_EQ(Archive(),
              "first" + ExpectedBlock(data, 0, true) + "sECond" + ExpectedBlock(data, 1, true));
}

TEST_F(ChunkPipelineTest, FailedCompressionIsRaisedInTurnAndStopsWriting) {
    auto pipeline = ChunkPipeline::Start(archive, output, 2, kFailing);
    ASSERT_NE(pipeline, nullptr);
    pipeline->QueueHeader({'H'});
    pipeline->Output().Print("before");
    Hand(*pipeline, Data(5000, 2, true), 0, "dir/name");
    // Raised by whichever call writes the block out: Seal, when the worker was quick, or
    // Finish.
    try {
        pipeline->Seal(*last, true);
        pipeline->QueueWrite("sum", 3);
        pipeline->Output().Print("after");
        pipeline->Finish();
        FAIL() << "no error raised";
    } catch (const CDecompExcept& e) {
        EXPECT_EQ(e.GetText(), "TORVAK: error decompressing dir/name (cslib error " +
                                   std::to_string(CS_E_ALGORITHM) + ")");
    }
    EXPECT_EQ(Archive(), "H");
    ASSERT_EQ(output.lines.size(), 1u);
    EXPECT_EQ(output.lines[0].first, "before");
    // Nothing more is written once a failure was raised.
    pipeline->QueueWrite("more", 4);
    pipeline->Settle();
    pipeline->Finish();
    EXPECT_EQ(Archive(), "H");
}

TEST_F(ChunkPipelineTest, SettleWritesEverythingBeforeTheBlockBeingReadOn) {
    auto pipeline = ChunkPipeline::Start(archive, output, 2, kGood);
    ASSERT_NE(pipeline, nullptr);
    const std::vector<uint8_t> data = Data(kChunkSize, 3, true);
    pipeline->QueueHeader({'A'});
    Hand(*pipeline, data, 0);
    pipeline->Seal(*last, true);
    pipeline->QueueWrite("sum", 3);
    pipeline->Output().Print("line");
    pipeline->QueueHeader({'B'});
    Hand(*pipeline, data, 1); // its next chunk "failed to read": never sealed
    pipeline->Settle();
    EXPECT_EQ(Archive(), "A" + ExpectedBlock(data, 0, true) + "sumB");
    ASSERT_EQ(output.lines.size(), 1u);
}

TEST_F(ChunkPipelineTest, SettleRaisesTheFailureOfTheBlockBeingReadOn) {
    auto pipeline = ChunkPipeline::Start(archive, output, 2, kFailing);
    ASSERT_NE(pipeline, nullptr);
    pipeline->QueueHeader({'A'});
    Hand(*pipeline, Data(100, 4, true), 0, "unsealed");
    EXPECT_THROW(pipeline->Settle(), CDecompExcept);
    EXPECT_EQ(Archive(), "A");
}

TEST_F(ChunkPipelineTest, OpeningALogFileWritesTheQueueFirst) {
    auto pipeline = ChunkPipeline::Start(archive, output, 2, kGood);
    ASSERT_NE(pipeline, nullptr);
    const std::vector<uint8_t> data = Data(kChunkSize, 5, false);
    pipeline->QueueHeader({'A'});
    Hand(*pipeline, data, 0);
    pipeline->Seal(*last, true);
    const int index = pipeline->Output().OpenLogFile("run.log");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(Archive(), "A" + ExpectedBlock(data, 0, true));
    EXPECT_TRUE(pipeline->Output().WriteLogFile(index, "queued line"));
    pipeline->Finish();
    EXPECT_EQ(dir.ReadFile("run.log"), "queued line\n");
}

} // namespace
} // namespace torvak
