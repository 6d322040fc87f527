// DeflateDecompressor: decodes fixed and dynamic blocks written by hand and streams made by
// zlib, resumes at any input or output split, and turns every kind of corrupt input into its
// return code without writing past the declared length.
#include "compress/DeflateDecompressor.h"
#include "compress/CsCodes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace torvak {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes bits least-significant first, as Deflate packs them.
class BitWriter {
public:
    // Emits the low `bits` bits of value, bit 0 first, and ignores any higher bits. For example,
    // Put(6, 3) sends 0, 1, 1, so it fills bit positions in that order.
    void Put(uint32_t value, unsigned bits) {
        for (unsigned i = 0; i < bits; ++i)
            PutBit((value >> i) & 1);
    }
    // A Huffman code goes out most-significant bit first.
    void PutCode(uint32_t code, unsigned bits) {
        // Counts i from bits-1 down to 0. The `i-- > 0` test stops before the unsigned counter
        // wraps, and bits == 0 writes nothing. For example, PutCode(6, 3) sends 1, 1, 0, so the
        // decoder reads the code's top bit first.
        for (unsigned i = bits; i-- > 0;)
            PutBit((code >> i) & 1);
    }
    // Returns a copy, so the writer can keep appending after Finish. Unused high bits of the last
    // byte stay zero, and these act as the padding up to a byte boundary.
    Bytes Finish() const { return bytes_; }

private:
    // Appends a fresh zero byte only when used_ reaches a multiple of 8. The bit is then ORed in
    // at position used_ % 8 of the last byte. For example, the 11th bit (used_ == 10) lands in bit
    // 2 of the second byte.
    void PutBit(unsigned bit) {
        if (used_ % 8 == 0)
            bytes_.push_back(0);
        bytes_.back() |= static_cast<uint8_t>(bit << (used_ % 8));
        ++used_;
    }
    // Packed output; the last byte may be partly filled.
    Bytes bytes_;
    // Total bits written so far across all bytes, not just within the current byte.
    size_t used_ = 0;
};

// Canonical Huffman codes for the given lengths (0 = unused).
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    // Counts the symbols of each length. A length above 15 would index past count and next, so
    // lengths must be 0..15.
    unsigned count[16] = {};
    for (uint8_t length : lengths)
        ++count[length];
    // Unused symbols (length 0) must not push the first code of length 1 forward.
    count[0] = 0;
    uint32_t next[16] = {};
    // next[bits] is the first code of each length: the codes of the previous length, shifted left
    // by one. For lengths {2,1,3,3}: count[1]=1, count[2]=1, count[3]=2, so next[1]=0, next[2]=2
    // and next[3]=6. That gives the codes 10, 0, 110, 111.
    for (unsigned bits = 1; bits < 16; ++bits)
        next[bits] = (next[bits - 1] + count[bits - 1]) << 1;
    std::vector<uint32_t> codes(lengths.size());
    // Symbols of equal length take consecutive codes in symbol order. The post-increment advances
    // next for the following symbol of that length.
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol])
            codes[symbol] = next[lengths[symbol]]++;
    return codes;
}

// Length and distance codes of Deflate: (code, extra bits, extra value).
struct CodeExtra {
    // Symbol number, count of extra bits, and the value those extra bits carry.
    unsigned code, bits, value;
};
// Walks down from the last entry to the first base not above length, so length must be 3..258. For
// example, 12 stops at base 11 and gives code 265 with 1 extra bit of value 1. The length 258 hits
// the final entry first and gives code 285 with no extra bits, even though 227 plus 5 extra bits
// could also reach it.
CodeExtra LengthCode(unsigned length) {
    static const unsigned base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    unsigned i = 28;
    while (base[i] > length)
        --i;
    return {257 + i, extra[i], length - base[i]};
}
// Same search over the 30 distance bases, so distance must be 1..32768. For example, 9 gives code
// 6 with 2 extra bits of value 0, 16384 gives code 27 with 12 bits of value 4095, and 16385 gives
// code 28 with 13 bits of value 0.
CodeExtra DistanceCode(unsigned distance) {
    static const unsigned base[30] = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const unsigned extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    unsigned i = 29;
    while (base[i] > distance)
        --i;
    return {i, extra[i], distance - base[i]};
}

// Fixed-code symbols.
void FixedSymbol(BitWriter& w, unsigned symbol) {
    // Fixed literal/length code in four ranges: 0-143 are 8-bit codes from 0x30, 144-255 are 9-bit
    // codes from 0x190, 256-279 are 7-bit codes from 0, and 280-287 are 8-bit codes from 0xC0. For
    // example, 'a' (97) goes out as 0x91 in 8 bits. Symbols 286 and 287 are also encodable, which
    // the corrupt cases rely on.
    if (symbol < 144)
        w.PutCode(0x30 + symbol, 8);
    else if (symbol < 256)
        w.PutCode(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        w.PutCode(symbol - 256, 7);
    else
        w.PutCode(0xC0 + symbol - 280, 8);
}
// Writes the length symbol in the fixed code, then its extra bits LSB-first, then the distance
// code, then the distance's extra bits. For example, FixedMatch(7, 3) is symbol 261 with no extra
// bits, then distance code 2 with no extra bits.
void FixedMatch(BitWriter& w, unsigned length, unsigned distance) {
    CodeExtra l = LengthCode(length);
    FixedSymbol(w, l.code);
    w.Put(l.value, l.bits);
    CodeExtra d = DistanceCode(distance);
    // In a fixed block every distance code is a plain 5-bit code sent most-significant bit first.
    w.PutCode(d.code, 5);
    w.Put(d.value, d.bits);
}
// Iterating as unsigned char keeps bytes 0x80 and above from turning into negative symbols.
void FixedLiterals(BitWriter& w, const std::string& text) {
    for (unsigned char c : text)
        FixedSymbol(w, c);
}

// A whole stream: header, filler count and filler bits, the body, padding, 0x00.
Bytes MakeStream(uint32_t declared, const std::function<void(BitWriter&)>& body,
                 unsigned fillerCount = 0, unsigned filler = 0) {
    // CS_HEADER_SIZE bytes are reserved first and CsWriteHeader fills them with the declared
    // output length. The Deflate bits follow directly after.
    Bytes stream(CS_HEADER_SIZE);
    CsWriteHeader(stream.data(), static_cast<int32_t>(declared), 0x12, 2);
    BitWriter w;
    // A 2-bit filler count, so 0..3 filler bits, which then precede the first block header.
    w.Put(fillerCount, 2);
    w.Put(filler, fillerCount);
    body(w);
    // Finish pads the last partial byte with zero bits. The 0x00 byte is appended after that
    // padding.
    Bytes bits = w.Finish();
    stream.insert(stream.end(), bits.begin(), bits.end());
    stream.push_back(0);
    return stream;
}

// A dynamic block header for the given literal/length and distance lengths, each length
// sent as a plain code-length symbol, with a code-length code of lengths clLengths.
void DynamicHeader(BitWriter& w, bool final, const std::vector<uint8_t>& litLen,
                   const std::vector<uint8_t>& dist, const std::vector<uint8_t>& clLengths) {
    // Order in which the 3-bit code-length-code lengths are sent. Trailing entries of this order
    // may be left out.
    static const unsigned order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
    // BFINAL bit, then block type 2 (dynamic) in two bits.
    w.Put(final ? 1 : 0, 1);
    w.Put(2, 2);
    // HLIT holds count - 257 and HDIST holds count - 1, each in 5 bits. litLen therefore needs
    // 257..288 entries and dist 1..32 entries for the fields to fit.
    w.Put(static_cast<uint32_t>(litLen.size() - 257), 5);
    w.Put(static_cast<uint32_t>(dist.size() - 1), 5);
    // Drops trailing zero lengths in the permuted order but keeps at least 4, as HCLEN is sent as
    // hclen - 4. With PlainCodeLengthCode the last entry in the order (symbol 15) is 4, so all 19
    // are sent.
    unsigned hclen = 19;
    while (hclen > 4 && clLengths[order[hclen - 1]] == 0)
        --hclen;
    w.Put(hclen - 4, 4);
    // Each length is 3 bits, so clLengths entries must be 0..7.
    for (unsigned i = 0; i < hclen; ++i)
        w.Put(clLengths[order[i]], 3);
    // Every length is sent as the code-length symbol equal to itself, with no repeat symbols
    // 16-18. Both lists go out in one run because the decoder reads them as one sequence.
    auto clCodes = CanonicalCodes(clLengths);
    for (const auto* lengths : {&litLen, &dist})
        for (uint8_t length : *lengths)
            w.PutCode(clCodes[length], clLengths[length]);
}

// Code-length code giving 4 bits to every length 0-15 (and none to the repeat symbols).
std::vector<uint8_t> PlainCodeLengthCode() {
    // Sixteen 4-bit codes fill the code space exactly (16 × 1/16 = 1). Canonical assignment gives
    // symbol L the code L, so each length is sent as its own 4-bit value.
    std::vector<uint8_t> cl(19, 0);
    for (int i = 0; i < 16; ++i)
        cl[i] = 4;
    return cl;
}

// Result of a Decode run.
struct Outcome {
    // Return code of the last call.
    int rc = 0;
    // All output bytes in call order.
    Bytes out;
    // Return code of every call, in order, so tests can check which code each call gave.
    std::vector<int> codes;
    // Bytes consumed by the last call.
    uint32_t lastRead = 0;
};

// Drives one stream with the given piece sizes (0 = everything); the first call always
// gets at least the header. Stops at 1, a negative code, or 3 with no input left.
Outcome Decode(DeflateDecompressor& d, const Bytes& stream, size_t inPiece = 0,
               size_t outPiece = 1 << 20) {
    // offered is how far into the stream the decoder may see. When pieces are given, the first
    // call sees at least 8 bytes, or the whole stream if it is shorter.
    Outcome run;
    size_t pos = 0;
    size_t offered =
        inPiece ? std::min(stream.size(), std::max<size_t>(8, inPiece)) : stream.size();
    // CS_OPT_FIRST goes only with the first call; later calls continue the same stream.
    uint32_t option = CS_OPT_FIRST;
    Bytes out(outPiece);
    // The call cap ends a loop that never finishes; it stays above one call per output byte for
    // these data sizes.
    for (int calls = 0; calls < 10'000'000; ++calls) {
        uint32_t read = 0, written = 0;
        run.rc = d.Decompress(stream.data() + pos, static_cast<int32_t>(offered - pos), out.data(),
                              static_cast<int32_t>(outPiece), option, &read, &written);
        option = 0;
        run.codes.push_back(run.rc);
        // The decoder must never claim more input than it was offered, nor more output than the
        // buffer holds.
        EXPECT_LE(read, offered - pos);
        EXPECT_LE(written, outPiece);
        run.out.insert(run.out.end(), out.begin(), out.begin() + written);
        // Input the decoder did not take is offered again at the start of the next call.
        pos += read;
        run.lastRead = read;
        // More input is offered only when the decoder asks for it and some is left. CS_OUTPUT_FULL
        // repeats the call with the same input and an emptied buffer. Any other code ends the run,
        // including CS_NEED_INPUT once the whole stream was offered.
        if (run.rc == CS_NEED_INPUT && offered < stream.size())
            offered = inPiece ? std::min(stream.size(), offered + inPiece) : stream.size();
        else if (run.rc != CS_OUTPUT_FULL)
            break;
    }
    return run;
}

// Runs the stream through a new decompressor, so no state from earlier runs can carry over.
Outcome Decode(const Bytes& stream, size_t inPiece = 0, size_t outPiece = 1 << 20) {
    auto d = std::make_unique<DeflateDecompressor>();
    return Decode(*d, stream, inPiece, outPiece);
}

// zlib's raw stream (windowBits -14) moved behind our header and filler bits.
Bytes ZlibStream(const Bytes& data, int level, int strategy, unsigned fillerCount = 0,
                 unsigned filler = 0, int memLevel = 8) {
    // Zeroed so zlib uses its default allocator. windowBits -14 asks for raw Deflate with no zlib
    // header or trailer and a 16384-byte window.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -14, memLevel, strategy), Z_OK);
    // deflateBound plus slack lets a single Z_FINISH call finish the stream, which the next EXPECT
    // checks.
    Bytes raw(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(raw.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Trims the buffer to the bytes zlib actually produced.
    raw.resize(raw.size() - z.avail_out);
    deflateEnd(&z);
    return MakeStream(
        static_cast<uint32_t>(data.size()),
        [&](BitWriter& w) {
            // Each zlib byte goes through Put, so it lands after the 2 + fillerCount filler bits
            // and may straddle byte boundaries. For example, with one filler bit the raw stream
            // starts at bit 3.
            for (uint8_t byte : raw)
                w.Put(byte, 8);
        },
        fillerCount, filler);
}

// Deterministic for a given seed. Common words give short Huffman codes, while an arbitrary byte
// after about one word in 50 adds rare symbols with long codes.
Bytes TextData(size_t size, uint32_t seed) {
    static const char* words[] = {"the ",   "archive ", "of ", "chunk ", "stream ",  "and ",
                                  "block ", "window ",  "to ", "data ",  "decoder ", "\n",
                                  "with ",  "length ",  "at ", "zlib ",  "bits ",    "table "};
    std::mt19937 rng(seed);
    Bytes data;
    while (data.size() < size) {
        const char* word = words[rng() % std::size(words)];
        data.insert(data.end(), word, word + std::strlen(word));
        if (rng() % 50 == 0)
            data.push_back(static_cast<uint8_t>(rng())); // a rare byte: long codes
    }
    // The last word may overshoot size, so the data is cut back to exactly size bytes.
    data.resize(size);
    return data;
}

Bytes AsBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// --- Valid streams ---------------------------------------------------------------------

TEST(DeflateDecompressorTest, DeclaredLengthZeroStreamEnds) {
    // A final fixed block holding only end-of-block, with 0 bytes declared.
    Bytes stream = MakeStream(0, [](BitWriter& w) {
        w.Put(1, 1); // final
        w.Put(1, 2); // fixed
        FixedSymbol(w, 256);
    });
    auto d = std::make_unique<DeflateDecompressor>();
    uint8_t out[4];
    // Preset to 99 so the check proves the call stores both counts.
    uint32_t read = 99, written = 99;
    EXPECT_EQ(d->Decompress(stream.data(), static_cast<int32_t>(stream.size()), out, sizeof out,
                            CS_OPT_FIRST, &read, &written),
              CS_END);
    EXPECT_EQ(read, stream.size()); // padding and the 0x00 byte absorbed
    EXPECT_EQ(written, 0u);
    // Once ended, further calls end again without touching anything.
    EXPECT_EQ(d->Decompress(stream.data(), 3, out, sizeof out, 0, &read, &written), CS_END);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(written, 0u);
}

// The first call gets just 8 bytes and no output room. It must take all 8 and ask for more.
TEST(DeflateDecompressorTest, HeaderOnlyFirstCallAsksForInput) {
    Bytes stream = MakeStream(3, [](BitWriter& w) {
        w.Put(1, 1);
        w.Put(1, 2);
        FixedLiterals(w, "abc");
        FixedSymbol(w, 256);
    });
    auto d = std::make_unique<DeflateDecompressor>();
    uint8_t out[16];
    uint32_t read = 0, written = 0;
    EXPECT_EQ(d->Decompress(stream.data(), 8, out, 0, CS_OPT_FIRST, &read, &written),
              CS_NEED_INPUT);
    EXPECT_EQ(read, 8u);
    // The second call supplies the rest of the stream and must produce all three literals and end.
    EXPECT_EQ(d->Decompress(stream.data() + 8, static_cast<int32_t>(stream.size() - 8), out,
                            sizeof out, 0, &read, &written),
              CS_END);
    EXPECT_EQ(Bytes(out, out + written), AsBytes("abc"));
}

TEST(DeflateDecompressorTest, FixedBlockWithMatchesAcrossBlocks) {
    // Block 1 (fixed, not final): "abcabcabca" via a match of distance 3 (overlapping).
    // Block 2 (fixed, final): a match reaching back into block 1, then 258 copies of 'x'.
    std::string expect = "abcabcabca" + std::string("bcab") + "x" + std::string(258, 'x');
    // Expected length is 10 + 4 + 1 + 258 = 273.
    Bytes stream = MakeStream(static_cast<uint32_t>(expect.size()), [](BitWriter& w) {
        w.Put(0, 1);
        w.Put(1, 2);
        FixedLiterals(w, "abc");
        // After "abc", a length-7 match at distance 3 copies bytes it is still writing, giving
        // "abcabca".
        FixedMatch(w, 7, 3);
        FixedSymbol(w, 256);
        w.Put(1, 1);
        w.Put(1, 2);
        // With 10 bytes out, distance 9 starts at "b" and copies "bcab" from the previous block.
        FixedMatch(w, 4, 9);
        FixedLiterals(w, "x");
        // Distance 1 repeats the single "x" just written 258 more times.
        FixedMatch(w, 258, 1);
        FixedSymbol(w, 256);
    });
    Outcome run = Decode(stream);
    EXPECT_EQ(run.rc, CS_END);
    EXPECT_EQ(run.out, AsBytes(expect));
}

TEST(DeflateDecompressorTest, FillerCountsAndBitsAreSkipped) {
    // Fifteen streams: 1 + 2 + 4 + 8 filler values for counts 0..3.
    Bytes data = TextData(3000, 7);
    Bytes reference;
    for (unsigned count = 0; count < 4; ++count)
        for (unsigned filler = 0; filler < (1u << count); ++filler) {
            Outcome run = Decode(ZlibStream(data, 6, Z_DEFAULT_STRATEGY, count, filler));
            EXPECT_EQ(run.rc, CS_END) << count << " filler bits " << filler;
            EXPECT_EQ(run.out, data) << count << " filler bits " << filler;
        }
}

// Codes of 1 to 15 bits in both alphabets: the long ones go through subtables.
TEST(DeflateDecompressorTest, DynamicBlockWithFifteenBitCodes) {
    // 'a' gets 1 bit, 'b' 2 bits, ... 'n' 14 bits; end of block and length 3 get 15 bits.
    std::vector<uint8_t> litLen(258, 0);
    // Lengths 1..14 plus two 15-bit codes sum to (1 - 2^-14) + 2·2^-15 = 1, a complete code. The
    // distance lengths below do the same.
    for (unsigned i = 0; i < 14; ++i)
        litLen['a' + i] = static_cast<uint8_t>(i + 1);
    litLen[256] = 15;
    litLen[257] = 15;
    // Distance codes 0..13 get 1..14 bits, codes 14 and 15 get 15 bits.
    std::vector<uint8_t> dist(16, 0);
    for (unsigned i = 0; i < 14; ++i)
        dist[i] = static_cast<uint8_t>(i + 1);
    dist[14] = dist[15] = 15;
    // The first 16 distance bases and extra-bit counts. They must agree with DistanceCode's tables
    // for the expected text to match.
    static const unsigned kDistBase[16] = {1,  2,  3,  4,  5,  7,  9,   13,
                                           17, 25, 33, 49, 65, 97, 129, 193};
    static const unsigned kDistExtra[16] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
    auto litCodes = CanonicalCodes(litLen);
    auto distCodes = CanonicalCodes(dist);

    // Literals with the geometric frequencies the lengths suit, and matches of length 3 with
    // every distance code (extra bits 0, so the distance is the code's base).
    std::mt19937 rng(5);
    std::string expect;
    std::vector<int> tokens; // literal byte, or -1 - distance code
    for (int i = 0; i < 3000; ++i) {
        // About one token in four is a match, and only once 200 bytes exist. That keeps the
        // largest base used, 193, inside the output.
        if (expect.size() >= 200 && rng() % 4 == 0) {
            unsigned code = rng() % 16;
            tokens.push_back(-1 - static_cast<int>(code));
            // Copying one byte at a time makes the short distances 1 and 2 overlap the bytes just
            // added, as the decoder must.
            for (int k = 0; k < 3; ++k)
                expect.push_back(expect[expect.size() - kDistBase[code]]);
        } else {
            // ORing in bit 13 caps the trailing-zero count at 13, so letters run 'a'..'n'. Letter
            // k then appears with probability 2^-(k+1), which matches its k+1-bit code.
            char c = static_cast<char>('a' + std::countr_zero(rng() | 0x2000u));
            tokens.push_back(static_cast<unsigned char>(c));
            expect.push_back(c);
        }
    }
    Bytes stream = MakeStream(static_cast<uint32_t>(expect.size()), [&](BitWriter& w) {
        DynamicHeader(w, true, litLen, dist, PlainCodeLengthCode());
        for (int token : tokens) {
            if (token >= 0) {
                w.PutCode(litCodes[token], litLen[token]);
                continue;
            }
            unsigned code = static_cast<unsigned>(-1 - token);
            // Length 3 is symbol 257, which has no extra bits.
            w.PutCode(litCodes[257], litLen[257]);
            w.PutCode(distCodes[code], dist[code]);
            w.Put(0, kDistExtra[code]);
        }
        w.PutCode(litCodes[256], litLen[256]);
    });
    // Piece 0 feeds the whole stream at once. Pieces 1 and 7 start from the 8 bytes Decode always
    // offers first.
    for (size_t piece : {size_t{0}, size_t{1}, size_t{7}}) {
        Outcome run = Decode(stream, piece);
        EXPECT_EQ(run.rc, CS_END) << "input pieces of " << piece;
        EXPECT_EQ(run.out, AsBytes(expect)) << "input pieces of " << piece;
    }
}

TEST(DeflateDecompressorTest, DistanceOfExactly16384) {
    // 16384 random letters, then 358 bytes each copied from exactly 16384 back.
    std::mt19937 rng(11);
    std::string expect;
    for (int i = 0; i < 16384; ++i)
        expect.push_back(static_cast<char>('a' + rng() % 26));
    for (int i = 0; i < 258 + 100; ++i)
        expect.push_back(expect[expect.size() - 16384]);
    Bytes stream = MakeStream(static_cast<uint32_t>(expect.size()), [&](BitWriter& w) {
        w.Put(1, 1);
        w.Put(1, 2);
        FixedLiterals(w, expect.substr(0, 16384));
        // Distance 16384 is code 27 with all 12 extra bits set, the largest distance the test
        // writes.
        FixedMatch(w, 258, 16384);
        FixedMatch(w, 100, 16384);
        FixedSymbol(w, 256);
    });
    // The 1-byte buffer forces each of the 358 copied bytes to resume the match in a new call.
    for (size_t outPiece : {size_t{1} << 20, size_t{1000}, size_t{1}}) {
        Outcome run = Decode(stream, 0, outPiece);
        EXPECT_EQ(run.rc, CS_END) << "output pieces of " << outPiece;
        EXPECT_EQ(run.out, AsBytes(expect)) << "output pieces of " << outPiece;
    }
}

// Overlapping matches of every short period (1-7 bytes are copied as a repeated pattern,
// 8-15 in 8-byte words, 16 and more in 16-byte blocks, each writing past the match's end)
// and of lengths around those block sizes: first in the middle of a long output, then as
// the last bytes of an output buffer of exactly the declared size (and of a buffer one
// match length short, so that the copy stops at its end and resumes in the next call).
TEST(DeflateDecompressorTest, OverlappingMatchesUpToTheEndOfTheOutput) {
    std::mt19937 rng(5);
    for (unsigned distance = 1; distance <= 17; ++distance) {
        for (unsigned length : {3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 40u, 258u}) {
            // distance random literals, matches filling ~1000 bytes, then a final match.
            std::string prefix;
            for (unsigned i = 0; i < distance; ++i)
                prefix.push_back(static_cast<char>(rng()));
            // Enough matches to pass about 1000 bytes. For example, length 16 gives 63 matches, so
            // distance 5 yields 5 + 1008 = 1013 bytes.
            const unsigned matches = 1000 / length + 1;
            std::string expect = prefix;
            for (unsigned m = 0; m < matches; ++m)
                for (unsigned i = 0; i < length; ++i)
                    expect.push_back(expect[expect.size() - distance]);
            Bytes stream = MakeStream(static_cast<uint32_t>(expect.size()), [&](BitWriter& w) {
                w.Put(1, 1);
                w.Put(1, 2);
                FixedLiterals(w, prefix);
                for (unsigned m = 0; m < matches; ++m)
                    FixedMatch(w, length, distance);
                FixedSymbol(w, 256);
            });
            // The second buffer size leaves exactly the bytes of the last match for a second call.
            // In the example above that is 997 bytes and then 16.
            for (size_t outPiece : {expect.size(), expect.size() - length}) {
                Outcome run = Decode(stream, 0, outPiece);
                EXPECT_EQ(run.rc, CS_END) << distance << " " << length << " " << outPiece;
                EXPECT_EQ(run.out, AsBytes(expect)) << distance << " " << length << " " << outPiece;
            }
        }
    }
}

// --- Incremental calls -------------------------------------------------------------------

// Output buffers of about the size of a match, and up to past the room the decoder needs to
// decode a whole round of codes without checking what is left: the last matches of each
// buffer are copied exactly up to its end, or cut there and resumed in the next call. The
// buffers are exactly their size, so a write past them is caught.
TEST(DeflateDecompressorTest, OutputPiecesAroundTheSizeOfAMatch) {
    // Every 3000 bytes, 600 bytes copied from 2000 back give zlib long repeats to encode as
    // matches.
    Bytes data = TextData(30000, 8);
    for (size_t i = 3000; i + 600 < data.size(); i += 3000) // long matches, some of 258 bytes
        std::copy(data.begin() + i - 2000, data.begin() + i - 1400, data.begin() + i);
    Bytes stream = ZlibStream(data, 6, Z_DEFAULT_STRATEGY);
    // 113 buffer sizes from 4 to 340 in steps of 3.
    for (size_t outPiece = 4; outPiece <= 340; outPiece += 3) {
        Outcome run = Decode(stream, 0, outPiece);
        EXPECT_EQ(run.rc, CS_END) << outPiece;
        EXPECT_EQ(run.out, data) << outPiece;
    }
}

// Parameter is the zlib compression level.
class DeflateZlibStreamTest : public ::testing::TestWithParam<int> {};

TEST_P(DeflateZlibStreamTest, OneByteOfInputPerCall) {
    Bytes data = TextData(20000, 3);
    // memLevel 1 shrinks zlib's internal buffers, so blocks are shorter and the stream holds many
    // block headers to resume across. Two filler bits of value 1 shift the whole stream off byte
    // alignment.
    Outcome run = Decode(ZlibStream(data, GetParam(), Z_DEFAULT_STRATEGY, 2, 1, 1), 1);
    EXPECT_EQ(run.rc, CS_END);
    EXPECT_EQ(run.out, data);
    ASSERT_GE(run.codes.size(), 2u);
    // With a 1 MiB output buffer, every call before the last must stop for want of input and never
    // for want of output space.
    for (size_t i = 0; i + 1 < run.codes.size(); ++i)
        ASSERT_EQ(run.codes[i], CS_NEED_INPUT) << "call " << i;
}

TEST_P(DeflateZlibStreamTest, OneByteOfOutputPerCall) {
    Bytes data = TextData(20000, 4);
    Outcome run = Decode(ZlibStream(data, GetParam(), Z_DEFAULT_STRATEGY, 3, 6), 0, 1);
    EXPECT_EQ(run.rc, CS_END);
    EXPECT_EQ(run.out, data);
    // Exactly one call per output byte means the call that writes the last byte must already
    // report CS_END.
    ASSERT_EQ(run.codes.size(), data.size());
    for (size_t i = 0; i + 1 < run.codes.size(); ++i)
        ASSERT_EQ(run.codes[i], CS_OUTPUT_FULL) << "call " << i;
}

TEST_P(DeflateZlibStreamTest, RandomPiecesOfInputAndOutput) {
    Bytes data = TextData(70000, 9);
    Bytes stream = ZlibStream(data, GetParam(), Z_DEFAULT_STRATEGY, 1, 1);
    std::mt19937 rng(GetParam());
    // One decompressor serves all six rounds, so CS_OPT_FIRST must reset it fully each time.
    auto d = std::make_unique<DeflateDecompressor>();
    for (int round = 0; round < 6; ++round) {
        // Random piece sizes of 1..2000 input bytes and 1..20000 output bytes.
        size_t inPiece = 1 + rng() % 2000;
        size_t outPiece = 1 + rng() % 20000;
        Outcome run = Decode(*d, stream, inPiece, outPiece);
        EXPECT_EQ(run.rc, CS_END) << inPiece << "/" << outPiece;
        EXPECT_EQ(run.out, data) << inPiece << "/" << outPiece;
    }
}

// Levels 1, 2, 6 and 9.
INSTANTIATE_TEST_SUITE_P(Levels, DeflateZlibStreamTest, ::testing::Values(1, 2, 6, 9));

TEST(DeflateDecompressorTest, EverySplitOfTheInput) {
    Bytes data = TextData(1500, 12);
    Bytes stream = ZlibStream(data, 9, Z_DEFAULT_STRATEGY, 3, 2);
    // Reused across splits; each iteration restarts it with CS_OPT_FIRST.
    auto d = std::make_unique<DeflateDecompressor>();
    // Every cut from 8 bytes to one short of the whole stream.
    for (size_t split = 8; split < stream.size(); ++split) {
        uint8_t out[2000];
        uint32_t read = 0, w1 = 0, w2 = 0;
        int rc = d->Decompress(stream.data(), static_cast<int32_t>(split), out, sizeof out,
                               CS_OPT_FIRST, &read, &w1);
        if (rc == CS_END) {
            // Only the padding and the 0x00 byte may be missing.
            EXPECT_GE(split, stream.size() - 2);
            EXPECT_EQ(Bytes(out, out + w1), data);
            continue;
        }
        // Before the last bytes, the first call must consume its whole piece rather than leave
        // bits behind.
        ASSERT_EQ(rc, CS_NEED_INPUT) << "split " << split;
        ASSERT_EQ(read, split);
        // Output continues at out + w1, so the two calls must join without gap or overlap.
        rc = d->Decompress(stream.data() + split, static_cast<int32_t>(stream.size() - split),
                           out + w1, static_cast<int32_t>(sizeof out - w1), 0, &read, &w2);
        ASSERT_EQ(rc, CS_END) << "split " << split;
        EXPECT_EQ(Bytes(out, out + w1 + w2), data) << "split " << split;
    }
}

// A long stream through a small output buffer: back-references keep reaching into the
// window of earlier calls, up to 16122 bytes back.
TEST(DeflateDecompressorTest, ReferencesIntoTheWindowOfEarlierCalls) {
    // Every 20000 bytes, 1000 bytes copied from 16000 back force matches reaching nearly the whole
    // window.
    Bytes data = TextData(200000, 21);
    for (size_t i = 20000; i < data.size(); i += 20000) // long repeats far back
        std::copy(data.begin() + i - 16000, data.begin() + i - 15000, data.begin() + i);
    Bytes stream = ZlibStream(data, 9, Z_DEFAULT_STRATEGY);
    // 16383 and 16385 sit one byte either side of the 16384-byte window.
    for (size_t outPiece : {size_t{300}, size_t{4096}, size_t{16383}, size_t{16385}}) {
        Outcome run = Decode(stream, 0, outPiece);
        EXPECT_EQ(run.rc, CS_END) << outPiece;
        EXPECT_EQ(run.out, data) << outPiece;
    }
}

TEST(DeflateDecompressorTest, StrategiesOfZlib) {
    Bytes data = TextData(40000, 5);
    // Z_HUFFMAN_ONLY emits no matches, Z_RLE only distance-1 matches, and Z_FIXED only fixed-code
    // blocks.
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        Outcome run = Decode(ZlibStream(data, 5, strategy));
        EXPECT_EQ(run.rc, CS_END) << "strategy " << strategy;
        EXPECT_EQ(run.out, data) << "strategy " << strategy;
    }
}

// --- Call errors -------------------------------------------------------------------------

TEST(DeflateDecompressorTest, FirstCallChecks) {
    // Put(3, 3) is BFINAL = 1 plus block type 1 (fixed). The block holds only end-of-block and 0
    // bytes are declared.
    Bytes good = MakeStream(0, [](BitWriter& w) {
        w.Put(3, 3);
        FixedSymbol(w, 256);
    });
    struct Case {
        const char* name;
        std::function<void(Bytes&)> edit;
        // Negative lengths other than -1 are passed through as given.
        int32_t length; // -1: whole stream
        int expect;
    };
    const Case cases[] = {
        {"five bytes", [](Bytes&) {}, 5, CS_E_INPUT_SHORT},
        {"negative length", [](Bytes&) {}, -4, CS_E_INPUT_SHORT},
        {"bad magic 1", [](Bytes& s) { s[5] = 0x1E; }, -1, CS_E_NOT_STREAM},
        {"bad magic 2", [](Bytes& s) { s[6] = 0x9C; }, -1, CS_E_NOT_STREAM},
        {"LZW algorithm byte", [](Bytes& s) { s[4] = 0x11; }, -1, CS_E_ALGORITHM},
        {"negative declared length", [](Bytes& s) { s[3] = 0x80; }, -1, CS_E_BAD_LENGTH},
    };
    // Each case edits a copy of the good stream.
    for (const Case& c : cases) {
        Bytes stream = good;
        c.edit(stream);
        auto d = std::make_unique<DeflateDecompressor>();
        uint8_t out[8];
        uint32_t read = 0, written = 0;
        // The -1 sentinel stands for the whole stream's size.
        int32_t length = c.length == -1 ? static_cast<int32_t>(stream.size()) : c.length;
        EXPECT_EQ(
            d->Decompress(stream.data(), length, out, sizeof out, CS_OPT_FIRST, &read, &written),
            c.expect)
            << c.name;
        // Failed for good: the same code again until a new stream starts.
        EXPECT_EQ(d->Decompress(stream.data() + 8, 1, out, sizeof out, 0, &read, &written),
                  c.expect)
            << c.name;
        // A new CS_OPT_FIRST call on the good stream must clear the stored error.
        EXPECT_EQ(d->Decompress(good.data(), static_cast<int32_t>(good.size()), out, sizeof out,
                                CS_OPT_FIRST, &read, &written),
                  CS_END)
            << c.name;
    }
}

TEST(DeflateDecompressorTest, CallWithNeitherInputNorOutputSpace) {
    // Put(3, 3) opens a final fixed block.
    Bytes stream = MakeStream(3, [](BitWriter& w) {
        w.Put(3, 3);
        FixedLiterals(w, "abc");
        FixedSymbol(w, 256);
    });
    auto d = std::make_unique<DeflateDecompressor>();
    uint8_t out[8];
    uint32_t read = 0, written = 0;
    // 9 bytes reach just past the 8 the earlier tests treat as the header, and the decoder asks
    // for more.
    ASSERT_EQ(d->Decompress(stream.data(), 9, out, sizeof out, CS_OPT_FIRST, &read, &written),
              CS_NEED_INPUT);
    // A call offering no input and no output room fails.
    EXPECT_EQ(d->Decompress(stream.data() + 9, 0, out, 0, 0, &read, &written), CS_E_NO_SPACE);
    // The error persists: a later call with input and room returns the same code.
    EXPECT_EQ(d->Decompress(stream.data() + 9, 5, out, sizeof out, 0, &read, &written),
              CS_E_NO_SPACE);
}

TEST(DeflateDecompressorTest, CallBeforeAnyStream) {
    auto d = std::make_unique<DeflateDecompressor>();
    uint8_t in[4] = {}, out[4];
    uint32_t read = 0, written = 0;
    // Without CS_OPT_FIRST on any earlier call, the decoder rejects the call.
    EXPECT_EQ(d->Decompress(in, 4, out, 4, 0, &read, &written), CS_E_NOT_STREAM);
}

// --- Corrupt streams -------------------------------------------------------------------

struct CorruptCase {
    // Names the case and, through INSTANTIATE_TEST_SUITE_P, the test.
    const char* name;
    // Output length written into the stream's header.
    uint32_t declared;
    // Deflate bits after the filler count; MakeStream adds no filler here.
    std::function<void(BitWriter&)> body;
    // Code the case must fail with.
    int expect;
    size_t goodPrefix; // bytes of output that must have been produced correctly first
};

// Literal/length lengths: literals 0..253, end of block and length code 257 at 8 bits
// (a complete code of 256 codes).
std::vector<uint8_t> EightBitLitLen() {
    // 256 codes of 8 bits (symbols 0..253, 256 and 257) fill the code space exactly, so a single
    // changed length makes it over-subscribed or incomplete.
    std::vector<uint8_t> lengths(258, 8);
    lengths[254] = lengths[255] = 0;
    return lengths;
}

// A final dynamic block header sent with the plain code-length code. The caller appends the
// block's codes after it.
void DynamicBody(BitWriter& w, const std::vector<uint8_t>& litLen,
                 const std::vector<uint8_t>& dist) {
    DynamicHeader(w, true, litLen, dist, PlainCodeLengthCode());
}

const std::vector<CorruptCase>& CorruptCases() {
    // Each header-field case writes BFINAL, type, HLIT, HDIST and HCLEN in that order, as
    // DynamicHeader does.
    static const std::vector<CorruptCase> cases = {
        {"stored block", 0,
         [](BitWriter& w) { w.Put(1, 1), w.Put(0, 2), w.Put(0, 5), w.Put(0, 32); }, CS_E_BLOCK_TYPE,
         0},
        {"block type 3", 0, [](BitWriter& w) { w.Put(1, 1), w.Put(3, 2); }, CS_E_BLOCK_TYPE, 0},
        {"stored block after a good block", 5,
         [](BitWriter& w) {
             // The first, non-final fixed block yields "ab". The second block then declares type
             // 0.
             w.Put(0, 1), w.Put(1, 2);
             FixedLiterals(w, "ab");
             FixedSymbol(w, 256);
             w.Put(1, 1), w.Put(0, 2);
         },
         CS_E_BLOCK_TYPE, 2},
        {"287 literal/length codes", 0,
         [](BitWriter& w) { w.Put(1, 1), w.Put(2, 2), w.Put(30, 5), w.Put(0, 5), w.Put(0, 4); },
         CS_E_TOO_MANY_CODES, 0},
        {"31 distance codes", 0,
         [](BitWriter& w) { w.Put(1, 1), w.Put(2, 2), w.Put(0, 5), w.Put(30, 5), w.Put(0, 4); },
         CS_E_TOO_MANY_CODES, 0},
        {"over-subscribed code-length code", 0,
         [](BitWriter& w) {
             // HCLEN 0 sends four lengths in order 16, 17, 18, 0. Three 1-bit codes need 1.5 times
             // the code space.
             w.Put(1, 1), w.Put(2, 2), w.Put(0, 5), w.Put(0, 5), w.Put(0, 4);
             w.Put(1, 3), w.Put(1, 3), w.Put(1, 3), w.Put(0, 3); // 16, 17, 18 at 1 bit
         },
         CS_E_CODE_LENGTHS, 0},
        {"incomplete code-length code", 0,
         [](BitWriter& w) {
             // HCLEN 1 sends five lengths, the fifth for symbol 8. A single 1-bit code leaves half
             // the code space unused.
             w.Put(1, 1), w.Put(2, 2), w.Put(0, 5), w.Put(0, 5), w.Put(1, 4);
             w.Put(0, 3), w.Put(0, 3), w.Put(0, 3), w.Put(0, 3), w.Put(1, 3); // only 8
         },
         CS_E_CODE_LENGTHS, 0},
        {"over-subscribed literal/length code", 0,
         [](BitWriter& w) {
             auto litLen = EightBitLitLen();
             // A 257th 8-bit code.
             litLen[254] = 8;
             DynamicBody(w, litLen, {0});
         },
         CS_E_CODE_LENGTHS, 0},
        {"incomplete literal/length code", 0,
         [](BitWriter& w) {
             auto litLen = EightBitLitLen();
             // Only 255 codes remain, so the code space is not filled.
             litLen[7] = 0;
             DynamicBody(w, litLen, {0});
         },
         CS_E_CODE_LENGTHS, 0},
        {"no end-of-block code", 0,
         [](BitWriter& w) {
             auto litLen = EightBitLitLen();
             // Still 256 codes and complete, but end-of-block has none.
             litLen[256] = 0;
             litLen[254] = 8;
             DynamicBody(w, litLen, {0});
         },
         CS_E_CODE_LENGTHS, 0},
        {"over-subscribed distance code", 0,
         [](BitWriter& w) {
             // Three 1-bit codes.
             DynamicBody(w, EightBitLitLen(), {1, 1, 1});
         },
         CS_E_CODE_LENGTHS, 0},
        {"incomplete distance code", 0,
         [](BitWriter& w) {
             // Three 2-bit codes fill only 3/4 of the space.
             DynamicBody(w, EightBitLitLen(), {2, 2, 2});
         },
         CS_E_CODE_LENGTHS, 0},
        {"repeat of the previous length first", 0,
         [](BitWriter& w) {
             w.Put(1, 1), w.Put(2, 2), w.Put(0, 5), w.Put(0, 5), w.Put(0, 4);
             // Canonically symbol 0 gets code 0 and symbol 16 gets code 1, so the first symbol
             // sent is repeat-previous with nothing to repeat.
             w.Put(1, 3), w.Put(0, 3), w.Put(0, 3), w.Put(1, 3); // 16 and 0 at 1 bit
             w.PutCode(1, 1);                                    // 16 first
             w.Put(0, 2);
         },
         CS_E_BAD_CODE, 0},
        {"zero repeats past the last length", 0,
         [](BitWriter& w) {
             w.Put(1, 1), w.Put(2, 2), w.Put(0, 5), w.Put(0, 5), w.Put(0, 4);
             // Symbol 0 gets code 0 and symbol 18 code 1. Each 18 with extra value 127 means 11 +
             // 127 = 138 zeros.
             w.Put(0, 3), w.Put(0, 3), w.Put(1, 3), w.Put(1, 3); // 18 and 0 at 1 bit
             w.PutCode(1, 1), w.Put(127, 7);                     // 138 zeros
             // The total reaches 276 lengths, more than the 257 + 1 the header announced.
             w.PutCode(1, 1), w.Put(127, 7);                     // 276 > 258 lengths
         },
         CS_E_BAD_CODE, 0},
        {"literal/length symbol 286", 0,
         [](BitWriter& w) { w.Put(1, 1), w.Put(1, 2), FixedSymbol(w, 286); }, CS_E_BAD_CODE, 0},
        {"literal/length symbol 287 after literals", 3,
         [](BitWriter& w) {
             w.Put(1, 1), w.Put(1, 2);
             FixedLiterals(w, "xyz");
             // Three literals fit the declared 3, then 287 shows up.
             FixedSymbol(w, 287);
         },
         CS_E_BAD_CODE, 3},
        {"distance code 30", 10,
         [](BitWriter& w) {
             w.Put(1, 1), w.Put(1, 2);
             FixedLiterals(w, "ab");
             // After "ab", symbol 257 (length 3) is followed by the unused fixed distance code 30.
             FixedSymbol(w, 257);
             w.PutCode(30, 5);
         },
         CS_E_BAD_CODE, 2},
        {"unused slot of a one-code distance code", 10,
         [](BitWriter& w) {
             // One 1-bit distance code is accepted at header time; the case fails only at its
             // unused bit pattern.
             DynamicBody(w, EightBitLitLen(), {1});
             auto codes = CanonicalCodes(EightBitLitLen());
             w.PutCode(codes['q'], 8);
             w.PutCode(codes[257], 8);
             w.PutCode(1, 1); // only "0" is a code
         },
         CS_E_BAD_CODE, 1},
        {"distance in a block without distance codes", 10,
         [](BitWriter& w) {
             // A block with no distance codes passes the header. The failure comes at the first
             // match, after one literal.
             DynamicBody(w, EightBitLitLen(), {0});
             auto codes = CanonicalCodes(EightBitLitLen());
             w.PutCode(codes['q'], 8);
             w.PutCode(codes[257], 8);
             w.Put(0, 8);
         },
         CS_E_BAD_CODE, 1},
        {"match before any output", 10,
         [](BitWriter& w) { w.Put(1, 1), w.Put(1, 2), FixedMatch(w, 3, 1); }, CS_E_BAD_CODE, 0},
        {"distance beyond the output", 10,
         [](BitWriter& w) {
             w.Put(1, 1), w.Put(1, 2);
             FixedLiterals(w, "abcd");
             // Four bytes exist, so distance 5 reaches one byte before the start.
             FixedMatch(w, 3, 5);
         },
         CS_E_BAD_CODE, 4},
        {"distance beyond the output amid a long block", 943,
         [](BitWriter& w) {
             w.Put(1, 1), w.Put(1, 2);
             FixedLiterals(w, std::string(40, 'k'));
             // Distance 41 is one past the 40 bytes written, and 900 further literals would
             // follow.
             FixedMatch(w, 3, 41);
             FixedLiterals(w, std::string(900, 'm'));
             FixedSymbol(w, 256);
         },
         CS_E_BAD_CODE, 40},
        {"distance code 28 (beyond the window)", 30000,
         [](BitWriter& w) {
             w.Put(1, 1), w.Put(1, 2);
             for (int i = 0; i < 20000; ++i)
                 FixedSymbol(w, 'a' + i % 7);
             FixedMatch(w, 3, 16385);
         },
         CS_E_BAD_CODE, 20000},
        {"literal past the declared length", 2,
         [](BitWriter& w) {
             w.Put(1, 1), w.Put(1, 2);
             // "abc" is one byte more than the 2 declared.
             FixedLiterals(w, "abc");
             FixedSymbol(w, 256);
         },
         CS_E_BAD_CODE, 2},
        {"match past the declared length", 5,
         [](BitWriter& w) {
             w.Put(1, 1), w.Put(1, 2);
             FixedLiterals(w, "ab");
             // "ab" plus a length-4 match makes 6 > 5.
             FixedMatch(w, 4, 1);
             FixedSymbol(w, 256);
         },
         CS_E_BAD_CODE, 2},
        {"long match past the declared length", 3000,
         [](BitWriter& w) {
             w.Put(1, 1), w.Put(1, 2);
             FixedLiterals(w, "ab");
             for (int i = 0; i < 12; ++i)
                 FixedMatch(w, 258, 2);
             FixedSymbol(w, 256);
         },
         CS_E_BAD_CODE, 2 + 11 * 258},
        {"literals past the declared length amid a long block", 3000,
         [](BitWriter& w) {
             w.Put(1, 1), w.Put(1, 2);
             // 5000 literals against 3000 declared.
             for (int i = 0; i < 5000; ++i)
                 FixedSymbol(w, 'a' + i % 13);
             FixedSymbol(w, 256);
         },
         CS_E_BAD_CODE, 3000},
        {"final block short of the declared length", 5,
         [](BitWriter& w) {
             w.Put(1, 1), w.Put(1, 2);
             FixedLiterals(w, "abcd");
             // The final block ends after 4 of the 5 declared bytes.
             FixedSymbol(w, 256);
         },
         CS_E_BAD_CODE, 4},
    };
    return cases;
}

// Parameter is an index into CorruptCases().
class DeflateCorruptTest : public ::testing::TestWithParam<size_t> {};

// Every case fails with its code, whether fed whole or a byte at a time, writes nothing
// beyond the declared length (the output buffer is larger and filled with a sentinel), and
// stays failed.
TEST_P(DeflateCorruptTest, FailsWithItsCode) {
    // The same case runs twice: fed whole, then 8 bytes first and one byte per later call.
    const CorruptCase& c = CorruptCases()[GetParam()];
    Bytes stream = MakeStream(c.declared, c.body);
    for (size_t inPiece : {size_t{0}, size_t{1}}) {
        auto d = std::make_unique<DeflateDecompressor>();
        // The output buffer extends 4096 bytes past the declared length and is filled with 0xEE.
        // Any write beyond the declared length then shows as a changed byte.
        Bytes out(c.declared + 4096, 0xEE);
        size_t pos = 0, produced = 0;
        size_t offered = inPiece ? 8 : stream.size();
        uint32_t option = CS_OPT_FIRST;
        int rc = 0;
        for (;;) {
            uint32_t read = 0, written = 0;
            rc = d->Decompress(stream.data() + pos, static_cast<int32_t>(offered - pos),
                               out.data() + produced, static_cast<int32_t>(out.size() - produced),
                               option, &read, &written);
            option = 0;
            pos += read;
            produced += written;
            // The run stops at any code other than CS_NEED_INPUT, or once the whole stream was
            // offered. The buffer is large enough that output space is not expected to run out.
            if (rc != CS_NEED_INPUT || offered == stream.size())
                break;
            offered = std::min(stream.size(), offered + inPiece);
        }
        EXPECT_EQ(rc, c.expect) << c.name << ", input pieces of " << inPiece;
        EXPECT_LE(produced, c.declared) << c.name;
        EXPECT_TRUE(
            std::all_of(out.begin() + c.declared, out.end(), [](uint8_t b) { return b == 0xEE; }))
            << c.name << ": wrote past the declared length";
        // Offers the whole stream again without CS_OPT_FIRST; it must return the same code and
        // write nothing.
        uint32_t read = 0, written = 0;
        EXPECT_EQ(d->Decompress(stream.data(), static_cast<int32_t>(stream.size()), out.data(),
                                static_cast<int32_t>(out.size()), 0, &read, &written),
                  c.expect)
            << c.name << ": did not stay failed";
        EXPECT_EQ(written, 0u);
    }
    // The good part before the fault decodes (pins the fault to where the case puts it).
    if (c.goodPrefix > 0) {
        // Decode resumes on CS_OUTPUT_FULL and stops at the error. Its output must be at least
        // goodPrefix bytes, showing the fault came no earlier.
        Outcome run = Decode(stream);
        EXPECT_GE(run.out.size(), c.goodPrefix) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeflateCorruptTest,
                         ::testing::Range(size_t{0}, CorruptCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so every other character becomes '_'.
                             std::string name = CorruptCases()[info.param].name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(DeflateDecompressorTest, ZlibStoredBlocksAreRejected) {
    Bytes data = TextData(1000, 1);
    // Level 0 makes zlib emit stored blocks, which must fail before any output.
    Outcome run = Decode(ZlibStream(data, 0, Z_DEFAULT_STRATEGY));
    EXPECT_EQ(run.rc, CS_E_BLOCK_TYPE);
    EXPECT_TRUE(run.out.empty());
}

TEST(DeflateDecompressorTest, TruncatedStreamKeepsAskingForInput) {
    Bytes data = TextData(5000, 2);
    Bytes stream = ZlibStream(data, 6, Z_DEFAULT_STRATEGY);
    // Dropping the last 10 bytes cuts into the Deflate data itself.
    stream.resize(stream.size() - 10);
    Outcome run = Decode(stream);
    // Once the whole shortened stream has been offered, the decoder keeps asking for input instead
    // of ending or failing.
    EXPECT_EQ(run.rc, CS_NEED_INPUT);
    EXPECT_LT(run.out.size(), data.size());
    // What was produced must be a correct prefix of the data.
    EXPECT_TRUE(std::equal(run.out.begin(), run.out.end(), data.begin()));
}

} // namespace
} // namespace torvak
