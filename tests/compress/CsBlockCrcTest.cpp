// Block-CRC mode: the layout the compressor writes (checked with zlib's crc32, independently
// of the library), round trips in pieces of every size for both algorithms, and the
// reader's answers to damaged records.

#include "compress/CsLib.h"
#include "support/CsStreamRunner.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace torvak {
namespace {

using test::CompressOn;
using test::DecompressOn;

// Reads a little-endian 32-bit word starting at byte offset at, so the caller must keep at + 4
// within bytes. For example, the bytes 05 00 00 80 give 0x80000005.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Standard zlib CRC-32 of the bytes, started from zlib's initial value 0. It serves as an oracle
// that does not go through the library under test.
uint32_t Crc(const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(size)));
}

// A block-CRC stream taken apart: where every record starts, the segment payloads, the
// trailer.
struct Framed {
    // One entry per segment record that passed its checks, in stream order.
    std::vector<size_t> segmentAt; // offset of each segment's length word
    // Concatenation of the segment payloads only, without their 8-byte length and CRC words.
    std::vector<uint8_t> coded;    // all payloads in order
    // Offset of the trailer's count word; it stays 0 if the walk never reaches a trailer.
    size_t trailerAt = 0;
    std::string problem; // empty when the layout is sound
};

// Walks the 8-byte records that follow the 8-byte stream header. A first word with the top bit set
// is the trailer. Any other first word is a segment length, followed by the payload's CRC-32 and
// then the payload. The walk stops at the first fault. Example: with one 100-byte segment, its
// length sits at 8, its CRC at 12, the payload at 16..115, and the trailer at 116, ending the
// stream at 124.
Framed Parse(const std::vector<uint8_t>& stream) {
    Framed framed;
    // Skips the stream header; records start right after it.
    size_t at = 8;
    while (at + 8 <= stream.size()) {
        uint32_t first = Word(stream, at), second = Word(stream, at + 4);
        // The top bit alone marks the trailer, so a segment length must stay below 2^31.
        if (first & 0x80000000u) {
            framed.trailerAt = at;
            // The trailer has to be the last 8 bytes; anything beyond it is reported.
            if (at + 8 != stream.size())
                framed.problem = "bytes after the trailer";
            return framed;
        }
        // A zero length, or a payload running past the end, is rejected before any payload byte is
        // read.
        if (first == 0 || at + 8 + first > stream.size()) {
            framed.problem = "bad segment length at " + std::to_string(at);
            return framed;
        }
        // The stored CRC covers the payload only, not the length word.
        if (Crc(stream.data() + at + 8, first) != second) {
            framed.problem = "bad segment CRC at " + std::to_string(at);
            return framed;
        }
        framed.segmentAt.push_back(at);
        // Appending every payload in order rebuilds the coded data, which the round-trip test
        // feeds to a normal-mode decoder.
        framed.coded.insert(framed.coded.end(), stream.begin() + static_cast<long>(at) + 8,
                            stream.begin() + static_cast<long>(at + 8 + first));
        at += 8 + first;
    }
    // Running out of bytes without meeting a top-bit word counts as a missing trailer.
    framed.problem = "no trailer";
    return framed;
}

// Each test gets its own free handle, which is released after the test. If SetUp's assertion
// fails, the test body does not run.
class BlockCrc : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CsGetFreeHandle(&handle_), 0); }
    void TearDown() override { CsReleaseHandle(handle_); }
    int handle_ = 0;
};

// Input and output piece sizes handed to the stream runner for each call.
struct Cut {
    size_t in, out;
};

TEST_F(BlockCrc, LayoutAndRoundTripsInPieces) {
    std::vector<uint8_t> data = test::MixedData(60000);
    std::vector<uint8_t> small = test::MixedData(6000);
    // The cuts range from a single byte up to more than the whole stream, so records and pieces
    // are split at every kind of boundary.
    const Cut cuts[] = {{0, 1 << 20}, {1, 1 << 20}, {0, 1},      {7, 13},
                        {3000, 1040}, {0, 1100},    {5000, 4096}};
    // Bit 0x08 selects block-CRC mode, because clearing it below yields the plain header. Bit 0x02
    // selects Deflate. 0x9B differs from 0x2B only in the upper option bits.
    for (uint32_t option : {0x09u, 0x2Bu, 0x9Bu}) {
        for (const Cut& cut : cuts) {
            // Cuts with one-byte input pieces or output pieces under 100 bytes use the 6000-byte
            // input, which keeps the number of calls small.
            const std::vector<uint8_t>& input = cut.in == 1 || cut.out < 100 ? small : data;
            std::string where = "option " + std::to_string(option) + " cut " +
                                std::to_string(cut.in) + "/" + std::to_string(cut.out);
            test::CsRunResult packed = CompressOn(handle_, input, option, cut.in, cut.out);
            ASSERT_EQ(packed.rc, CS_END) << where;
            const std::vector<uint8_t>& stream = packed.out;
            // The algorithm byte is 0x19 for LZW and 0x1A for Deflate in block-CRC mode.
            EXPECT_EQ(stream[4], (option & 2) ? 0x1A : 0x19) << where;

            Framed framed = Parse(stream);
            ASSERT_EQ(framed.problem, "") << where;
            EXPECT_FALSE(framed.segmentAt.empty()) << where;
            // The trailer's count is the input length under the top bit. For 60000 bytes that is
            // 0x8000EA60.
            EXPECT_EQ(Word(stream, framed.trailerAt), 0x80000000u | input.size()) << where;
            // The trailer CRC covers the whole uncompressed input, not the coded bytes.
            EXPECT_EQ(Word(stream, framed.trailerAt + 4), Crc(input.data(), input.size())) << where;

            // The payloads together are the coded data of a normal-mode stream.
            std::vector<uint8_t> plain(stream.begin(), stream.begin() + 8);
            // Clearing bit 0x08 turns 0x19 or 0x1A into 0x11 or 0x12, the normal-mode algorithm
            // bytes. The concatenated payloads must then decode as an ordinary stream.
            plain[4] &= ~0x08;
            plain.insert(plain.end(), framed.coded.begin(), framed.coded.end());
            test::CsRunResult viaPlain = DecompressOn(handle_, plain);
            EXPECT_EQ(viaPlain.rc, CS_END) << where;
            EXPECT_EQ(viaPlain.out, input) << where;
            if (option == 0x09u) {
                // LZW output does not depend on the pieces: identical to the normal stream.
                test::CsRunResult normal = CompressOn(handle_, input, 0x01);
                EXPECT_EQ(std::vector<uint8_t>(normal.out.begin() + 8, normal.out.end()),
                          framed.coded)
                    << where;
            }

            // Decompresses the framed stream with the same piece sizes that produced it.
            test::CsRunResult back = DecompressOn(handle_, stream, cut.in, cut.out);
            ASSERT_EQ(back.rc, CS_END) << where;
            EXPECT_EQ(back.out, input) << where;
            // Every return code before the last must be one of the two "call again" codes. No
            // intermediate call may end or fail the stream.
            for (size_t i = 0; i + 1 < back.codes.size(); ++i)
                ASSERT_TRUE(back.codes[i] == CS_NEED_INPUT || back.codes[i] == CS_OUTPUT_FULL)
                    << where;
        }
    }
}

// An empty Deflate input still yields a trailer with count 0 and CRC 0, the CRC-32 of nothing. No
// segment record is required here.
TEST_F(BlockCrc, EmptyDeflateStream) {
    test::CsRunResult packed = CompressOn(handle_, {}, 0x2B);
    ASSERT_EQ(packed.rc, CS_END);
    Framed framed = Parse(packed.out);
    ASSERT_EQ(framed.problem, "");
    EXPECT_EQ(Word(packed.out, framed.trailerAt), 0x80000000u);
    EXPECT_EQ(Word(packed.out, framed.trailerAt + 4), 0u);
    test::CsRunResult back = DecompressOn(handle_, packed.out);
    EXPECT_EQ(back.rc, CS_END);
    EXPECT_TRUE(back.out.empty());
}

TEST_F(BlockCrc, MissingBufferOnAContinuingCallIsAnError) {
    // The framing copies input and output itself: a null buffer with a length is refused
    // before anything is read or written.
    for (uint32_t option : {0x09u, 0x2Bu}) {
        for (bool nullInput : {true, false}) {
            std::vector<uint8_t> stream = CompressOn(handle_, test::MixedData(5000), option).out;
            std::vector<uint8_t> out(100000);
            uint32_t read = 0, written = 0;
            // The first call hands over only the 8-byte header with the start option 0x01 and must
            // ask for more. This makes the next call a continuing one.
            ASSERT_EQ(
                CsRDecompress(handle_, stream.data(), 8, out.data(), 100000, 0x01, &read, &written),
                CS_NEED_INPUT);
            // Exactly one of the two buffers is null on each pass, while both lengths stay
            // nonzero.
            const uint8_t* in = nullInput ? nullptr : stream.data() + 8;
            uint8_t* to = nullInput ? out.data() : nullptr;
            EXPECT_EQ(CsRDecompress(handle_, in, 16, to, 100, 0x00, &read, &written),
                      CS_E_NULL_BUFFER)
                << "option " << option << (nullInput ? " null input" : " null output");
            // A refused call reports no bytes read and none written.
            EXPECT_EQ(read, 0u);
            EXPECT_EQ(written, 0u);
        }
    }
}

TEST_F(BlockCrc, DamagedRecords) {
    std::vector<uint8_t> data = test::MixedData(30000);
    for (uint32_t option : {0x09u, 0x2Bu}) {
        // Several segments: compress in pieces.
        std::vector<uint8_t> stream = CompressOn(handle_, data, option, 4000, 3000).out;
        Framed framed = Parse(stream);
        ASSERT_EQ(framed.problem, "");
        ASSERT_GE(framed.segmentAt.size(), 3u);
        // Points at a segment in the middle. Its length word is at the offset, its CRC at +4 and
        // its payload from +8.
        size_t middle = framed.segmentAt[framed.segmentAt.size() / 2];
        size_t last = framed.segmentAt.back();
        size_t trailer = framed.trailerAt;

        struct Damage {
            const char* what;
            std::vector<uint8_t> stream;
            // Zero means any negative code is accepted, because the reader may report payload
            // damage in more than one way.
            int expected; // 0: any negative code
        };
        std::vector<Damage> cases;
        // Returns a copy of the stream with the mask bits flipped at one offset, leaving the
        // original intact for the next case.
        auto flipped = [&](size_t at, uint8_t mask) {
            std::vector<uint8_t> copy = stream;
            copy[at] ^= mask;
            return copy;
        };
        // Offset +5 is the second byte of the stored segment CRC word.
        cases.push_back({"segment CRC", flipped(middle + 5, 0x10), CS_E_CRC});
        cases.push_back({"first segment CRC", flipped(framed.segmentAt[0] + 4, 0x01), CS_E_CRC});
        // Changes the low byte of the trailer count. A count mismatch is also reported as
        // CS_E_CRC.
        cases.push_back({"trailer count", flipped(trailer, 0x01), CS_E_CRC});
        // Offset +7 is the top byte of the trailer's CRC word.
        cases.push_back({"trailer CRC", flipped(trailer + 7, 0x80), CS_E_CRC});
        // A damaged payload byte no longer matches its segment CRC, but the decoder may also fail
        // on it, so any error is accepted.
        cases.push_back({"segment payload", flipped(middle + 8 + 3, 0x04), 0});
        // A wrong length misplaces every later record, so the exact error cannot be predicted.
        cases.push_back({"segment length", flipped(middle, 0x01), 0});
        {
            // Drops the last segment record but keeps the trailer. The trailer's count and CRC
            // then disagree with the data that was decoded.
            std::vector<uint8_t> copy(stream.begin(), stream.begin() + static_cast<long>(last));
            copy.insert(copy.end(), stream.begin() + static_cast<long>(trailer), stream.end());
            cases.push_back({"last segment missing", copy, CS_E_CRC});
        }
        for (const Damage& damage : cases) {
            // Each damaged stream is read with two input piece sizes, 0 and 1.
            for (size_t in : {size_t{0}, size_t{1}}) {
                test::CsRunResult result = DecompressOn(handle_, damage.stream, in);
                if (damage.expected != 0)
                    EXPECT_EQ(result.rc, damage.expected) << damage.what << " option " << option;
                else
                    EXPECT_LT(result.rc, 0) << damage.what << " option " << option;
                // Even from damaged input, the decoder never produces more bytes than the original
                // data.
                EXPECT_LE(result.out.size(), data.size());
            }
        }

        // Truncated streams and a huge segment length only ask for more input.
        std::vector<uint8_t> noTrailer(stream.begin(), stream.begin() + static_cast<long>(trailer));
        // A stream cut before its trailer is not an error; the reader waits for more input.
        EXPECT_EQ(DecompressOn(handle_, noTrailer).rc, CS_NEED_INPUT);
        // The stream ends 12 bytes into the middle segment's payload, so the record is incomplete.
        std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<long>(middle + 20));
        EXPECT_EQ(DecompressOn(handle_, cut).rc, CS_NEED_INPUT);
        std::vector<uint8_t> huge = stream;
        // Byte 3 is the top byte of the length word. 0x7F keeps the trailer bit clear but asks for
        // a payload far longer than the stream, so either waiting or an error is accepted.
        huge[middle + 3] = 0x7F;
        test::CsRunResult result = DecompressOn(handle_, huge);
        EXPECT_TRUE(result.rc == CS_NEED_INPUT || result.rc < 0) << result.rc;
    }
}

} // namespace
} // namespace torvak
