#include "compress/DeflateCompressor.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "compress/CsCodes.h"

namespace torvak {

using namespace deflate;

namespace {

inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Number of equal leading bytes of a and b, at most limit. Reads up to 7 bytes past limit.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t len = 0;
    while (len < limit) {
        uint64_t diff = Load64(a + len) ^ Load64(b + len);
        if (diff != 0) {
            len += static_cast<uint32_t>(std::countr_zero(diff)) >> 3;
            return len < limit ? len : limit;
        }
        len += 8;
    }
    return limit;
}

// Longest match for the string at strstart along its hash chain, whose first four positions
// are the links of strstart (links, low 16 bits first; the first is within reach): examines at most
// maxChain candidates (a quarter when the previous match is already good), none farther back than
// 16122 bytes, and returns the length of the first candidate that is longest, if it is longer than
// prevLength (then matchStart is set); otherwise a value no larger than prevLength. The result
// never exceeds the lookahead: bytes beyond it are not input (yet, or any more) and take no part.
//
// Most candidates are rejected with one 8-byte comparison: a candidate can only be longer
// than the best so far if its first best + 1 bytes agree (all 8 when best >= 7).
// FullLookahead: the caller guarantees lookahead >= 258, so the match length limit is the
// constant 258.
template <bool FullLookahead>
[[gnu::always_inline]] inline uint32_t
LongestMatch(const uint8_t* window, const uint16_t* prev, uint64_t links, uint32_t prevLength,
             uint32_t strstart, uint32_t lookahead, const DeflateLevel& params,
             int32_t& matchStart) {
    uint32_t chain = params.maxChain;
    if (prevLength >= params.goodLength)
        chain >>= 2;
    uint32_t best = prevLength;
    const uint32_t nice = FullLookahead ? kMaxMatch : std::min(kMaxMatch, lookahead);
    if (best >= nice)
        return FullLookahead ? best : std::min(best, lookahead);
    const uint32_t limit = strstart > kMaxDistance ? strstart - kMaxDistance : 0;
    const uint8_t* scan = window + strstart;
    const uint64_t scanHead = Load64(scan);
    // The bytes a candidate must share with the string to beat len: the first len + 1.
    static constexpr uint64_t kPrefixMasks[8] = {
        0xFF,         0xFFFF,         0xFFFFFF,         0xFFFFFFFF,
        0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, ~uint64_t{0}};
    auto prefixMask = [](uint32_t len) { return kPrefixMasks[std::min(len, 7u)]; };
    uint64_t mask = prefixMask(best);
    // True when nothing can be longer any more.
    auto examine = [&](uint32_t c) {
        const uint8_t* match = window + c;
        const uint64_t diff = Load64(match) ^ scanHead;
        if ((diff & mask) != 0)
            return false;
        uint32_t len;
        if (diff != 0)
            len = static_cast<uint32_t>(std::countr_zero(diff)) >> 3;
        else if (best >= 8 && Load16(match + best - 1) != Load16(scan + best - 1))
            return false; // differs before the end of the best match
        else
            len = 8 + CommonLength(scan + 8, match + 8, nice > 8 ? nice - 8 : 0);
        len = std::min(len, nice);
        if (len > best) {
            matchStart = static_cast<int32_t>(c);
            best = len;
            if (len >= nice)
                return true;
            mask = prefixMask(best);
        }
        return false;
    };
    // Each load of a position's links brings the next four candidates of the chain, so the
    // walk waits for one load per four candidates.
    auto walk = [&] {
        if (examine(static_cast<uint32_t>(links & 0xFFFF)) || --chain == 0)
            return;
        for (;;) {
            uint32_t c = static_cast<uint32_t>(links >> 16) & 0xFFFF;
            if (c <= limit || examine(c) || --chain == 0)
                return;
            c = static_cast<uint32_t>(links >> 32) & 0xFFFF;
            if (c <= limit || examine(c) || --chain == 0)
                return;
            c = static_cast<uint32_t>(links >> 48);
            if (c <= limit || examine(c) || --chain == 0)
                return;
            std::memcpy(&links, prev + kChainLinks * (c & kHashMask), 8);
            c = static_cast<uint32_t>(links & 0xFFFF);
            if (c <= limit || examine(c) || --chain == 0)
                return;
        }
    };
    walk();
    return FullLookahead ? best : std::min(best, lookahead);
}

// One step of the filler generator's state (xorshift64).
constexpr uint64_t XorshiftStep(uint64_t x) {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return x;
}

// Jumps of the filler generator by whole streams. The xorshift step is linear over GF(2)
// (step(a ^ b) == step(a) ^ step(b)), so any number of steps is a 64x64 bit matrix, kept as
// the images of the 64 single-bit states. powers_[i] is the jump by 2^i streams (2^(i+1)
// steps); a jump by n streams applies the powers of n's set bits, at most 64 matrix-vector
// products of 64 words each.
class StepPowers {
public:
    StepPowers() {
        for (int bit = 0; bit < 64; ++bit)
            powers_[0][bit] = XorshiftStep(XorshiftStep(uint64_t{1} << bit));
        for (int i = 1; i < 64; ++i)
            for (int bit = 0; bit < 64; ++bit)
                powers_[i][bit] = Apply(powers_[i - 1], powers_[i - 1][bit]);
    }

    // The state n streams after state.
    uint64_t Advance(uint64_t state, uint64_t n) const {
        for (int i = 0; n != 0; ++i, n >>= 1)
            if ((n & 1) != 0)
                state = Apply(powers_[i], state);
        return state;
    }

private:
    static uint64_t Apply(const uint64_t (&matrix)[64], uint64_t state) {
        uint64_t result = 0;
        for (; state != 0; state &= state - 1)
            result ^= matrix[std::countr_zero(state)];
        return result;
    }

    uint64_t powers_[64][64];
};

} // namespace

// Inserts the strings at positions [inserted_, end) into their hash chains, in order. Each
// position's own first link is the chain head it found, which is where its search starts;
// its other three links are the first three links of that head.
void DeflateCompressor::InsertUpTo(uint32_t end) {
    uint16_t* const head = head_;
    uint16_t hashes[kInsertBatch];
    for (uint32_t p = inserted_; p < end;) {
        // A piece that does not wrap around the prev slots, so that its slots are consecutive.
        const uint32_t n = std::min({end - p, kInsertBatch, kWindowSize - (p & kHashMask)});
        // The hashes first, in a loop the compiler vectorises (a string's hash is that of its
        // three bytes: what came before is shifted out of the mask); then the chain updates.
        const uint8_t* const w = window_ + p;
        for (uint32_t i = 0; i < n; ++i)
            hashes[i] = static_cast<uint16_t>(
                ((w[i] << 2 * kHashShift) ^ (w[i + 1] << kHashShift) ^ w[i + 2]) & kHashMask);
        uint16_t* slot = prev_ + kChainLinks * (p & kHashMask);
        for (uint32_t i = 0; i < n; ++i, slot += kChainLinks) {
            const uint32_t h = hashes[i];
            const uint32_t first = head[h];
            uint64_t links;
            std::memcpy(&links, prev_ + kChainLinks * (first & kHashMask), 8);
            links = first | links << 16;
            std::memcpy(slot, &links, 8);
            head[h] = static_cast<uint16_t>(p + i);
        }
        p += n;
    }
    inserted_ = end;
}

DeflateCompressor::DeflateCompressor() : random_(kRandomSeed) {
    std::memset(window_, 0, sizeof window_);
    std::memset(head_, 0, sizeof head_);
    std::memset(prev_, 0, sizeof prev_);
    bits_.Reset();
    encoder_.Reset(level_);
}

uint32_t DeflateCompressor::NextRandom() {
    // xorshift64*: a deterministic source, so that the same input gives the same bytes.
    random_ = XorshiftStep(random_);
    return static_cast<uint32_t>((random_ * 0x2545F4914F6CDD1DULL) >> 32);
}

void DeflateCompressor::SetStreamNumber(uint64_t number) {
    // Every stream takes two steps of the generator (filler count, filler bits).
    static const StepPowers powers;
    random_ = powers.Advance(kRandomSeed, number);
}

void DeflateCompressor::StartStream(int32_t declaredLength, uint32_t option, uint8_t* out) {
    level_ = DeflateLevelFromOption(option);
    params_ = kDeflateLevels[level_];
    CsWriteHeader(
        out, declaredLength,
        static_cast<uint8_t>(CS_FORMAT_VERSION | CS_ALGO_DEFLATE | (option & CS_OPT_BLOCK_CRC)),
        static_cast<uint8_t>(level_));

    bits_.Reset();
    uint32_t count = NextRandom() & 3;
    uint32_t filler = NextRandom() & ((1u << count) - 1);
    if (zeroFiller_)
        count = filler = 0;
    bits_.Put(count, 2);
    bits_.Put(filler, count);

    encoder_.Reset(level_);
    std::memset(head_, 0, sizeof head_);
    declared_ = declaredLength;
    consumed_ = 0;
    strstart_ = 0;
    lookahead_ = 0;
    inserted_ = 0;
    blockStart_ = 0;
    matchStart_ = 0;
    matchLength_ = kMinMatch - 1;
    matchAvailable_ = false;
    endOfInput_ = false;
    finished_ = false;
    pendingStart_ = pendingEnd_ = 0;
}

int DeflateCompressor::Compress(int32_t declaredLength, const uint8_t* in, int32_t inLength,
                                uint8_t* out, int32_t outLength, uint32_t option,
                                uint32_t* bytesRead, uint32_t* bytesWritten) {
    if (in == nullptr || inLength < 0)
        inLength = 0;
    if (out == nullptr || outLength < 0)
        outLength = 0;
    out_ = out;
    outLength_ = static_cast<uint32_t>(outLength);
    outPos_ = 0;

    if (option & CS_OPT_FIRST) {
        if (outLength < CS_HEADER_SIZE)
            return CS_E_OUTPUT_SHORT;
        if (declaredLength < 0)
            return CS_E_BAD_LENGTH;
        StartStream(declaredLength, option, out);
        outPos_ = CS_HEADER_SIZE;
        if (outLength == CS_HEADER_SIZE) {
            *bytesRead = 0;
            *bytesWritten = CS_HEADER_SIZE;
            return CS_OUTPUT_FULL;
        }
    }

    // Input beyond the declared length is not taken.
    in_ = in;
    inLength_ = static_cast<uint32_t>(std::min<int64_t>(inLength, declared_ - consumed_));
    inPos_ = 0;

    if (HasPending()) {
        uint32_t pending = pendingEnd_ - pendingStart_;
        uint32_t room = outLength_ - outPos_;
        if (pending >= room) {
            if (room != 0)
                std::memcpy(out_ + outPos_, pending_ + pendingStart_, room);
            pendingStart_ += room;
            if (pendingStart_ == pendingEnd_)
                pendingStart_ = pendingEnd_ = 0;
            *bytesRead = 0;
            *bytesWritten = outPos_ + room;
            return CS_OUTPUT_FULL;
        }
        std::memcpy(out_ + outPos_, pending_ + pendingStart_, pending);
        outPos_ += pending;
        pendingStart_ = pendingEnd_ = 0;
    }

    if (!finished_)
        Run();

    *bytesRead = inPos_;
    *bytesWritten = outPos_;
    consumed_ += inPos_;
    if (HasPending())
        return CS_OUTPUT_FULL;
    if (consumed_ < declared_)
        return CS_NEED_INPUT;
    assert(finished_);
    return CS_END;
}

void DeflateCompressor::Slide() {
    std::memcpy(window_, window_ + kSlide, kBufferSize - kSlide);
    strstart_ -= kSlide;
    matchStart_ -= static_cast<int32_t>(kSlide);
    blockStart_ -= kSlide;
    inserted_ -= kSlide;
    // Positions that leave the buffer become 0, the end of a chain.
    for (uint16_t& p : head_)
        p = static_cast<uint16_t>(p >= kSlide ? p - kSlide : 0);
    for (uint16_t& p : prev_)
        p = static_cast<uint16_t>(p >= kSlide ? p - kSlide : 0);
}

DeflateCompressor::Fill DeflateCompressor::FillWindow() {
    if (consumed_ + inPos_ >= declared_) {
        endOfInput_ = true;
        return Fill::EndOfInput;
    }
    if (inPos_ == inLength_)
        return Fill::NeedInput;
    // Slide only when there is something to add: a full 64 KiB chunk ends with a full
    // buffer, and sliding it then would be wasted work.
    uint32_t space = kBufferSize - lookahead_ - strstart_;
    if (space == 0) {
        Slide();
        space = kSlide;
    }
    uint32_t n = std::min(space, inLength_ - inPos_);
    std::memcpy(window_ + strstart_ + lookahead_, in_ + inPos_, n);
    lookahead_ += n;
    inPos_ += n;
    return Fill::Added;
}

void DeflateCompressor::FlushBlock(bool final) {
    assert(!HasPending());
    const uint64_t blockBits = encoder_.Prepare();
    const uint64_t bytes = (bits_.HeldBits() + blockBits + 7) / 8 + (final ? 1 : 0);
    assert(bytes <= kMaxBlockBytes);
    const uint32_t room = outLength_ - outPos_;
    const bool direct = room >= bytes + 8;
    uint8_t* dst = direct ? out_ + outPos_ : pending_;
    bits_.Begin(dst);
    encoder_.Write(bits_, final);
    const uint32_t produced = static_cast<uint32_t>(bits_.Position() - dst);
    if (direct) {
        outPos_ += produced;
        return;
    }
    uint32_t n = std::min(produced, room);
    if (n != 0)
        std::memcpy(out_ + outPos_, pending_, n);
    outPos_ += n;
    pendingStart_ = n;
    pendingEnd_ = produced;
    if (pendingStart_ == pendingEnd_)
        pendingStart_ = pendingEnd_ = 0;
}

void DeflateCompressor::Run() {
    // Start of a call: fill until a full lookahead is available or the input ends.
    if (!endOfInput_) {
        while (lookahead_ < kMinLookahead) {
            Fill f = FillWindow();
            if (f == Fill::NeedInput)
                return;
            if (f == Fill::EndOfInput)
                break;
        }
    }
    uint8_t* const win = window_;
    const uint16_t* const prev = prev_;
    const uint32_t maxLazy = params_.maxLazy;

    uint32_t s = strstart_;
    uint32_t lookahead = lookahead_;
    uint32_t matchLength = matchLength_;
    int32_t matchStart = matchStart_;
    bool matchAvailable = matchAvailable_;

    auto save = [&] {
        strstart_ = s;
        lookahead_ = lookahead;
        matchLength_ = matchLength;
        matchStart_ = matchStart;
        matchAvailable_ = matchAvailable;
    };
    auto load = [&] {
        s = strstart_;
        lookahead = lookahead_;
        matchStart = matchStart_;
    };

    while (lookahead > 0) {
        // Strings are inserted a batch ahead of the search (see InsertUpTo); the first link
        // of s is the chain head it found, the first candidate.
        if (s >= inserted_)
            InsertUpTo(s + std::min(kInsertBatch, lookahead));
        uint64_t links;
        std::memcpy(&links, prev + kChainLinks * (s & kHashMask), 8);
        const uint32_t hashHead = static_cast<uint32_t>(links & 0xFFFF);
        const uint32_t prevLength = matchLength;
        const int32_t prevMatch = matchStart;
        matchLength = kMinMatch - 1;

        if (hashHead != 0 && prevLength < maxLazy && s - hashHead <= kMaxDistance) {
            matchLength = lookahead >= kMaxMatch
                              ? LongestMatch<true>(win, prev, links, prevLength, s, lookahead,
                                                   params_, matchStart)
                              : LongestMatch<false>(win, prev, links, prevLength, s, lookahead,
                                                    params_, matchStart);
            // A length-3 match farther back than 4096 bytes is not worth its distance.
            matchLength -= (matchLength == kMinMatch) &
                           (static_cast<int64_t>(s) - matchStart > static_cast<int64_t>(kTooFar));
        }

        bool full;
        if (prevLength >= kMinMatch && matchLength <= prevLength) {
            // The match found at the previous position is at least as good: take it.
            full = encoder_.TallyMatch(s - 1 - static_cast<uint32_t>(prevMatch), prevLength,
                                       static_cast<int64_t>(s) - blockStart_);
            lookahead -= prevLength - 1;
            s += prevLength - 1; // the positions covered were inserted with their batch
            matchAvailable = false;
            matchLength = kMinMatch - 1;
        } else if (matchAvailable) {
            // No better match here: the previous position goes out as a literal.
            full = encoder_.TallyLiteral(win[s - 1], static_cast<int64_t>(s) - blockStart_);
            ++s;
            --lookahead;
        } else {
            matchAvailable = true;
            full = false;
            ++s;
            --lookahead;
        }

        if (full) {
            save();
            FlushBlock(false);
            blockStart_ = static_cast<int64_t>(s) - 1;
            if (HasPending())
                return;
        }

        if (lookahead < kMinLookahead && !endOfInput_) {
            save();
            for (;;) {
                Fill f = FillWindow();
                if (f == Fill::NeedInput)
                    return;
                if (f == Fill::EndOfInput || lookahead_ >= kMinLookahead)
                    break;
            }
            load();
        }
    }
    save();

    // End of the input: the last pending literal, then the final block.
    if (matchAvailable_) {
        encoder_.TallyLiteral(win[strstart_ - 1], static_cast<int64_t>(strstart_) - blockStart_);
        matchAvailable_ = false;
    }
    const bool final = endOfInput_ && !HasPending();
    FlushBlock(final);
    finished_ = final;
}

} // namespace torvak
