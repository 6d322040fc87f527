// Property: reading through the window gives exactly the bytes and positions that reading the
// source directly gives, for any mix of short reads, large reads, skips and moves, and the
// source is where the window says once the window lets it go.
#include "archive/ReadWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace torvak {
namespace {

// A file in memory that counts its reads.
struct MemorySource {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
    int reads = 0;
    bool failNext = false;

    bool Read(void* buffer, uint32_t count, uint32_t& done) {
        ++reads;
        if (failNext) {
            failNext = false;
            done = 0;
            return false;
        }
        const uint64_t available = position < bytes.size() ? bytes.size() - position : 0;
        done = static_cast<uint32_t>(std::min<uint64_t>(count, available));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), done,
                    static_cast<uint8_t*>(buffer));
        position += done;
        return true;
    }
    bool Seek(uint64_t to) {
        position = to;
        return true;
    }
};

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
    return bytes;
}

TEST(ReadWindow, RandomReadsSkipsAndMovesMatchTheSource) {
    MemorySource source{Pattern(300000)};
    ReadWindow<MemorySource> window(4096, 0);
    std::mt19937 random(7);
    uint64_t expected = 0;
    for (int step = 0; step < 5000; ++step) {
        const int kind = static_cast<int>(random() % 10);
        if (kind < 6) {
            const uint32_t count = kind < 4 ? random() % 100 : random() % 10000;
            std::vector<uint8_t> got(count);
            uint32_t done = 0;
            ASSERT_TRUE(window.Read(source, got.data(), count, done));
            const uint64_t left =
                expected < source.bytes.size() ? source.bytes.size() - expected : 0;
            ASSERT_EQ(done, std::min<uint64_t>(count, left)) << step;
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + done,
                                   source.bytes.begin() + static_cast<std::ptrdiff_t>(expected)))
                << step;
            expected += done;
        } else if (kind < 9) {
            // A move forward or back, near or far.
            const uint64_t to =
                kind == 8 ? random() % source.bytes.size()
                          : std::min<uint64_t>(expected + random() % 300, source.bytes.size());
            ASSERT_TRUE(window.SeekTo(source, to));
            expected = to;
        } else {
            // The source handed back and moved by someone else, then taken again.
            ASSERT_TRUE(window.Drop(source));
            ASSERT_EQ(source.position, expected) << step;
            source.position = expected = random() % source.bytes.size();
            window.Reset(expected);
        }
        ASSERT_EQ(window.Position(), expected) << step;
    }
}

TEST(ReadWindow, SmallReadsShareOneSourceReadAndLargeOnesGoStraightThrough) {
    MemorySource source{Pattern(100000)};
    ReadWindow<MemorySource> window(8192, 0);
    uint8_t small[34];
    uint32_t done = 0;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(window.Read(source, small, sizeof small, done));
    EXPECT_EQ(source.reads, 1);               // 3400 bytes from one 8 KiB read
    ASSERT_TRUE(window.SeekTo(source, 5000)); // inside the buffer: no move of the source
    EXPECT_EQ(source.position, 8192u);
    std::vector<uint8_t> large(50000);
    ASSERT_TRUE(window.Read(source, large.data(), 50000, done));
    EXPECT_EQ(done, 50000u);
    EXPECT_TRUE(std::equal(large.begin(), large.end(), source.bytes.begin() + 5000));
    EXPECT_EQ(source.reads, 2); // the buffered rest, then one read of the remainder
    EXPECT_EQ(window.Position(), 55000u);
}

TEST(ReadWindow, AFailedSourceReadIsReportedAndTheEndOfFileIsAShortRead) {
    MemorySource source{Pattern(1000)};
    ReadWindow<MemorySource> window(4096, 0);
    uint8_t buffer[2000];
    uint32_t done = 0;
    source.failNext = true;
    EXPECT_FALSE(window.Read(source, buffer, 10, done));
    EXPECT_TRUE(window.Read(source, buffer, 2000, done));
    EXPECT_EQ(done, 1000u);
    EXPECT_TRUE(window.Read(source, buffer, 10, done));
    EXPECT_EQ(done, 0u);
}

} // namespace
} // namespace torvak
