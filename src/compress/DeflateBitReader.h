#pragma once
// The Deflate decompressor's bit reader: a 64-bit buffer filled least-significant bit first,
// as Deflate packs its bits.
//
// It is filled in one of two ways:
//  - Refill() is the fast loop's branch-free refill. It loads 8 bytes at once and tops the
//    buffer up to 56..63 valid bits, enough for a whole length/distance pair (at most 47 bits),
//    advancing the input by the number of whole bytes that fitted. The caller guarantees at
//    least 8 readable bytes. The bits above the count then hold copies of the following input
//    bits; the next refill ORs the same bits in again, so they do no harm.
//  - Pull()/Need() are the careful path, one byte at a time, never reading past the input's
//    end. They keep the bits above the count zero, so that a table lookup on a partly filled
//    buffer sees zeros for the missing bits (the decoder then compares the code length found
//    with the count). Clean() returns a buffer filled by Refill() to that form.
//
// The count never exceeds 63: Refill() stops at 63, and the careful path only pulls a byte
// while fewer than 16 bits are buffered. Between Refill() and Clean() only the count's low
// 8 bits are meaningful (see DropEntry()).

#include <bit>
#include <cstdint>
#include <cstring>

namespace torvak {

struct DeflateBitReader {
    uint64_t buffer = 0; // valid bits are the low `count` bits
    unsigned count = 0;

    // Fast path: at least 8 bytes must be readable at in.
    void Refill(const uint8_t*& in) {
        buffer |= Load64(in) << static_cast<uint8_t>(count);
        in += 7 - ((count >> 3) & 7);
        count |= 56;
    }

    // Careful path: appends one byte; false when the input is used up.
    bool Pull(const uint8_t*& in, const uint8_t* end) {
        if (in == end)
            return false;
        buffer |= static_cast<uint64_t>(*in++) << count;
        count += 8;
        return true;
    }

    // Careful path: makes at least n (<= 16) bits available; false when the input runs out
    // first (the bytes pulled so far stay in the buffer).
    bool Need(unsigned n, const uint8_t*& in, const uint8_t* end) {
        while (count < n)
            if (!Pull(in, end))
                return false;
        return true;
    }

    // The low n bits (n < 64), without dropping them.
    uint32_t Bits(unsigned n) const {
        return static_cast<uint32_t>(buffer & ((uint64_t{1} << n) - 1));
    }

    void Drop(unsigned n) {
        buffer >>= n;
        count -= n;
    }

    uint32_t Take(unsigned n) {
        uint32_t value = Bits(n);
        Drop(n);
        return value;
    }

    // Fast path: drops the bits of a decoding-table entry, whose low 8 bits are the number of
    // bits to drop. The whole entry is subtracted from the count: that is one instruction
    // less, and only the count's low 8 bits are kept meaningful until Clean().
    void DropEntry(uint32_t entry) {
        buffer >>= static_cast<uint8_t>(entry);
        count -= entry;
    }

    // Returns to the careful path's form: a plain count, and zeros above it.
    void Clean() {
        count &= 0xFF;
        buffer &= (uint64_t{1} << count) - 1;
    }

    static uint64_t Load64(const uint8_t* p) {
        if constexpr (std::endian::native == std::endian::little) {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            return word;
        } else {
            uint64_t word = 0;
            for (int i = 7; i >= 0; --i)
                word = word << 8 | p[i];
            return word;
        }
    }
};

} // namespace torvak
