// The archive checksum: the reflected IEEE CRC-32 table with the register starting at 0 and
// no final inversion. Checked against known values, against zlib's crc32 through the identity
// ours(reg, data) == ~crc32(~reg, data), and fast paths against the bytewise definition over
// every length and alignment that reaches a different code path.

#include "compress/ArchiveChecksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace torvak {
namespace {

uint32_t ZlibOracle(uint32_t reg, const uint8_t* data, size_t length) {
    return ~static_cast<uint32_t>(crc32(~reg & 0xFFFFFFFFu, data, static_cast<uInt>(length)));
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> data(n);
    for (auto& b : data)
        b = static_cast<uint8_t>(rng());
    return data;
}

TEST(ArchiveChecksum, KnownValues) {
    const std::string abc = "abc";
    EXPECT_EQ(UpdateArchiveChecksum(0, abc.data(), abc.size()), 0xCA6598D0u);
    EXPECT_EQ(UpdateArchiveChecksumBytewise(0, abc.data(), abc.size()), 0xCA6598D0u);
    EXPECT_EQ(UpdateArchiveChecksumPortable(0, abc.data(), abc.size()), 0xCA6598D0u);
    EXPECT_EQ(ArchiveChecksumTable()[1], 0x77073096u);
    EXPECT_EQ(ArchiveChecksumTable()[255], 0x2D02EF8Du);
    // Nothing fed: the register is unchanged (0 for an empty entry, never inverted).
    EXPECT_EQ(UpdateArchiveChecksum(0, nullptr, 0), 0u);
    EXPECT_EQ(UpdateArchiveChecksum(0x12345678u, nullptr, 0), 0x12345678u);
    // Zero bytes keep a zero register at zero: no initial or final inversion.
    std::vector<uint8_t> zeros(1000, 0);
    EXPECT_EQ(UpdateArchiveChecksum(0, zeros.data(), zeros.size()), 0u);
}

TEST(ArchiveChecksum, MatchesZlibIdentity) {
    auto data = RandomBytes(70000, 1);
    const uint32_t seeds[] = {0u, 1u, 0xCA6598D0u, 0xFFFFFFFFu, 0x80000000u};
    const size_t lengths[] = {0, 1, 3, 15, 16, 63, 64, 65, 127, 128, 1000, 65536, 70000};
    for (uint32_t seed : seeds)
        for (size_t n : lengths)
            EXPECT_EQ(UpdateArchiveChecksum(seed, data.data(), n), ZlibOracle(seed, data.data(), n))
                << "seed " << seed << " length " << n;
}

// Every length up to 600 at every alignment within 16 bytes: crosses the 64-byte entry of the
// folding path, the 256-byte entry of the wide folding path and its 256- and 64-byte steps,
// the 16-byte tail loop and the slice-by-8 tail.
TEST(ArchiveChecksum, FastPathsEqualBytewiseForAllLengthsAndAlignments) {
    auto data = RandomBytes(700, 2);
    for (size_t offset = 0; offset < 16; ++offset)
        for (size_t n = 0; n + offset <= 616; ++n) {
            const uint8_t* p = data.data() + offset;
            uint32_t expected = UpdateArchiveChecksumBytewise(0x5A5A5A5Au, p, n);
            ASSERT_EQ(UpdateArchiveChecksum(0x5A5A5A5Au, p, n), expected)
                << "offset " << offset << " length " << n;
            ASSERT_EQ(UpdateArchiveChecksumPortable(0x5A5A5A5Au, p, n), expected)
                << "offset " << offset << " length " << n;
        }
}

// The register carries across calls: any split of the data gives the checksum of the whole.
TEST(ArchiveChecksum, SplitDataEqualsWhole) {
    auto data = RandomBytes(200000, 3);
    const uint32_t whole = UpdateArchiveChecksum(0, data.data(), data.size());
    EXPECT_EQ(whole, UpdateArchiveChecksumBytewise(0, data.data(), data.size()));
    const size_t pieces[][3] = {{65536, 65536, 65536}, {1, 63, 1000}, {100000, 7, 17},
                                {0, 199999, 0},        {64, 64, 64},  {65535, 1, 65537}};
    for (const auto& split : pieces) {
        uint32_t reg = 0;
        size_t pos = 0;
        for (size_t n : split) {
            reg = UpdateArchiveChecksum(reg, data.data() + pos, n);
            pos += n;
        }
        reg = UpdateArchiveChecksum(reg, data.data() + pos, data.size() - pos);
        EXPECT_EQ(reg, whole) << split[0] << "/" << split[1] << "/" << split[2];
    }
}

// Pieces checked apart from a register of 0 and joined give the checksum of the whole; zlib's
// own combine of the usual CRC-32 is an independent oracle for the raw registers (the start and
// final inversions cancel out of the combination).
TEST(ArchiveChecksum, CombinedPiecesEqualWhole) {
    auto data = RandomBytes(200000, 5);
    const uint32_t whole = UpdateArchiveChecksum(0, data.data(), data.size());
    const size_t cuts[] = {0, 1, 63, 64, 65535, 65536, 65537, 131072, 199999, 200000};
    for (size_t cut : cuts) {
        const uint32_t first = UpdateArchiveChecksum(0, data.data(), cut);
        const uint32_t second = UpdateArchiveChecksum(0, data.data() + cut, data.size() - cut);
        EXPECT_EQ(CombineArchiveChecksum(first, second, data.size() - cut), whole) << cut;
        EXPECT_EQ(CombineArchiveChecksum(first, second, data.size() - cut),
                  static_cast<uint32_t>(
                      crc32_combine(first, second, static_cast<z_off_t>(data.size() - cut))))
            << cut;
    }
    // Many 64 KiB chunks and a short last one, joined in order.
    uint32_t joined = 0;
    for (size_t pos = 0; pos < data.size(); pos += 65536) {
        const size_t n = std::min<size_t>(65536, data.size() - pos);
        joined = CombineArchiveChecksum(joined, UpdateArchiveChecksum(0, data.data() + pos, n), n);
    }
    EXPECT_EQ(joined, whole);
}

} // namespace
} // namespace torvak
