// The Windows backup stream reader: only file data (and sparse blocks at their offsets) reach
// the file, every other stream is skipped, any split of the input gives the same result, and
// malformed or truncated input is an error. Also the POSIX backup read, whose output the
// reader must accept.

#include "platform/BackupStream.h"
#include "platform/BackupStreamParser.h"
#include "platform/FileHandle.h"
#include "platform/SystemError.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace torvak::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of a string, embedded zeros included.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Appends one stream: header, name, data.
void AddStream(Bytes& out, uint32_t id, const Bytes& name, const Bytes& data,
               uint32_t attributes = 0) {
    // The header records the stream id, attributes, data size and name size; the name and then the
    // data follow it directly.
    uint8_t header[kBackupStreamHeaderSize];
    EncodeBackupStreamHeader(header, id, attributes, data.size(),
                             static_cast<uint32_t>(name.size()));
    out.insert(out.end(), header, header + sizeof header);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
}

// A sparse block's data is its 8-byte little-endian file offset followed by the bytes to place
// there; offset 100 gives 64 00 00 00 00 00 00 00 in hex.
Bytes SparseData(uint64_t offset, const Bytes& data) {
    Bytes out(8);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(offset >> (8 * i));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A typical stream: security descriptor, file data, a named alternate data stream.
Bytes TypicalStream(const Bytes& fileData) {
    // Only the middle stream carries file data; the security data and the named stream must be
    // skipped.
    Bytes s;
    AddStream(s, kBackupSecurityData, {}, Bytes(44, 0x5E));
    AddStream(s, kBackupData, {}, fileData);
    // An eight-byte name, two bytes per character.
    AddStream(s, kBackupAlternateData, Text(std::string(":\0s\0t\0r\0", 8)), Text("hidden ads"));
    return s;
}

// Collects what the parser delivers into a sparse "file".
struct Sink {
    // Maps offset to byte, so sparse writes land at their own offsets and gaps stay visible; the
    // map keeps the offsets in order.
    std::map<uint64_t, uint8_t> bytes;
    // The largest offset of a zero-length delivery; a sparse block without data reaches the sink
    // this way as a size marker.
    uint64_t minSize = 0;
    bool refuse = false;
    BackupStreamParser::DataSink Fn() {
        return [this](uint64_t offset, const uint8_t* data, size_t length) {
            // A refusing sink returns false, which the parser reports as SinkFailed.
            if (refuse)
                return false;
            if (length == 0)
                minSize = std::max(minSize, offset);
            for (size_t i = 0; i < length; ++i)
                bytes[offset + i] = data[i];
            return true;
        };
    }
    // Gives the bytes as one string if they run from offset 0 without a hole, and "<gap>"
    // otherwise.
    std::string Contiguous() const {
        std::string s;
        for (const auto& [offset, b] : bytes) {
            if (offset != s.size())
                return "<gap>";
            s.push_back(static_cast<char>(b));
        }
        return s;
    }
};

TEST(BackupStreamParser, DeliversOnlyFileDataWhateverTheSplit) {
    const Bytes stream = TypicalStream(Text("the file's own bytes"));
    // Pieces of 1, 3, 7, 20 and 21 bytes cut headers, names and data at many places; the last size
    // feeds everything in one call.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{20}, size_t{21}, stream.size()}) {
        Sink sink;
        BackupStreamParser parser(sink.Fn());
        for (size_t pos = 0; pos < stream.size(); pos += piece)
            ASSERT_EQ(parser.Feed(stream.data() + pos, std::min(piece, stream.size() - pos)),
                      BackupStreamParser::Status::Ok)
                << "piece " << piece;
        EXPECT_EQ(parser.Finish(), BackupStreamParser::Status::Ok);
        EXPECT_EQ(sink.Contiguous(), "the file's own bytes") << "piece " << piece;
        // Consumed counts all input bytes, those of skipped streams included.
        EXPECT_EQ(parser.Consumed(), stream.size());
    }
}

TEST(BackupStreamParser, ConsecutiveDataStreamsAndSparseBlocks) {
    Bytes s;
    AddStream(s, kBackupData, {}, Text("abc"));
    AddStream(s, kBackupData, {}, Text("def")); // continues after the first
    AddStream(s, kBackupSparseBlock, {}, SparseData(100, Text("XY")));
    AddStream(s, kBackupSparseBlock, {}, SparseData(200, {})); // size marker only
    AddStream(s, kBackupData, {}, {});                         // empty stream
    Sink sink;
    BackupStreamParser parser(sink.Fn());
    ASSERT_EQ(parser.Feed(s.data(), s.size()), BackupStreamParser::Status::Ok);
    EXPECT_EQ(parser.Finish(), BackupStreamParser::Status::Ok);
    // Six data bytes and two sparse bytes: "abcdef" at 0 to 5 and "XY" at 100 and 101, since
    // sparse offsets are absolute rather than counted on from the data.
    ASSERT_EQ(sink.bytes.size(), 8u);
    EXPECT_EQ(sink.bytes[0], 'a');
    EXPECT_EQ(sink.bytes[5], 'f');
    EXPECT_EQ(sink.bytes[100], 'X');
    EXPECT_EQ(sink.bytes[101], 'Y');
    // The empty sparse block at 200 reaches the sink only as a size marker.
    EXPECT_EQ(sink.minSize, 200u);
}

TEST(BackupStreamParser, EmptyInputIsWellFormed) {
    Sink sink;
    BackupStreamParser parser(sink.Fn());
    // An input with no streams at all is complete and valid.
    EXPECT_EQ(parser.Finish(), BackupStreamParser::Status::Ok);
    EXPECT_TRUE(sink.bytes.empty());
}

TEST(BackupStreamParser, MalformedInputIsRejected) {
    struct Case {
        const char* what;
        Bytes stream;
    };
    std::vector<Case> cases;
    {
        // Ordinary file bytes read as a stream header must be refused.
        Bytes s = Text("plain file data, not a backup stream at all");
        cases.push_back({"plain data", s});
    }
    {
        Bytes s;
        // 0 is not an accepted stream id, and neither is 11 below, even after a valid stream.
        AddStream(s, 0, {}, Text("x"));
        cases.push_back({"stream id 0", s});
    }
    {
        Bytes s;
        AddStream(s, kBackupData, {}, Text("ok"));
        AddStream(s, 11, {}, Text("x"));
        cases.push_back({"stream id 11 after a good stream", s});
    }
    {
        Bytes s;
        // A name of odd size is refused.
        AddStream(s, kBackupAlternateData, Text("abc"), Text("x"));
        cases.push_back({"odd name size", s});
    }
    {
        Bytes s;
        // Seven bytes cannot hold the 8-byte offset that a sparse block begins with.
        AddStream(s, kBackupSparseBlock, {}, Text("1234567"));
        cases.push_back({"sparse block shorter than its offset", s});
    }
    {
        Bytes s;
        // At the largest offset, placing even one byte goes past the range of offsets.
        AddStream(s, kBackupSparseBlock, {}, SparseData(~0ull, Text("x")));
        cases.push_back({"sparse offset out of range", s});
    }
    {
        uint8_t header[kBackupStreamHeaderSize];
        // A declared size of 2^63 is refused from the header alone, with no data following.
        EncodeBackupStreamHeader(header, kBackupData, 0, 1ull << 63, 0);
        cases.push_back({"size out of range", Bytes(header, header + sizeof header)});
    }
    for (const auto& c : cases) {
        Sink sink;
        BackupStreamParser parser(sink.Fn());
        EXPECT_EQ(parser.Feed(c.stream.data(), c.stream.size()),
                  BackupStreamParser::Status::Malformed)
            << c.what;
        // A failed parse leaves a message in Error.
        EXPECT_FALSE(parser.Error().empty()) << c.what;
        // Failed for good: more input changes nothing.
        const Bytes more = TypicalStream(Text("x"));
        EXPECT_EQ(parser.Feed(more.data(), more.size()), BackupStreamParser::Status::Malformed);
        EXPECT_EQ(parser.Finish(), BackupStreamParser::Status::Malformed);
    }
}

TEST(BackupStreamParser, TruncatedInputFailsAtFinish) {
    const Bytes stream = TypicalStream(Text("0123456789"));
    // Cut inside the first header, inside the security data, inside a header, inside the
    // file data, inside the name of the alternate stream.
    for (size_t cut : {size_t{5}, size_t{30}, size_t{70}, size_t{90}, stream.size() - 12}) {
        Sink sink;
        BackupStreamParser parser(sink.Fn());
        // Missing bytes are not an error while more input may come; only Finish learns that the
        // stream ended early.
        ASSERT_EQ(parser.Feed(stream.data(), cut), BackupStreamParser::Status::Ok) << cut;
        EXPECT_EQ(parser.Finish(), BackupStreamParser::Status::Malformed) << cut;
    }
}

TEST(BackupStreamParser, RefusingSinkStopsParsing) {
    const Bytes stream = TypicalStream(Text("data"));
    Sink sink;
    sink.refuse = true;
    BackupStreamParser parser(sink.Fn());
    // The first delivery the sink refuses stops Feed with SinkFailed.
    EXPECT_EQ(parser.Feed(stream.data(), stream.size()), BackupStreamParser::Status::SinkFailed);
}

class BackupFileTest : public ::testing::Test {
protected:
    FileHandle Create(const std::string& name) {
        // Opens the path for writing, creating the file or emptying it.
        FileHandle h = OpenFileHandle(dir / name, OpenDisposition::CreateOrTruncate, true);
        EXPECT_NE(h, kInvalidFileHandle);
        return h;
    }
    test::TempDir dir;
};

TEST_F(BackupFileTest, WriteStoresOnlyTheDataStream) {
    Bytes stream = TypicalStream(Text("restored content"));
    FileHandle h = Create("out");
    // The context starts as null: the first BackupWrite creates it, and later calls continue the
    // same parse.
    BackupContext* ctx = nullptr;
    // Fed in pieces of 9 bytes, as the extraction hands over decompressed output.
    for (size_t pos = 0; pos < stream.size(); pos += 9) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(9, stream.size() - pos));
        uint32_t done = 0;
        ASSERT_TRUE(BackupWrite(h, stream.data() + pos, n, done, ctx));
        // Each call takes the whole piece, even the bytes of skipped streams.
        EXPECT_EQ(done, n);
    }
    EXPECT_NE(ctx, nullptr);
    // Finishing the write direction checks that the stream is complete, then frees the context and
    // sets it to null.
    EXPECT_TRUE(FinishBackup(ctx, true));
    EXPECT_EQ(ctx, nullptr);
    EXPECT_TRUE(CloseFileHandle(h));
    // Only the data stream reaches the file; the security data and the named stream do not.
    EXPECT_EQ(dir.ReadFile("out"), "restored content");
}

TEST_F(BackupFileTest, WriteOfMalformedStreamFailsWithBadMessage) {
    Bytes plain = Text("not a backup stream, just the file's data");
    FileHandle h = Create("out");
    BackupContext* ctx = nullptr;
    // The value 99 shows that done is reset to 0 on failure.
    uint32_t done = 99;
    SetLastErrorCode(0);
    EXPECT_FALSE(BackupWrite(h, plain.data(), static_cast<uint32_t>(plain.size()), done, ctx));
    EXPECT_EQ(done, 0u);
    // A malformed stream fails with EBADMSG as the last error code.
    EXPECT_EQ(LastErrorCode(), EBADMSG);
    // Finishing a failed write returns false but still frees the context.
    EXPECT_FALSE(FinishBackup(ctx, true));
    EXPECT_EQ(ctx, nullptr);
    CloseFileHandle(h);
    // Nothing is written when the first piece is already malformed.
    EXPECT_EQ(dir.ReadFile("out"), "");
}

TEST_F(BackupFileTest, FinishOfTruncatedStreamFails) {
    Bytes stream = TypicalStream(Text("0123456789"));
    FileHandle h = Create("out");
    BackupContext* ctx = nullptr;
    uint32_t done = 0;
    ASSERT_TRUE(BackupWrite(h, stream.data(), 70, done, ctx)); // ends inside the data stream
    SetLastErrorCode(0);
    EXPECT_FALSE(FinishBackup(ctx, true));
    // A stream that ends unfinished is also reported as EBADMSG.
    EXPECT_EQ(LastErrorCode(), EBADMSG);
    // The read direction and a null context always finish.
    EXPECT_TRUE(FinishBackup(ctx, true));
    CloseFileHandle(h);
}

TEST_F(BackupFileTest, ReadProducesAStreamTheWriterAccepts) {
    // 100000 bytes take two reads of 65536, and the second one is short.
    std::string content(100000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 13);
    dir.WriteFile("in", content);
    FileHandle in = OpenFileHandle(dir / "in", OpenDisposition::OpenExisting, false);
    ASSERT_NE(in, kInvalidFileHandle);
    BackupContext* readCtx = nullptr;
    Bytes stream;
    for (;;) {
        uint8_t buffer[65536];
        uint32_t done = 0;
        ASSERT_TRUE(BackupRead(in, buffer, sizeof buffer, done, readCtx));
        stream.insert(stream.end(), buffer, buffer + done);
        // A short read marks the end of the stream.
        if (done < sizeof buffer)
            break;
    }
    EXPECT_TRUE(FinishBackup(readCtx, false));
    CloseFileHandle(in);
    // One data stream only: a header and then the whole file.
    ASSERT_EQ(stream.size(), kBackupStreamHeaderSize + content.size());
    // Header: id 1, attributes 0, size, no name.
    EXPECT_EQ(stream[0], 1);
    // 100000 is below 2^24, so three little-endian size bytes hold it.
    EXPECT_EQ(stream[8] | (stream[9] << 8) | (stream[10] << 16), 100000);
    EXPECT_EQ(stream[16], 0);

    FileHandle out = Create("copy");
    BackupContext* writeCtx = nullptr;
    uint32_t done = 0;
    ASSERT_TRUE(
        BackupWrite(out, stream.data(), static_cast<uint32_t>(stream.size()), done, writeCtx));
    EXPECT_TRUE(FinishBackup(writeCtx, true));
    CloseFileHandle(out);
    // The writer restores the exact content from the stream the reader produced.
    EXPECT_EQ(dir.ReadFile("copy"), content);
}

TEST_F(BackupFileTest, ReadOfEmptyFileIsJustAHeader) {
    dir.WriteFile("empty", "");
    FileHandle in = OpenFileHandle(dir / "empty", OpenDisposition::OpenExisting, false);
    BackupContext* ctx = nullptr;
    uint8_t buffer[64];
    uint32_t done = 0;
    ASSERT_TRUE(BackupRead(in, buffer, sizeof buffer, done, ctx));
    // An empty file still yields a header, here with size 0, and the next read returns 0 bytes.
    EXPECT_EQ(done, kBackupStreamHeaderSize);
    ASSERT_TRUE(BackupRead(in, buffer, sizeof buffer, done, ctx));
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(FinishBackup(ctx, false));
    CloseFileHandle(in);
}

TEST_F(BackupFileTest, ShrunkFileFailsTheRead) {
    dir.WriteFile("in", std::string(1000, 'a'));
    FileHandle in = OpenFileHandle(dir / "in", OpenDisposition::OpenExisting, false);
    BackupContext* ctx = nullptr;
    uint8_t buffer[100];
    uint32_t done = 0;
    ASSERT_TRUE(BackupRead(in, buffer, sizeof buffer, done, ctx)); // header and 80 bytes
    dir.WriteFile("in", std::string(50, 'a'));                     // truncated meanwhile
    uint8_t rest[2000];
    SetLastErrorCode(0);
    // The header gave the size as 1000 bytes, but the file now ends after 50, so the read fails
    // with ENODATA.
    EXPECT_FALSE(BackupRead(in, rest, sizeof rest, done, ctx));
    EXPECT_EQ(LastErrorCode(), ENODATA);
    // Finishing the read direction succeeds even after the failed read.
    EXPECT_TRUE(FinishBackup(ctx, false));
    CloseFileHandle(in);
}

} // namespace
} // namespace torvak::platform
