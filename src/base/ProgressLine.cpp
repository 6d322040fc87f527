/*
 * Builds and draws the progress line: FormatByteCount and FormatProgress turn the counter's
 * figures into text, and a ProgressLine runs a thread of its own that redraws that text every
 * interval. Start records the clock, marks the counter watched and starts Run; Run draws, then
 * waits on m_wake until the interval passes or Stop sets m_stop. Hold, Stop and every redraw take
 * m_mutex, so the line is never written while someone else holds it off, and m_shown records
 * whether there is anything on the terminal to erase.
 */
#include "base/ProgressLine.h"

#include "platform/Process.h"
#include "platform/Terminal.h"

#include <chrono>
#include <cstdio>

namespace torvak {

namespace {

// Moves to the start of the line and erases it to its end.
constexpr const char* kEraseLine = "\r\033[K";

// "m:ss", or "h:mm:ss" from an hour on.
std::string FormatDuration(uint64_t seconds) {
    char text[32];
    // For example 3725 seconds give "1:02:05" and 95 seconds give "1:35".
    if (seconds >= 3600)
        std::snprintf(
            text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
            static_cast<unsigned>(seconds % 3600 / 60), static_cast<unsigned>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                      static_cast<unsigned>(seconds % 60));
    return text;
}

} // namespace

std::string FormatByteCount(uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    // Counts below one KiB are shown whole with no decimal, e.g. "512 B".
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    // Rounded to one decimal, a value from 1023.95 on would read "1024.0": the next unit then.
    while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
        // For example 2147483648 bytes: 2097152 KiB, then 2048 MiB, then 2.0 GiB.
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string FormatProgress(uint64_t done, uint64_t total, int64_t elapsedMs) {
    std::string line = "TORVAK: " + FormatByteCount(done);
    const bool totalKnown = total != 0;
    if (totalKnown) {
        // Keeps the share at 100% at most, and keeps total - done below from wrapping around as an
        // unsigned value.
        if (total < done)
            total = done;
        const double share = static_cast<double>(done) * 100.0 / static_cast<double>(total);
        char text[16];
        // The cast drops the fraction, so 35.9% is shown as "35%".
        std::snprintf(text, sizeof text, " (%u%%)", static_cast<unsigned>(share));
        line += " of " + FormatByteCount(total) + text;
    }
    const double seconds = static_cast<double>(elapsedMs) / 1000.0;
    // An elapsed time of 0 or less gives a rate of 0 instead of a division by zero.
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    line += ", " + FormatByteCount(static_cast<uint64_t>(rate)) + "/s";
    if (totalKnown) {
        // Below one byte per second the time left would be huge, so a placeholder is shown. Adding
        // 0.5 rounds to the nearest second, e.g. 2.2 GiB left at 68.1 MiB/s gives about 33.08 s,
        // shown as "0:33".
        if (rate >= 1.0)
            line += ", " +
                    FormatDuration(
                        static_cast<uint64_t>(static_cast<double>(total - done) / rate + 0.5)) +
                    " left";
        else
            line += ", --:-- left";
    }
    return line;
}

ProgressLine::ProgressLine(ProgressCounter& counter, int64_t delayMs, int64_t intervalMs)
    : m_counter(counter), m_delayMs(delayMs), m_intervalMs(intervalMs > 0 ? intervalMs : 1) {}

ProgressLine::~ProgressLine() {
    Stop();
}

void ProgressLine::Start() {
    // A second Start while the thread runs does nothing.
    if (m_thread.joinable())
        return;
    m_startMs = platform::MonotonicMilliseconds();
    // Needed after an earlier Stop, which left m_stop set; without the reset the new Run would end
    // at once.
    m_stop = false;
    m_counter.SetWatched(true);
    m_thread = std::thread(&ProgressLine::Run, this);
}

void ProgressLine::Stop() {
    {
        // Stop is set and the line erased under the lock, so Run sees the flag when it next checks
        // its predicate and cannot draw again afterwards.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        ClearLocked();
    }
    // Wakes Run from its wait, so Stop does not sit out the rest of an interval before the join.
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_counter.SetWatched(false);
}

std::unique_lock<std::mutex> ProgressLine::Hold() {
    // The caller keeps the lock, so Run stays blocked before its next DrawLocked until the lock is
    // released; the line comes back at the next interval.
    std::unique_lock<std::mutex> lock(m_mutex);
    ClearLocked();
    return lock;
}

void ProgressLine::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        DrawLocked();
        // wait_for releases the lock while waiting; the predicate ends the wait at once when Stop
        // has already run, and it also covers spurious wake-ups.
        m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [this] { return m_stop; });
    }
}

void ProgressLine::DrawLocked() {
    const int64_t elapsed = platform::MonotonicMilliseconds() - m_startMs;
    const uint64_t done = m_counter.Done();
    const uint64_t total = m_counter.Total();
    // Nothing to tell yet, or a run too short to need telling.
    if (elapsed < m_delayMs || (done == 0 && total == 0))
        return;
    std::string line = FormatProgress(done, total, elapsed);
    // A line as wide as the terminal would wrap, and erasing would then leave its first part.
    const int columns = platform::StandardErrorColumns();
    // A width of 1 or less leaves the line uncut; with 80 columns at most 79 characters are
    // written.
    if (columns > 1 && line.size() >= static_cast<size_t>(columns))
        line.resize(static_cast<size_t>(columns) - 1);
    // The trailing erase removes what a longer earlier line left beyond the end of this one.
    platform::WriteStandardError("\r" + line + "\033[K");
    m_shown = true;
}

void ProgressLine::ClearLocked() {
    // Before the first draw, or after an earlier erase, nothing is written to the terminal.
    if (!m_shown)
        return;
    platform::WriteStandardError(kEraseLine);
    m_shown = false;
}

} // namespace torvak
