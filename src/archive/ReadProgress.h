#pragma once
// Counts the bytes of one archive being read into a ProgressCounter, each byte once, however
// many readers pass over it (the reader and its read-ahead thread): each reader tells the
// furthest position it has reached, and only the part beyond what was counted before is
// added. Safe to call from several threads.

#include "base/ProgressCounter.h"

#include <atomic>
#include <cstdint>

namespace torvak {

class ReadProgress {
public:
    // counter must outlive this object.
    explicit ReadProgress(ProgressCounter& counter) : m_counter(counter) {}

    ReadProgress(const ReadProgress&) = delete;
    ReadProgress& operator=(const ReadProgress&) = delete;

    // A reader has reached position (bytes from the start of the archive).
    void Reach(uint64_t position) noexcept {
        uint64_t counted = m_counted.load(std::memory_order_relaxed);
        while (position > counted) {
            if (m_counted.compare_exchange_weak(counted, position, std::memory_order_relaxed)) {
                m_counter.AddDone(position - counted);
                return;
            }
        }
    }

private:
    ProgressCounter& m_counter;
    std::atomic<uint64_t> m_counted{0};
};

} // namespace torvak
