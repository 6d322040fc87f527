// The text of the progress line (bytes done of the total, rate, time left) and the counter it
// reads, which several threads update at once.

#include "base/ProgressLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace torvak::test {
namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;
constexpr uint64_t kGiB = 1024 * kMiB;

TEST(ProgressLine, ByteCounts) {
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1024 * 1024 - 52, "1023.9 KiB"},
        {1024 * 1024 - 51, "1.0 MiB"}, // would round to "1024.0 KiB"
        {5 * kMiB, "5.0 MiB"},
        {3 * kGiB / 2, "1.5 GiB"},
        {1024 * kGiB, "1.0 TiB"},
        {UINT64_MAX, "16.0 EiB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatByteCount(c.bytes), c.text) << c.bytes;
}

TEST(ProgressLine, Text) {
    struct Case {
        uint64_t done;
        uint64_t total;
        int64_t elapsedMs;
        const char* text;
    };
    const Case cases[] = {
        {512 * kMiB, kGiB, 4000, "TORVAK: 512.0 MiB of 1.0 GiB (50%), 128.0 MiB/s, 0:04 left"},
        {kGiB, kGiB, 8000, "TORVAK: 1.0 GiB of 1.0 GiB (100%), 128.0 MiB/s, 0:00 left"},
        // Whole percents, rounded down: 99.9% is not done.
        {999, 1000, 1000, "TORVAK: 999 B of 1000 B (99%), 999 B/s, 0:00 left"},
        // No rate yet: no time left either.
        {0, kGiB, 1500, "TORVAK: 0 B of 1.0 GiB (0%), 0 B/s, --:-- left"},
        {kMiB, kGiB, 0, "TORVAK: 1.0 MiB of 1.0 GiB (0%), 0 B/s, --:-- left"},
        // From an hour on the time left has hours.
        {kMiB, 10 * kGiB, 1000, "TORVAK: 1.0 MiB of 10.0 GiB (0%), 1.0 MiB/s, 2:50:39 left"},
        {90 * kMiB, 100 * kMiB, 9000, "TORVAK: 90.0 MiB of 100.0 MiB (90%), 10.0 MiB/s, 0:01 left"},
        {kMiB, 601 * kMiB, 1000, "TORVAK: 1.0 MiB of 601.0 MiB (0%), 1.0 MiB/s, 10:00 left"},
        // An estimated total that turned out short is shown as the bytes done.
        {2048, 1024, 1000, "TORVAK: 2.0 KiB of 2.0 KiB (100%), 2.0 KiB/s, 0:00 left"},
        // Unknown total: bytes and rate only.
        {3 * kMiB, 0, 2000, "TORVAK: 3.0 MiB, 1.5 MiB/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatProgress(c.done, c.total, c.elapsedMs), c.text) << c.text;
}

TEST(ProgressCounter, UpdatesFromSeveralThreadsAllCount) {
    ProgressCounter counter;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&counter] {
            for (int i = 0; i < 25000; ++i) {
                counter.AddDone(3);
                counter.AddTotal(5);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(counter.Done(), 300000u);
    EXPECT_EQ(counter.Total(), 500000u);
    EXPECT_FALSE(counter.Watched());
}

} // namespace
} // namespace torvak::test
