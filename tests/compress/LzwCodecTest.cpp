// The LZW codec: the code stream it writes (widths, groups, clear codes), round trips in
// pieces of every size, and the decoder's answers to invalid, truncated and hostile input.
// The independent oracle (the compress/uncompress programs) is in test_lzw_oracle.py.

#include "compress/CsLib.h"
#include "compress/LzwCompressor.h"
#include "compress/LzwDecompressor.h"
#include "support/CsStreamRunner.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <tuple>

namespace torvak {
namespace {

using test::CompressOn;
using test::DecompressOn;

// Reads the codes of an LZW stream the way the format lays them out: n-bit codes, least
// significant bit first, in groups of n bytes; a new group starts when the group is used up,
// when the decoder's next free code passes the largest n-bit code (the width grows) and after
// a clear code (the width drops to 9). Stops when fewer than n bits are left.
std::vector<int> ParseCodes(const std::vector<uint8_t>& stream, size_t limit = SIZE_MAX) {
    std::vector<int> codes;
    size_t groupStart = 8;
    int groupSize = 0, bitPos = 0, bits = 9, maxCode = 511, freeCode = 257;
    bool clear = false, literalNext = true;
    while (codes.size() < limit) {
        bool newGroup = bitPos + bits > groupSize * 8;
        if (freeCode > maxCode) {
            ++bits;
            maxCode = bits == 13 ? 8192 : (1 << bits) - 1;
            newGroup = true;
        }
        if (clear) {
            bits = 9;
            maxCode = 511;
            clear = false;
            newGroup = true;
        }
        if (newGroup) {
            groupStart += static_cast<size_t>(groupSize);
            groupSize = bits;
            bitPos = 0;
        }
        size_t bit = groupStart * 8 + static_cast<size_t>(bitPos);
        if (bit + static_cast<size_t>(bits) > stream.size() * 8)
            break;
        int code = 0;
        for (int i = 0; i < bits; ++i, ++bit)
            code |= ((stream[bit / 8] >> (bit % 8)) & 1) << i;
        bitPos += bits;
        codes.push_back(code);
        if (code == 256) {
            freeCode = 257;
            clear = true;
            literalNext = true;
        } else if (literalNext) {
            literalNext = false;
        } else if (freeCode < 8192) {
            ++freeCode;
        }
    }
    return codes;
}

std::vector<uint8_t> Header(uint32_t declared, uint8_t algorithm = 0x11, uint8_t parameter = 0x8D) {
    return {static_cast<uint8_t>(declared),
            static_cast<uint8_t>(declared >> 8),
            static_cast<uint8_t>(declared >> 16),
            static_cast<uint8_t>(declared >> 24),
            algorithm,
            0x1F,
            0x9D,
            parameter};
}

// A stream of 9-bit codes (all in the first width) behind a header.
std::vector<uint8_t> NineBitStream(uint32_t declared, const std::vector<int>& codes) {
    std::vector<uint8_t> stream = Header(declared);
    std::vector<uint8_t> body((codes.size() * 9 + 7) / 8 + 1);
    size_t bit = 0;
    for (int code : codes)
        for (int i = 0; i < 9; ++i, ++bit)
            body[bit / 8] |= static_cast<uint8_t>(((code >> i) & 1) << (bit % 8));
    body.resize((bit + 7) / 8);
    stream.insert(stream.end(), body.begin(), body.end());
    return stream;
}

class LzwTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CsGetFreeHandle(&handle_), 0); }
    void TearDown() override { CsReleaseHandle(handle_); }

    std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, size_t in = 0,
                                  size_t out = 1 << 20) {
        test::CsRunResult result = CompressOn(handle_, data, CS_OPT_FIRST, in, out);
        EXPECT_EQ(result.rc, CS_END);
        return result.out;
    }

    test::CsRunResult Decompress(const std::vector<uint8_t>& stream, size_t in = 0,
                                 size_t out = 1 << 20) {
        return DecompressOn(handle_, stream, in, out);
    }

    int handle_ = 0;
};

TEST_F(LzwTest, OneByteStreamIsHeaderAndOneNineBitCode) {
    std::vector<uint8_t> stream = Compress({'a'});
    EXPECT_EQ(stream, (std::vector<uint8_t>{1, 0, 0, 0, 0x11, 0x1F, 0x9D, 0x8D, 'a', 0}));
    test::CsRunResult result = Decompress(stream);
    EXPECT_EQ(result.rc, CS_END);
    EXPECT_EQ(result.out, std::vector<uint8_t>{'a'});
}

TEST_F(LzwTest, RunOfOneByteGrowsWidthAtGroupBoundary) {
    // A run of one byte value emits the strings a, aa, aaa, ...: codes 97, 257, 258, ...
    // Codes 97 and 257..511 (256 codes, 32896 input bytes) fill exactly 32 groups of 9 bits;
    // after them (the next free code is then 512) the width is 10 bits.
    std::vector<uint8_t> data = test::RunData(32896 + 257 + 258 + 259, 'a');
    std::vector<uint8_t> stream = Compress(data);
    std::vector<int> codes = ParseCodes(stream, 259);
    ASSERT_EQ(codes.size(), 259u);
    EXPECT_EQ(codes[0], 'a');
    for (int j = 1; j < 259; ++j)
        ASSERT_EQ(codes[static_cast<size_t>(j)], 256 + j) << "code " << j;
    // The first 10-bit code starts right behind 32 groups of 9 bytes.
    int first10 = stream[8 + 288] | (stream[8 + 289] & 0x03) << 8;
    EXPECT_EQ(first10, 512);

    test::CsRunResult result = Decompress(stream);
    EXPECT_EQ(result.rc, CS_END);
    EXPECT_EQ(result.out, data);
}

TEST_F(LzwTest, WorseRatioAfterFullTableSendsClearCode) {
    // Text fills the table and compresses well; the random part after it makes the ratio
    // worse at a checkpoint, so a clear code follows and the next code is a byte.
    std::vector<uint8_t> data = test::TextData(120000);
    std::vector<uint8_t> noise = test::RandomData(60000);
    data.insert(data.end(), noise.begin(), noise.end());
    std::vector<uint8_t> stream = Compress(data);
    std::vector<int> codes = ParseCodes(stream);
    size_t clears = 0;
    for (size_t i = 0; i + 1 < codes.size(); ++i) {
        if (codes[i] == 256) {
            ++clears;
            EXPECT_LT(codes[i + 1], 256) << "code after the clear at " << i;
        }
    }
    EXPECT_GE(clears, 1u);
    test::CsRunResult result = Decompress(stream);
    EXPECT_EQ(result.rc, CS_END);
    EXPECT_EQ(result.out, data);
}

// Round trips in pieces: the stream must not depend on how input and output are cut, and
// each intermediate call must return the code for what it ran out of.
struct PieceCase {
    const char* name;
    int kind;   // 0 text, 1 random, 2 run of zeros, 3 mixed
    size_t in;  // input bytes per call, 0 = all that is left
    size_t out; // output space per call
};

void PrintTo(const PieceCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<uint8_t> DataOfKind(int kind, size_t size) {
    switch (kind) {
    case 0:
        return test::TextData(size);
    case 1:
        return test::RandomData(size);
    case 2:
        return test::RunData(size, 0);
    default:
        return test::MixedData(size);
    }
}

constexpr size_t kLarge = size_t{1} << 20;

std::vector<PieceCase> PieceCases() {
    std::vector<PieceCase> cases;
    const char* kinds[] = {"Text", "Random", "Zeros", "Mixed"};
    struct {
        const char* name;
        size_t in, out;
    } cuts[] = {{"Whole", 0, kLarge}, {"In1", 1, kLarge},  {"Out1", 0, 1},
                {"In1Out1", 1, 1},    {"In7Out13", 7, 13}, {"In4096Out1000", 4096, 1000}};
    static std::vector<std::string> names;
    names.reserve(32);
    for (int kind = 0; kind < 4; ++kind)
        for (const auto& cut : cuts) {
            names.push_back(std::string(kinds[kind]) + cut.name);
            cases.push_back({names.back().c_str(), kind, cut.in, cut.out});
        }
    return cases;
}

class LzwPieces : public LzwTest, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(LzwPieces, SameStreamAndDataWhateverThePieceSizes) {
    const PieceCase& c = GetParam();
    size_t size = c.in == 1 || c.out == 1 ? 20000 : 150000;
    std::vector<uint8_t> data = DataOfKind(c.kind, size);
    std::vector<uint8_t> whole = Compress(data);

    test::CsRunResult pieces = CompressOn(handle_, data, CS_OPT_FIRST, c.in, c.out);
    ASSERT_EQ(pieces.rc, CS_END);
    EXPECT_EQ(pieces.out, whole);
    for (size_t i = 0; i + 1 < pieces.codes.size(); ++i) {
        // All input offered: only output can run out; ample output: only input can.
        if (c.in == 0)
            ASSERT_EQ(pieces.codes[i], CS_OUTPUT_FULL) << "call " << i;
        else if (c.out == kLarge)
            ASSERT_EQ(pieces.codes[i], CS_NEED_INPUT) << "call " << i;
        else
            ASSERT_TRUE(pieces.codes[i] == CS_NEED_INPUT || pieces.codes[i] == CS_OUTPUT_FULL);
    }

    test::CsRunResult back = Decompress(whole, c.in, c.out);
    ASSERT_EQ(back.rc, CS_END);
    EXPECT_EQ(back.out, data);
    for (size_t i = 0; i + 1 < back.codes.size(); ++i) {
        if (c.in == 0)
            ASSERT_EQ(back.codes[i], CS_OUTPUT_FULL) << "call " << i;
        else if (c.out == kLarge)
            ASSERT_EQ(back.codes[i], CS_NEED_INPUT) << "call " << i;
        else
            ASSERT_TRUE(back.codes[i] == CS_NEED_INPUT || back.codes[i] == CS_OUTPUT_FULL);
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, LzwPieces, ::testing::ValuesIn(PieceCases()),
                         [](const ::testing::TestParamInfo<PieceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LzwTest, CompressorTakesNoInputBeyondDeclaredLength) {
    std::vector<uint8_t> data = test::TextData(100);
    std::vector<uint8_t> out(1000);
    uint32_t read = 0, written = 0;
    EXPECT_EQ(
        CsRCompress(handle_, 40, data.data(), 100, out.data(), 1000, CS_OPT_FIRST, &read, &written),
        CS_END);
    EXPECT_EQ(read, 40u);
    out.resize(written);
    test::CsRunResult back = Decompress(out);
    EXPECT_EQ(back.out, std::vector<uint8_t>(data.begin(), data.begin() + 40));
}

TEST_F(LzwTest, FirstCallChecks) {
    std::vector<uint8_t> data = test::TextData(64);
    std::vector<uint8_t> out(256);
    uint32_t read, written;
    struct {
        const char* what;
        int32_t declared;
        const uint8_t* in;
        int32_t inLength;
        uint8_t* out;
        int32_t outLength;
        int expected;
    } cases[] = {
        {"negative input length", 64, data.data(), -1, out.data(), 256, CS_E_INPUT_SHORT},
        {"negative output length", 64, data.data(), 64, out.data(), -1, CS_E_OUTPUT_SHORT},
        {"null input", 64, nullptr, 64, out.data(), 256, CS_E_NULL_BUFFER},
        {"null output", 64, data.data(), 64, nullptr, 256, CS_E_NULL_BUFFER},
        {"same buffer", 64, out.data(), 64, out.data(), 256, CS_E_SAME_BUFFER},
        {"7 bytes of output", 64, data.data(), 64, out.data(), 7, CS_E_OUTPUT_SHORT},
        {"declared length 0", 0, data.data(), 64, out.data(), 256, CS_E_BAD_LENGTH},
        {"negative declared length", -5, data.data(), 64, out.data(), 256, CS_E_BAD_LENGTH},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsRCompress(handle_, c.declared, c.in, c.inLength, c.out, c.outLength,
                              CS_OPT_FIRST, &read, &written),
                  c.expected)
            << c.what;
    // Empty first input: just the header, then more input is wanted.
    EXPECT_EQ(
        CsRCompress(handle_, 64, data.data(), 0, out.data(), 256, CS_OPT_FIRST, &read, &written),
        CS_NEED_INPUT);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(written, 8u);
}

TEST_F(LzwTest, HeaderChecks) {
    std::vector<uint8_t> valid = Compress(test::TextData(500));
    struct {
        const char* what;
        size_t index;
        uint8_t value;
        int expected;
    } cases[] = {
        {"maximum width 15", 7, 0x8F, CS_E_LZW_BITS},
        {"maximum width 31", 7, 0x9F, CS_E_LZW_BITS},
        {"bad first magic byte", 5, 0x1E, CS_E_NOT_STREAM},
        {"bad second magic byte", 6, 0x9C, CS_E_NOT_STREAM},
        {"negative declared length", 3, 0x80, CS_E_BAD_LENGTH},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> stream = valid;
        stream[c.index] = c.value;
        EXPECT_EQ(Decompress(stream).rc, c.expected) << c.what;
    }
    // Declared length 0: nothing to produce.
    std::vector<uint8_t> empty = Header(0);
    test::CsRunResult result = Decompress(empty);
    EXPECT_EQ(result.rc, CS_END);
    EXPECT_TRUE(result.out.empty());
}

TEST_F(LzwTest, InvalidCodesFail) {
    // Each inner list starts a new 9-byte group, as the code after a clear code must.
    struct {
        const char* what;
        std::vector<std::vector<int>> groups;
        int expected;
    } cases[] = {
        {"KwKwK code is valid", {{'a', 257}}, CS_END},
        {"code beyond the one being defined", {{'a', 258}}, CS_E_LZW_CODE},
        {"first code is not a byte", {{300}}, CS_E_LZW_CODE},
        {"first code is the clear code", {{256}}, CS_E_LZW_CODE},
        {"clear code then a string code", {{'a', 'b', 256}, {257}}, CS_E_LZW_CODE},
        {"clear code then a byte", {{'a', 'b', 256}, {'c'}}, CS_END},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> stream = Header(c.expected == CS_END ? 3 : 100);
        for (size_t g = 0; g < c.groups.size(); ++g) {
            std::vector<uint8_t> group = NineBitStream(0, c.groups[g]);
            group.erase(group.begin(), group.begin() + 8);
            if (g + 1 < c.groups.size())
                group.resize(9);
            stream.insert(stream.end(), group.begin(), group.end());
        }
        test::CsRunResult result = Decompress(stream);
        EXPECT_EQ(result.rc, c.expected) << c.what;
        if (c.expected == CS_END) {
            EXPECT_EQ(result.out.size(), 3u) << c.what;
        }
    }
}

TEST_F(LzwTest, OutputNeverExceedsDeclaredLength) {
    std::vector<uint8_t> data = test::TextData(5000);
    std::vector<uint8_t> stream = Compress(data);
    for (uint32_t declared : {1u, 2u, 100u, 4999u}) {
        std::vector<uint8_t> shorter = stream;
        shorter[0] = static_cast<uint8_t>(declared);
        shorter[1] = static_cast<uint8_t>(declared >> 8);
        for (size_t out : {size_t{1}, size_t{3}, kLarge}) {
            test::CsRunResult result = Decompress(shorter, 0, out);
            EXPECT_EQ(result.rc, CS_END);
            EXPECT_EQ(result.out, std::vector<uint8_t>(data.begin(), data.begin() + declared));
        }
    }
}

TEST_F(LzwTest, TruncatedStreamAsksForMoreInputAndGivesAPrefix) {
    std::vector<uint8_t> data = test::MixedData(3000);
    std::vector<uint8_t> stream = Compress(data);
    for (size_t length = 8; length < stream.size(); ++length) {
        std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<long>(length));
        test::CsRunResult result = Decompress(cut, 0, 8192);
        ASSERT_EQ(result.rc, CS_NEED_INPUT) << "length " << length;
        ASSERT_LE(result.out.size(), data.size());
        ASSERT_TRUE(std::equal(result.out.begin(), result.out.end(), data.begin()));
    }
}

TEST_F(LzwTest, EndedAndFailedStreamsStayThatWay) {
    std::vector<uint8_t> stream = Compress(test::TextData(100));
    std::vector<uint8_t> out(1000);
    uint32_t read, written;
    ASSERT_EQ(CsRDecompress(handle_, stream.data(), static_cast<int32_t>(stream.size()), out.data(),
                            1000, CS_OPT_FIRST, &read, &written),
              CS_END);
    EXPECT_EQ(CsRDecompress(handle_, stream.data(), 10, out.data(), 1000, 0, &read, &written),
              CS_END);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(written, 0u);

    std::vector<uint8_t> bad = NineBitStream(100, {'a', 400, 'b', 'c'});
    EXPECT_EQ(CsRDecompress(handle_, bad.data(), static_cast<int32_t>(bad.size()), out.data(), 1000,
                            CS_OPT_FIRST, &read, &written),
              CS_E_LZW_CODE);
    EXPECT_EQ(CsRDecompress(handle_, stream.data() + 8, 10, out.data(), 1000, 0, &read, &written),
              CS_E_LZW_CODE);
    // A new first call starts afresh.
    EXPECT_EQ(Decompress(stream).rc, CS_END);
}

TEST(LzwCodec, MaximumWidthComesFromTheHeader) {
    // A stream that never assigns code 8191 is the same code stream for a maximum width of
    // 13 and of 14, so relabelled to 14 bits it must still decode. (Streams that really use
    // 14-bit codes come from the compress program in test_lzw_oracle.py.)
    auto compressor = std::make_unique<LzwCompressor>();
    auto decompressor = std::make_unique<LzwDecompressor>();
    std::vector<uint8_t> data = test::TextData(6000);
    std::vector<uint8_t> stream(20000);
    uint32_t read, written;
    ASSERT_EQ(compressor->Compress(static_cast<int32_t>(data.size()), data.data(),
                                   static_cast<int32_t>(data.size()), stream.data(),
                                   static_cast<int32_t>(stream.size()), CS_OPT_FIRST, &read,
                                   &written),
              CS_END);
    stream.resize(written);
    for (uint8_t parameter : {0x8D, 0x8E}) {
        stream[7] = parameter;
        std::vector<uint8_t> out(data.size());
        ASSERT_EQ(decompressor->Decompress(stream.data(), static_cast<int32_t>(stream.size()),
                                           out.data(), static_cast<int32_t>(out.size()),
                                           CS_OPT_FIRST, &read, &written),
                  CS_END);
        EXPECT_EQ(out, data);
    }
}

} // namespace
} // namespace torvak
