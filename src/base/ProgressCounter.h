#pragma once
// The bytes a long command (create, append, extract, verify) has handled so far and the bytes
// it expects to handle in all, read by the progress line. Any thread may update it: the
// figures are only shown, so relaxed atomic operations are enough.

#include <atomic>
#include <cstdint>

namespace torvak {

class ProgressCounter {
public:
    void AddDone(uint64_t bytes) noexcept { m_done.fetch_add(bytes, std::memory_order_relaxed); }
    void AddTotal(uint64_t bytes) noexcept { m_total.fetch_add(bytes, std::memory_order_relaxed); }

    uint64_t Done() const noexcept { return m_done.load(std::memory_order_relaxed); }
    uint64_t Total() const noexcept { return m_total.load(std::memory_order_relaxed); }

    // True while a progress line shows these figures. Work whose only purpose is to tell the
    // total in advance is done only then.
    bool Watched() const noexcept { return m_watched.load(std::memory_order_relaxed); }
    void SetWatched(bool watched) noexcept { m_watched.store(watched, std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> m_done{0};
    std::atomic<uint64_t> m_total{0};
    std::atomic<bool> m_watched{false};
};

} // namespace torvak
