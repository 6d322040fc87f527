#pragma once
// LSB-first bit writer for the Deflate compressor. Bits collect in a 64-bit register and go
// out a whole number of bytes at a time with one unaligned 8-byte store, so the destination
// needs 8 bytes of slack beyond the bytes it will finally hold. The bytes are exactly those
// of a writer that emits bit by bit; only whole bytes leave the register, the (at most 7)
// remaining bits wait there for the next block.

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace torvak {

static_assert(std::endian::native == std::endian::little,
              "the bit writer stores little-endian words");

class DeflateBitWriter {
public:
    // Forgets every bit (start of a stream).
    void Reset() {
        bits_ = 0;
        count_ = 0;
        out_ = nullptr;
    }

    // Directs whole bytes to dst from now on.
    void Begin(uint8_t* dst) { out_ = dst; }

    // Appends the n low bits of value (value has no bits above them). Fewer than 64 bits
    // may be held between two calls of Drain; Put never writes memory.
    void Put(uint64_t value, unsigned n) {
        assert(count_ + n < 64 && value >> n == 0);
        bits_ |= value << count_;
        count_ += n;
    }

    // Writes out the whole bytes held; afterwards at most 7 bits remain.
    void Drain() {
        assert(count_ < 64);
        uint64_t v = bits_;
        std::memcpy(out_, &v, 8);
        out_ += count_ >> 3;
        bits_ >>= count_ & ~7u; // the whole bytes' bits
        count_ &= 7;
    }

    // Pads the held bits with zeros to a byte boundary and writes them out.
    void AlignToByte() {
        Drain();
        if (count_ != 0) {
            *out_++ = static_cast<uint8_t>(bits_);
            bits_ = 0;
            count_ = 0;
        }
    }

    // Writes one whole byte; the bit register must be empty.
    void PutByte(uint8_t b) {
        assert(count_ == 0);
        *out_++ = b;
    }

    uint8_t* Position() const { return out_; }
    unsigned HeldBits() const { return count_; }

private:
    uint64_t bits_ = 0;
    unsigned count_ = 0;
    uint8_t* out_ = nullptr;
};

} // namespace torvak
