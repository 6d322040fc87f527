// DeflateCompressor: the stream is exactly that of the plain reference transcription
// (DeflateReference.h) for every level, and does not depend on how input and output are
// fed; first-call checks and level selection; the decoded token stream respects the
// distance limits and block-type rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "compress/CsCodes.h"
#include "compress/DeflateCompressor.h"
#include "compress/DeflateReference.h"

namespace torvak {
namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------
// Test data

Bytes TextData(size_t size, uint32_t seed) {
    // Builds a vocabulary of 700 pseudo-words and then draws from it at random. This makes
    // word-level repeats frequent, so the compressor finds matches at many distances. The seed
    // fixes the output, so every run and level sees the same bytes.
    std::mt19937 rng(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 700; ++i) {
        std::string w;
        // Word length is 1 to 9. The first letter may be any of the 26, while later letters come
        // from only the first 12 characters of the string, which narrows the alphabet and raises
        // the repeat rate.
        int len = 1 + static_cast<int>(rng() % 9);
        for (int k = 0; k < len; ++k)
            w += "etaoinshrdlucmfwypvbgkqjxz"[rng() % (k == 0 ? 26 : 12)];
        words.push_back(w);
    }
    Bytes out;
    while (out.size() < size) {
        const std::string& w = words[rng() % words.size()];
        out.insert(out.end(), w.begin(), w.end());
        // About one separator in seven is a newline and the rest are spaces.
        out.push_back(rng() % 7 == 0 ? '\n' : ' ');
    }
    // The loop can overshoot by up to one word and separator, so the result is cut to exactly
    // `size` bytes.
    out.resize(size);
    return out;
}

// Keeps the low 8 bits of each 32-bit draw, giving data with practically no matches.
Bytes RandomData(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

// Records, copies of earlier data and noise: matches of all lengths and distances.
Bytes BinaryData(size_t size, uint32_t seed) {
    // Each step picks one of three kinds. Kinds 0 to 3 append an 8-byte record, kinds 4 to 6
    // append a copy of earlier output, and everything else, including kinds 4 to 6 while the
    // output is still 64 bytes or shorter, appends noise.
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        uint32_t kind = rng() % 10;
        if (kind < 4) {
            // The record counter is the current size divided by 16, stored little-endian. For
            // example, at size 48 the record starts with bytes 3, 0, 0, 0, followed by four copies
            // of a value from 0 to 3.
            uint32_t v = static_cast<uint32_t>(out.size() / 16);
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<uint8_t>(v >> (8 * i)));
            out.insert(out.end(), 4, static_cast<uint8_t>(rng() % 4));
        } else if (kind < 7 && out.size() > 64) {
            // `start` is below size minus 32, so the copy begins at least 32 bytes back. With
            // lengths from 3 to 302, the copy can read bytes that this same loop has just
            // appended, repeating them the way an overlapping LZ copy does.
            size_t start = rng() % (out.size() - 32);
            size_t len = 3 + rng() % 300;
            for (size_t i = 0; i < len; ++i)
                out.push_back(out[start + i]);
        } else {
            // Noise runs are 1 to 40 random bytes.
            size_t len = 1 + rng() % 40;
            for (size_t i = 0; i < len; ++i)
                out.push_back(static_cast<uint8_t>(rng()));
        }
    }
    // The last chunk can overshoot, so the output is trimmed to the requested size.
    out.resize(size);
    return out;
}

// A random block of `period` bytes repeated: matches exist at exactly that distance.
Bytes PeriodicData(size_t period, size_t size, uint32_t seed) {
    // Only the first `period` bytes are random, and every later byte repeats the byte exactly
    // `period` positions earlier.
    Bytes block = RandomData(period, seed);
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = block[i % period];
    return out;
}

// Few short literal runs between long copies: makes levels above 2 end blocks early.
Bytes SparseMatchData(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    // The phrase table uses `seed + 1`, so it is not the same byte sequence as the three literal
    // bytes drawn from `rng`.
    Bytes phrases = RandomData(2000, seed + 1);
    Bytes out;
    while (out.size() < size) {
        for (int i = 0; i < 3; ++i)
            out.push_back(static_cast<uint8_t>(rng()));
        // Because start is below 1900, start + 40 stays within the 2000-byte phrase table.
        size_t start = rng() % 1900;
        out.insert(out.end(), phrases.begin() + start, phrases.begin() + start + 40);
    }
    out.resize(size);
    return out;
}

// Random bytes with a few markers that share their first bytes, placed at gaps just inside
// and just beyond the 16122-byte reach and around the 16 KiB window, so that hash chains run
// into positions out of reach at every place of a walk.
Bytes ReachEdgeData(size_t size, uint32_t seed) {
    // Gaps and markers are used cyclically: gap `i` and marker `i` are taken modulo the array
    // sizes, so each marker meets different gaps on later passes.
    static constexpr size_t kGaps[] = {100, 16121, 16122, 16123, 5, 16384, 16383, 7000, 16385};
    static constexpr const char* kMarkers[] = {"markerAA", "markerAB", "markerBA", "marker"};
    Bytes out = RandomData(size, seed);
    size_t pos = 0;
    // The loop has no bound of its own; it stops at the first marker that would not fit entirely
    // inside `size`.
    for (size_t i = 0;; ++i) {
        // The positions accumulate. The first marker lands at 100, the second at 100 + 16121 =
        // 16221, and the third at 16221 + 16122 = 32343.
        pos += kGaps[i % std::size(kGaps)];
        const std::string marker = kMarkers[i % std::size(kMarkers)];
        if (pos + marker.size() > size)
            break;
        std::copy(marker.begin(), marker.end(), out.begin() + static_cast<std::ptrdiff_t>(pos));
    }
    return out;
}

// Length-3 matches only: triples of a small alphabet at large distances.
Bytes ShortMatchData(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        // Each 7-byte unit starts with a byte from 0 to 19 and a byte from 0x80 to 0x87, followed
        // by 5 random bytes.
        out.push_back(static_cast<uint8_t>(rng() % 20));
        out.push_back(static_cast<uint8_t>(0x80 + rng() % 8));
        for (int i = 0; i < 5; ++i)
            out.push_back(static_cast<uint8_t>(rng()));
    }
    out.resize(size);
    return out;
}

struct Dataset {
    std::string name;
    Bytes data;
};

// The function-local static is built once, on first use, and then shared by every test, so the
// large datasets are generated only once per test run.
const std::vector<Dataset>& Datasets() {
    static const std::vector<Dataset> sets = [] {
        std::vector<Dataset> s;
        s.push_back({"empty", {}});
        s.push_back({"one", {'x'}});
        s.push_back({"two", {'x', 'y'}});
        s.push_back({"three", {'a', 'a', 'a'}});
        s.push_back({"four", {'a', 'a', 'a', 'a'}});
        // These three text sizes differ by one byte each, so a size boundary falls between
        // neighbouring cases.
        s.push_back({"short_text", TextData(261, 1)});
        s.push_back({"text_262", TextData(262, 2)});
        s.push_back({"text_263", TextData(263, 3)});
        s.push_back({"text", TextData(70000, 4)});
        s.push_back({"binary", BinaryData(70000, 5)});
        s.push_back({"random", RandomData(20000, 6)});
        s.push_back({"zeros", Bytes(65536, 0)});
        s.push_back({"period_16122", PeriodicData(16122, 50000, 7)});
        s.push_back({"period_16123", PeriodicData(16123, 50000, 8)});
        s.push_back({"period_16384", PeriodicData(16384, 50000, 9)});
        s.push_back({"sparse_matches", SparseMatchData(120000, 10)});
        s.push_back({"short_matches", ShortMatchData(60000, 11)});
        s.push_back({"reach_edges", ReachEdgeData(200000, 15)});
        // Text, then binary records, then noise: 90000 + 90000 + 30000 = 210000 bytes, which
        // shifts the data's character twice within one stream.
        Bytes mixed = TextData(90000, 12);
        Bytes more = BinaryData(90000, 13);
        mixed.insert(mixed.end(), more.begin(), more.end());
        Bytes noise = RandomData(30000, 14);
        mixed.insert(mixed.end(), noise.begin(), noise.end());
        s.push_back({"mixed_210000", mixed});
        return s;
    }();
    return sets;
}

// ---------------------------------------------------------------------------------------
// Driving the compressor

struct Result {
    Bytes stream;
    // Return codes are recorded in call order, so tests can check how many calls a feeding pattern
    // took and what each one returned.
    std::vector<int> codes; // return code of every call
};

// Compresses data on a fresh compressor, offering at most inPiece bytes and outPiece bytes
// of output space per call (0 = unlimited / 200000).
Result Compress(const Bytes& data, uint32_t option, size_t inPiece = 0, size_t outPiece = 0,
                bool zeroFiller = true, DeflateCompressor* reuse = nullptr) {
    // `own` holds a compressor only when no `reuse` compressor was passed. A reused compressor
    // stays owned by the caller and keeps its state between streams.
    std::unique_ptr<DeflateCompressor> own;
    DeflateCompressor* c = reuse;
    if (!c) {
        own = std::make_unique<DeflateCompressor>();
        c = own.get();
    }
    // The filler mode is set before the first call of each stream. The level test relies on `true`
    // here so that the output matches the reference called with filler count 0 and bits 0.
    c->SetZeroFiller(zeroFiller);
    // A zero piece size means the whole input in one call. The `max` keeps the piece at 1 or more
    // even for empty data, where `n` is 0 in any case.
    if (inPiece == 0)
        inPiece = std::max<size_t>(data.size(), 1);
    if (outPiece == 0)
        outPiece = 200000;
    Result run;
    Bytes out(outPiece);
    size_t pos = 0;
    for (int call = 0;; ++call) {
        size_t n = std::min(inPiece, data.size() - pos);
        // Both counts start far above any possible `n` or `room`. If a call leaves a count unset,
        // the range check below throws instead of the test using a stale value.
        uint32_t read = 0xDEADBEEF, written = 0xDEADBEEF;
        // The first call needs room for the 8-byte header.
        size_t room = call == 0 ? std::max<size_t>(outPiece, 8) : outPiece;
        // The buffer only grows. It must be at least `room` bytes because the compressor is told
        // it may write that many.
        out.resize(std::max(out.size(), room));
        // Only the first call carries `CS_OPT_FIRST`. Later calls clear that bit, so they continue
        // the same stream rather than starting a new one.
        int rc = c->Compress(static_cast<int32_t>(data.size()), data.data() + pos,
                             static_cast<int32_t>(n), out.data(), static_cast<int32_t>(room),
                             call == 0 ? option : option & ~CS_OPT_FIRST, &read, &written);
        run.codes.push_back(rc);
        // Any negative code aborts the run. Codes 0 and above are logged and compared by the tests
        // that care.
        if (rc < 0)
            throw std::runtime_error("compressor failed with " + std::to_string(rc));
        // Throws if a call reports reading more than it was offered or writing more than the room
        // it was given.
        if (read > n || written > room)
            throw std::runtime_error("counts out of range");
        pos += read;
        run.stream.insert(run.stream.end(), out.begin(), out.begin() + written);
        // Only `CS_END` finishes the loop. Every other non-negative code leads to another call
        // with the next input piece and fresh output room.
        if (rc == CS_END)
            break;
        // Caps the loop at ten million calls, so a compressor that never reports the end makes the
        // test fail instead of hang.
        if (run.codes.size() > 10'000'000)
            throw std::runtime_error("compressor does not finish");
    }
    // Input consumption is checked only after the end, because a call may legitimately take none
    // of the bytes it is offered.
    if (pos != data.size())
        throw std::runtime_error("input not consumed");
    return run;
}

// ---------------------------------------------------------------------------------------
// Token reader: an independent decoder that also records what the stream is made of.

struct Decoded {
    Bytes data;
    uint32_t fillerCount = 0;
    int fixedBlocks = 0;
    int dynamicBlocks = 0;
    uint32_t maxDistance = 0;
    uint32_t farShortMatches = 0; // length-3 matches reaching back more than 4096 bytes
    uint32_t matches = 0;
};

// Decodes the stream without the compressor's code, walking the 8-byte header, the filler bits,
// and the deflate blocks. Along the way it counts block types and match statistics, and it throws
// a `runtime_error` on any structural violation.
class TokenReader {
public:
    explicit TokenReader(const Bytes& stream) : s_(stream) {}

    Decoded Read() {
        // Header bytes 5 and 6 must hold these two fixed values. Nine bytes is the minimum length
        // because the filler count lives in byte 8.
        if (s_.size() < 9 || s_[5] != 0x1F || s_[6] != 0x9D)
            throw std::runtime_error("bad header");
        // The declared input length is little-endian in bytes 0 to 3. For example, the header E8
        // 03 00 00 used in a test below gives 1000.
        uint32_t declared = s_[0] | s_[1] << 8 | s_[2] << 16 | static_cast<uint32_t>(s_[3]) << 24;
        // Decoding starts right after the 8-byte header, at bit 64.
        bit_ = 64;
        Decoded d;
        // A 2-bit count (0 to 3) comes first, then that many filler bits. Those bits are read and
        // discarded.
        d.fillerCount = Bits(2);
        Bits(static_cast<int>(d.fillerCount));
        bool last = false;
        while (!last) {
            // Each block begins with a final-block flag bit and a 2-bit block type, read least
            // significant bit first as `Bits` does.
            last = Bits(1) != 0;
            uint32_t type = Bits(2);
            if (type == 1) {
                d.fixedBlocks++;
                // These are the standard fixed deflate code lengths: symbols 0 to 143 get 8 bits,
                // 144 to 255 get 9, 256 to 279 get 7, and 280 to 287 get 8. All 30 distance codes
                // get 5 bits.
                uint8_t lengths[288 + 30];
                for (int i = 0; i < 288; ++i)
                    lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
                for (int i = 0; i < 30; ++i)
                    lengths[288 + i] = 5;
                Build(lit_, lengths, 288);
                Build(dist_, lengths + 288, 30);
            } else if (type == 2) {
                d.dynamicBlocks++;
                ReadDynamicTables();
            } else {
                // Stored blocks (type 0) and the reserved type 3 both count as failures, so the
                // compressor must emit only fixed or dynamic blocks.
                throw std::runtime_error("block type " + std::to_string(type));
            }
            Codes(d);
        }
        // Zero padding to a byte boundary, then exactly one 0x00 byte.
        while (bit_ % 8 != 0)
            if (Bits(1) != 0)
                throw std::runtime_error("padding bits not zero");
        // After padding, `bit_ / 8` is the number of bytes consumed. Exactly one more byte may
        // remain, and it must be zero.
        if (bit_ / 8 + 1 != s_.size() || s_.back() != 0)
            throw std::runtime_error("stream does not end with a single 0x00 byte");
        // Checked last, so a length mismatch is reported only for a stream that is otherwise well
        // formed.
        if (d.data.size() != declared)
            throw std::runtime_error("decoded length differs from declared length");
        return d;
    }

private:
    // `count[len]` holds the number of codes of each bit length. `symbol` lists the symbols sorted
    // by code length, then by symbol value, which is the order canonical codes are assigned in.
    struct Huffman {
        uint16_t count[16];
        uint16_t symbol[288];
    };

    // Bits are taken from the low bit of each byte upward, and the `i`-th bit read becomes bit `i`
    // of the result. A read past the end of the stream throws.
    uint32_t Bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit_) {
            if (bit_ / 8 >= s_.size())
                throw std::runtime_error("stream truncated");
            v |= static_cast<uint32_t>((s_[bit_ / 8] >> (bit_ % 8)) & 1) << i;
        }
        return v;
    }

    // Builds a canonical Huffman table. `count[0]` also collects unused symbols, so if every
    // length is zero the table is left with no codes, and any `Decode` on it then throws. This
    // happens, for example, with a distance table in a block that has no matches.
    static void Build(Huffman& h, const uint8_t* lengths, int n) {
        std::fill(std::begin(h.count), std::end(h.count), 0);
        for (int i = 0; i < n; ++i)
            h.count[lengths[i]]++;
        if (h.count[0] == n)
            return;
        // `left` tracks how many codes of the current length are still free. It doubles at each
        // length and shrinks by the codes that use it, and a negative value means the lengths
        // cannot form a prefix code. Incomplete codes are accepted.
        int left = 1;
        for (int len = 1; len < 16; ++len) {
            left = (left << 1) - h.count[len];
            if (left < 0)
                throw std::runtime_error("over-subscribed code");
        }
        // `offs[len]` is where the first symbol of length `len` goes in `symbol`, computed as the
        // running sum of counts of all shorter lengths.
        uint16_t offs[16];
        offs[1] = 0;
        for (int len = 1; len < 15; ++len)
            offs[len + 1] = static_cast<uint16_t>(offs[len] + h.count[len]);
        for (int i = 0; i < n; ++i)
            if (lengths[i] != 0)
                h.symbol[offs[lengths[i]]++] = static_cast<uint16_t>(i);
    }

    // Reads a code one bit at a time, most significant bit first, which is how deflate packs
    // Huffman codes. For lengths A=1, B=2, C=2, reading 1 then 0 misses at length 1 (code 1, first
    // 0, count 1), then hits at length 2 (code 2, first 2) and returns `symbol[1]`, which is B.
    int Decode(const Huffman& h) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            code |= static_cast<int>(Bits(1));
            int count = h.count[len];
            if (code - count < first)
                return h.symbol[index + (code - first)];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        throw std::runtime_error("invalid code");
    }

    // Reads a dynamic block's header: the literal/length count, distance count and code-length
    // count, then the code-length code, then every literal/length and distance code length as one
    // run. The last two `Build` calls replace `lit_` and `dist_`.
    void ReadDynamicTables() {
        static const uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
        int nlen = static_cast<int>(Bits(5)) + 257;
        int ndist = static_cast<int>(Bits(5)) + 1;
        int ncode = static_cast<int>(Bits(4)) + 4;
        if (nlen > 286 || ndist > 30)
            throw std::runtime_error("too many codes");
        // Sized for the largest `nlen + ndist` allowed here, 286 + 30 = 316. It first serves as
        // the 19 code-length-code lengths, and any not read stay zero.
        uint8_t lengths[320] = {};
        for (int i = 0; i < ncode; ++i)
            lengths[order[i]] = static_cast<uint8_t>(Bits(3));
        Huffman bl;
        Build(bl, lengths, 19);
        int index = 0;
        // Cleared before reuse, so every position that no repeat writes ends up as length zero.
        std::fill(std::begin(lengths), std::end(lengths), 0);
        while (index < nlen + ndist) {
            int sym = Decode(bl);
            if (sym < 16) {
                lengths[index++] = static_cast<uint8_t>(sym);
                continue;
            }
            int len = 0, repeat;
            // Code 16 repeats the previous length 3 to 6 times, so it is invalid as the first
            // entry.
            if (sym == 16) {
                if (index == 0)
                    throw std::runtime_error("repeat without length");
                len = lengths[index - 1];
                repeat = 3 + static_cast<int>(Bits(2));
            } else if (sym == 17) {
                // Codes 17 and 18 write zeros, 3 to 10 times and 11 to 138 times respectively. For
                // example, code 18 with extra bits 5 writes 16 zeros.
                repeat = 3 + static_cast<int>(Bits(3));
            } else {
                repeat = 11 + static_cast<int>(Bits(7));
            }
            // A run may not cross the end of the combined literal/length and distance lengths. A
            // run may continue from literal/length lengths into distance lengths, because both are
            // filled as one sequence.
            if (index + repeat > nlen + ndist)
                throw std::runtime_error("repeat past the end");
            while (repeat--)
                lengths[index++] = static_cast<uint8_t>(len);
        }
        // Symbol 256 ends each block, so a literal/length code without it could never finish the
        // block.
        if (lengths[256] == 0)
            throw std::runtime_error("no end-of-block code");
        // The distance lengths start right after the `nlen` literal/length entries in the same
        // array.
        Build(lit_, lengths, nlen);
        Build(dist_, lengths + nlen, ndist);
    }

    // Decodes one block's tokens until end-of-block. Literals are appended directly, and each
    // match is copied from the output decoded so far while the statistics are updated.
    void Codes(Decoded& d) {
        static const uint16_t lbase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const uint16_t dbase[30] = {
            1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const uint8_t dext[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            int sym = Decode(lit_);
            if (sym < 256) {
                d.data.push_back(static_cast<uint8_t>(sym));
            } else if (sym == 256) {
                return;
            } else {
                // Length symbols 257 to 285 map to table index 0 to 28. For example, symbol 265
                // gives index 8: base 11 plus 1 extra bit, so length 11 or 12. Symbol 285 is the
                // single length 258.
                sym -= 257;
                if (sym >= 29)
                    throw std::runtime_error("bad length code");
                uint32_t len = lbase[sym] + Bits(lext[sym]);
                int dsym = Decode(dist_);
                if (dsym >= 30)
                    throw std::runtime_error("bad distance code");
                // For example, distance code 4 gives base 5 plus 1 extra bit, so distance 5 or 6.
                // Code 29 covers 24577 to 32768.
                uint32_t dist = dbase[dsym] + Bits(dext[dsym]);
                // A match may reach back no further than the data decoded so far, across all
                // earlier blocks of this stream.
                if (dist > d.data.size())
                    throw std::runtime_error("distance too far back");
                d.matches++;
                d.maxDistance = std::max(d.maxDistance, dist);
                // Length-3 matches farther back than 4096 are counted, because the tests expect
                // the compressor never to emit them.
                if (len == 3 && dist > 4096)
                    d.farShortMatches++;
                // Bytes are copied one at a time, so a distance shorter than the length repeats
                // freshly written bytes. For example, distance 1 with length 258 repeats the last
                // byte 258 times.
                for (uint32_t i = 0; i < len; ++i)
                    d.data.push_back(d.data[d.data.size() - dist]);
            }
        }
    }

    // Only a reference to the stream is held, so the stream must outlive the reader.
    // `DecodeStream` uses the reader as a temporary within a single expression, which meets this.
    const Bytes& s_;
    size_t bit_ = 0;
    Huffman lit_{};
    Huffman dist_{};
};

Decoded DecodeStream(const Bytes& stream) {
    return TokenReader(stream).Read();
}

// The level goes into bit 4 and up, and the low bits are 0x03. For example, level 2 gives 0x23,
// the option most tests use, and level 9 gives 0x93.
uint32_t OptionForLevel(int level) {
    return 0x03 | static_cast<uint32_t>(level) << 4;
}

// ---------------------------------------------------------------------------------------
// Exactness against the reference, per level and dataset

class DeflateLevelTest : public ::testing::TestWithParam<int> {};

TEST_P(DeflateLevelTest, StreamEqualsReferenceAndDecodes) {
    const int level = GetParam();
    for (const Dataset& set : Datasets()) {
        SCOPED_TRACE(set.name);
        // Each dataset is compressed in one call with all its input and 200000 bytes of room,
        // using zero filler.
        Result run = Compress(set.data, OptionForLevel(level));
        Bytes expected =
            test::DeflateReference::Compress(set.data.data(), set.data.size(), level, 0, 0);
        ASSERT_EQ(expected.size(), run.stream.size());
        // On a mismatch, reports the first differing offset. The sizes were already checked equal,
        // so `mismatch` stays within both ranges.
        ASSERT_TRUE(expected == run.stream)
            << "first difference at byte "
            << (std::mismatch(expected.begin(), expected.end(), run.stream.begin()).first -
                expected.begin());
        Decoded d = DecodeStream(run.stream);
        EXPECT_TRUE(d.data == set.data);
        EXPECT_LE(d.maxDistance, 16122u);
        EXPECT_EQ(0u, d.farShortMatches);
        // Header byte 7 carries the level that was actually used.
        EXPECT_EQ(level, run.stream[7]);
    }
}

// `Range(1, 10)` runs levels 1 through 9. The upper bound is excluded.
INSTANTIATE_TEST_SUITE_P(AllLevels, DeflateLevelTest, ::testing::Range(1, 10));

TEST(DeflateCompressorTest, RandomFillerIsCopiedFromTheStreamByTheReference) {
    // Several streams on one compressor draw different fillers; each stream equals the
    // reference given the same filler.
    auto c = std::make_unique<DeflateCompressor>();
    const Bytes data = TextData(5000, 20);
    std::vector<int> seenCounts(4, 0);
    for (int i = 0; i < 24; ++i) {
        // The compressor is reused with random filler. Each call starts a new stream because the
        // first call carries the first-stream bit.
        Result run = Compress(data, 0x23, 0, 0, false, c.get());
        // The filler count is the low 2 bits of byte 8, and the filler bits follow from bit 2. For
        // example, count 3 masks with 7 over bytes 8 and 9 shifted right by 2. Count 0 gives mask
        // 0, so `bits` is 0.
        uint32_t count = run.stream[8] & 3;
        uint32_t bits = (run.stream[8] | run.stream[9] << 8) >> 2 & ((1u << count) - 1);
        seenCounts[count]++;
        // The reference then reproduces the whole stream, filler bits included, at level 2, which
        // 0x23 selects.
        Bytes expected = test::DeflateReference::Compress(data.data(), data.size(), 2, count, bits);
        ASSERT_TRUE(expected == run.stream) << "stream " << i;
    }
    // With 24 streams, the test expects each of the four counts to appear at least once.
    for (int n = 0; n < 4; ++n)
        EXPECT_GT(seenCounts[n], 0) << "filler count " << n << " never drawn";
}

TEST(DeflateCompressorTest, SameInputOnFreshCompressorsGivesSameBytes) {
    // Both runs use random filler on fresh compressors, so equal output means a fresh compressor
    // draws the same filler.
    const Bytes data = BinaryData(30000, 21);
    EXPECT_TRUE(Compress(data, 0x23, 0, 0, false).stream ==
                Compress(data, 0x23, 0, 0, false).stream);
}

// ---------------------------------------------------------------------------------------
// Token stream properties

TEST(DeflateCompressorTest, DistanceLimitIs16122) {
    // Period 16122: the repeats are reachable and used at exactly the limit.
    Decoded at = DecodeStream(Compress(PeriodicData(16122, 50000, 30), 0x23).stream);
    // Period 16122 with level 2: the encoder reaches back exactly to the limit, so the maximum is
    // equal to it, not below it.
    EXPECT_EQ(16122u, at.maxDistance);
    // Period 16123 and 16384: one byte beyond the limit and the full window are not used.
    for (size_t period : {16123u, 16200u, 16384u}) {
        Bytes data = PeriodicData(period, 50000, 31);
        // 0x93 is level 9, the most thorough search, which would be the most likely to find a
        // farther match if the limit were not enforced.
        Decoded d = DecodeStream(Compress(data, 0x93).stream);
        EXPECT_LE(d.maxDistance, 16122u) << period;
        EXPECT_TRUE(d.data == data);
    }
}

TEST(DeflateCompressorTest, LengthThreeMatchesStayWithin4096) {
    // More than 100 matches confirms the data actually produced matches, so the zero count of far
    // length-3 matches means something.
    Decoded d = DecodeStream(Compress(ShortMatchData(60000, 32), 0x23).stream);
    EXPECT_GT(d.matches, 100u);
    EXPECT_EQ(0u, d.farShortMatches);
}

TEST(DeflateCompressorTest, LevelsAboveTwoEndBlocksEarlyWhenItPays) {
    const Bytes data = SparseMatchData(120000, 33);
    Decoded two = DecodeStream(Compress(data, OptionForLevel(2)).stream);
    Decoded three = DecodeStream(Compress(data, OptionForLevel(3)).stream);
    // Counts every block of either type. Level 3 is expected to split the same input into more
    // blocks than level 2.
    EXPECT_GT(three.fixedBlocks + three.dynamicBlocks, two.fixedBlocks + two.dynamicBlocks);
}

TEST(DeflateCompressorTest, FixedAndDynamicBlocksAreChosen) {
    // A short text is cheaper with the fixed codes, a long one with its own codes.
    Decoded small = DecodeStream(Compress(TextData(40, 34), 0x23).stream);
    // A 40-byte text should yield exactly one fixed block; a 20000-byte text should yield exactly
    // one dynamic block.
    EXPECT_EQ(1, small.fixedBlocks);
    EXPECT_EQ(0, small.dynamicBlocks);
    Decoded large = DecodeStream(Compress(TextData(20000, 35), 0x23).stream);
    EXPECT_EQ(0, large.fixedBlocks);
    EXPECT_EQ(1, large.dynamicBlocks);
}

TEST(DeflateCompressorTest, EmptyStreamIsHeaderFillerEmptyFinalBlockAndZeroByte) {
    // The header is 8 bytes with a declared length of 0, then the filler count, one final fixed
    // block holding only the end-of-block code, zero padding, and the closing 0x00 byte.
    Result run = Compress({}, 0x23);
    const Bytes expected = {0, 0, 0, 0, 0x12, 0x1F, 0x9D, 2, 0x0C, 0x00, 0x00};
    EXPECT_TRUE(expected == run.stream);
    // The whole empty stream must come out of the first call, and that call must report the end.
    EXPECT_EQ(std::vector<int>{CS_END}, run.codes);
}

TEST(DeflateCompressorTest, IdenticalBytesCompressToAFewHundred) {
    Result run = Compress(Bytes(65536, 'q'), 0x23);
    // 65536 identical bytes must compress to under 400 bytes and still decode back exactly.
    EXPECT_LT(run.stream.size(), 400u);
    EXPECT_TRUE(DecodeStream(run.stream).data == Bytes(65536, 'q'));
}

// ---------------------------------------------------------------------------------------
// Incremental calls

struct FeedCase {
    const char* name;
    size_t inPiece;
    size_t outPiece;
};

TEST(DeflateCompressorTest, FeedingPatternsGiveIdenticalBytes) {
    const FeedCase cases[] = {
        {"in 1", 1, 0},
        {"out 1", 0, 1},
        {"in 1 out 1", 1, 1},
        {"in 7 out 5", 7, 5},
        {"in 4096", 4096, 0},
        {"out 9", 0, 9},
        {"in 65536 out 300", 65536, 300},
    };
    const Bytes inputs[] = {TextData(45000, 40), BinaryData(70000, 41), RandomData(9000, 42),
                            Bytes(40000, 0)};
    for (const Bytes& data : inputs) {
        for (int level : {2, 6}) {
            // The one-call stream is the baseline. Every feeding pattern at the same level must
            // reproduce it byte for byte.
            const Bytes whole = Compress(data, OptionForLevel(level)).stream;
            for (const FeedCase& fc : cases) {
                SCOPED_TRACE(std::string(fc.name) + " level " + std::to_string(level) + " size " +
                             std::to_string(data.size()));
                EXPECT_TRUE(whole ==
                            Compress(data, OptionForLevel(level), fc.inPiece, fc.outPiece).stream);
            }
        }
    }
}

TEST(DeflateCompressorTest, RandomPieceSizesGiveIdenticalBytes) {
    // Fixed seeds keep the piece sizes reproducible from run to run.
    std::mt19937 rng(43);
    const Bytes data = BinaryData(100000, 44);
    const Bytes whole = Compress(data, 0x23).stream;
    auto c = std::make_unique<DeflateCompressor>();
    for (int round = 0; round < 6; ++round) {
        c->SetZeroFiller(true);
        Bytes stream;
        Bytes out(70000);
        size_t pos = 0;
        bool first = true;
        for (;;) {
            // An input piece may be 0 bytes, so calls with no new input also occur mid-stream.
            size_t n = std::min<size_t>(rng() % 9000, data.size() - pos);
            // Output room is 1 to 20 bytes on about half the calls and up to 70000 on the rest.
            // The first call is raised to 8, as the header needs.
            size_t room = 1 + rng() % (rng() % 2 ? 20 : 70000);
            if (first)
                room = std::max<size_t>(room, 8);
            uint32_t read = 0, written = 0;
            // Later calls pass 0x22 instead of 0x23, so they continue the stream. Each round's
            // first call starts a new stream on the same compressor.
            int rc = c->Compress(static_cast<int32_t>(data.size()), data.data() + pos,
                                 static_cast<int32_t>(n), out.data(), static_cast<int32_t>(room),
                                 first ? 0x23 : 0x22, &read, &written);
            first = false;
            ASSERT_GT(rc, 0);
            pos += read;
            stream.insert(stream.end(), out.begin(), out.begin() + written);
            if (rc == CS_END)
                break;
        }
        EXPECT_TRUE(whole == stream) << "round " << round;
    }
}

// With one input byte per call and ample room, each call but the last asks for more input. The
// last call takes the final byte and ends, so the number of calls equals the input size.
TEST(DeflateCompressorTest, OneByteInputCallsReturnThreeUntilTheEnd) {
    const Bytes data = TextData(3000, 45);
    Result run = Compress(data, 0x23, 1, 0);
    ASSERT_EQ(data.size(), run.codes.size());
    for (size_t i = 0; i + 1 < run.codes.size(); ++i)
        ASSERT_EQ(CS_NEED_INPUT, run.codes[i]) << "call " << i;
    EXPECT_EQ(CS_END, run.codes.back());
}

TEST(DeflateCompressorTest, OneByteOutputCallsReturnTwoUntilTheEnd) {
    const Bytes data = TextData(3000, 46);
    // For example, a 500-byte stream needs 1 header call, 492 single-byte calls and 1 end call,
    // which is 494 calls, or 500 minus 6.
    Result run = Compress(data, 0x23, 0, 1);
    // The first call (8 bytes of room) takes the header, then one byte per call; the call
    // that hands over the last pending byte filled its buffer and so still returns 2, and
    // one more call reports the end.
    ASSERT_EQ(run.stream.size() - 6, run.codes.size());
    for (size_t i = 0; i + 1 < run.codes.size(); ++i)
        ASSERT_EQ(CS_OUTPUT_FULL, run.codes[i]) << "call " << i;
    EXPECT_EQ(CS_END, run.codes.back());
    EXPECT_TRUE(DecodeStream(run.stream).data == data);
}

TEST(DeflateCompressorTest, IncompressibleChunkLeavesOutputPendingAndDrains) {
    const Bytes data = RandomData(65536, 47);
    auto c = std::make_unique<DeflateCompressor>();
    c->SetZeroFiller(true);
    Bytes out(65536);
    uint32_t read = 0, written = 0;
    // 65536 random bytes with 65536 bytes of room: the compressor takes all the input but its
    // output fills the buffer, so it reports `CS_OUTPUT_FULL`.
    ASSERT_EQ(CS_OUTPUT_FULL,
              c->Compress(65536, data.data(), 65536, out.data(), 65536, 0x23, &read, &written));
    EXPECT_EQ(65536u, read);
    EXPECT_EQ(65536u, written);
    Bytes stream(out.begin(), out.begin() + written);
    int rc;
    do {
        // Draining passes no input, up to 1000 bytes of room and no first-stream bit. Each call
        // must read nothing and return more output until the end.
        rc = c->Compress(65536, nullptr, 0, out.data(), 1000, 0x22, &read, &written);
        ASSERT_GT(rc, 0);
        EXPECT_EQ(0u, read);
        stream.insert(stream.end(), out.begin(), out.begin() + written);
    } while (rc == CS_OUTPUT_FULL);
    EXPECT_EQ(CS_END, rc);
    // Random data ends up slightly larger than its input, and the drained result must still equal
    // the one-call stream.
    EXPECT_GT(stream.size(), 65536u);
    EXPECT_TRUE(stream == Compress(data, 0x23).stream);
    EXPECT_TRUE(DecodeStream(stream).data == data);
}

TEST(DeflateCompressorTest, InputBeyondTheDeclaredLengthIsNotTaken) {
    const Bytes data = TextData(5000, 48);
    auto c = std::make_unique<DeflateCompressor>();
    c->SetZeroFiller(true);
    Bytes out(20000);
    uint32_t read = 0, written = 0;
    // The declared length is 3000 while 5000 bytes are offered. Only 3000 are taken and the stream
    // ends in this one call.
    ASSERT_EQ(CS_END,
              c->Compress(3000, data.data(), 5000, out.data(), 20000, 0x23, &read, &written));
    EXPECT_EQ(3000u, read);
    out.resize(written);
    const Bytes prefix(data.begin(), data.begin() + 3000);
    // The result must match a separate run on the 3000-byte prefix, so the extra bytes leave no
    // trace in the stream.
    EXPECT_TRUE(out == Compress(prefix, 0x23).stream);
}

// ---------------------------------------------------------------------------------------
// First call: checks, header, level

TEST(DeflateCompressorTest, EightByteOutputTakesOnlyTheHeader) {
    const Bytes data = TextData(1000, 50);
    auto c = std::make_unique<DeflateCompressor>();
    c->SetZeroFiller(true);
    uint8_t out[2000];
    uint32_t read = 99, written = 99;
    // With exactly 8 bytes of room, the first call writes just the header and reads no input.
    ASSERT_EQ(CS_OUTPUT_FULL, c->Compress(1000, data.data(), 1000, out, 8, 0x23, &read, &written));
    EXPECT_EQ(0u, read);
    EXPECT_EQ(8u, written);
    // Bytes 0 to 3 hold the declared length 1000, and byte 7 holds level 2.
    const uint8_t header[8] = {0xE8, 0x03, 0, 0, 0x12, 0x1F, 0x9D, 2};
    EXPECT_TRUE(std::equal(header, header + 8, out));
    Bytes stream(out, out + 8);
    // The second call clears the first-stream bit and finishes from where the header left off.
    ASSERT_EQ(CS_END, c->Compress(1000, data.data(), 1000, out, 2000, 0x22, &read, &written));
    EXPECT_EQ(1000u, read);
    stream.insert(stream.end(), out, out + written);
    EXPECT_TRUE(stream == Compress(data, 0x23).stream);
}

TEST(DeflateCompressorTest, FirstCallChecks) {
    auto c = std::make_unique<DeflateCompressor>();
    uint8_t in[4] = {1, 2, 3, 4};
    uint8_t out[64];
    uint32_t read = 7, written = 7;
    // Each of these first calls must fail: room below 8 bytes, a null output, or a negative
    // declared length, including the most negative `int32_t`.
    EXPECT_EQ(CS_E_OUTPUT_SHORT, c->Compress(4, in, 4, out, 7, 0x23, &read, &written));
    EXPECT_EQ(CS_E_OUTPUT_SHORT, c->Compress(4, in, 4, nullptr, 64, 0x23, &read, &written));
    EXPECT_EQ(CS_E_BAD_LENGTH, c->Compress(-1, in, 4, out, 64, 0x23, &read, &written));
    EXPECT_EQ(CS_E_BAD_LENGTH, c->Compress(INT32_MIN, in, 4, out, 64, 0x23, &read, &written));
    // The counts still hold 7 from before, so none of the failed calls wrote them.
    EXPECT_EQ(7u, read); // failed calls leave the counts alone
    EXPECT_EQ(7u, written);
    // The compressor is still usable for a proper stream.
    EXPECT_EQ(CS_END, c->Compress(4, in, 4, out, 64, 0x23, &read, &written));
    EXPECT_EQ(4u, read);
}

TEST(DeflateCompressorTest, LevelFromOptionWord) {
    struct Case {
        uint32_t option;
        int level;
    };
    // These cases expect that a level field of 0, or above 9 (0xA3, 0xF3), gives level 2, and that
    // bit 0x08 does not change the level.
    const Case cases[] = {{0x23, 2}, {0x03, 2}, {0x13, 1}, {0x93, 9}, {0xA3, 2},
                          {0x53, 5}, {0x0B, 2}, {0x9B, 9}, {0xF3, 2}};
    const Bytes data = BinaryData(30000, 51);
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.option);
        Result run = Compress(data, tc.option);
        EXPECT_EQ(tc.level, run.stream[7]);
        // Header byte 4 is 0x12 with option bit 0x08 copied in.
        EXPECT_EQ(0x12 | (tc.option & 0x08), run.stream[4]);
        Bytes expected = test::DeflateReference::Compress(data.data(), data.size(), tc.level, 0, 0);
        // The reference knows nothing of bit 0x08, so its byte 4 is overwritten before comparing.
        // Every other byte must match.
        expected[4] = run.stream[4];
        EXPECT_TRUE(expected == run.stream);
    }
}

TEST(DeflateCompressorTest, CompressorWithoutStreamReportsEnd) {
    auto c = std::make_unique<DeflateCompressor>();
    uint8_t out[16];
    uint32_t read = 5, written = 5;
    // A fresh compressor called without the first-stream bit has no stream to continue. It reports
    // the end with both counts set to 0.
    EXPECT_EQ(CS_END, c->Compress(0, nullptr, 0, out, 16, 0x22, &read, &written));
    EXPECT_EQ(0u, read);
    EXPECT_EQ(0u, written);
}

TEST(DeflateCompressorTest, NewStreamDropsTheOldOne) {
    const Bytes a = TextData(20000, 52);
    const Bytes b = BinaryData(20000, 53);
    auto c = std::make_unique<DeflateCompressor>();
    c->SetZeroFiller(true);
    Bytes out(100);
    uint32_t read = 0, written = 0;
    // Leave a stream in the middle, with output pending.
    ASSERT_EQ(CS_OUTPUT_FULL,
              c->Compress(20000, a.data(), 20000, out.data(), 100, 0x23, &read, &written));
    // A new first call on the same compressor must discard the unfinished stream entirely. The
    // second stream must equal one made on a fresh compressor.
    EXPECT_TRUE(Compress(b, 0x23, 0, 0, true, c.get()).stream == Compress(b, 0x23).stream);
}

} // namespace
} // namespace torvak
