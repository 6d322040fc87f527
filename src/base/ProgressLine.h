#pragma once
// One self-updating line on standard error that tells how far a long command has come: bytes
// done of the total, the rate and the time left, e.g.
//
//   TORVAK: 1.2 GiB of 3.4 GiB (35%), 68.1 MiB/s, 0:33 left
//
// It is meant for a person watching a terminal: the driver shows it only when standard error
// is a terminal and the output is not redirected to a file (-e), so scripts and log files see
// exactly the program's normal output. A thread of its own redraws the line from a
// ProgressCounter that the commands update; the commands never wait for it. The line first
// appears once the run has taken longer than a delay (a second by default), so short runs show
// nothing at all. The log manager holds the line off (Hold) while it prints, so that no output
// line is ever written into the middle of the progress line; the line is redrawn at the next
// update.

#include "base/ProgressCounter.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace torvak {

// The text of the line for done of total bytes after elapsedMs milliseconds. A total of 0 is
// unknown: only the bytes done and the rate are shown. A total below done (the estimate was
// short) is shown as done. The time left is "--:--" until a rate is known.
std::string FormatProgress(uint64_t done, uint64_t total, int64_t elapsedMs);

// A byte count with a binary unit and one decimal below 1000 units: "512 B", "1.5 KiB",
// "63.9 MiB", "1023.0 MiB" ... "2.0 GiB".
std::string FormatByteCount(uint64_t bytes);

class ProgressLine {
public:
    // counter must outlive the line. delayMs: how long a run goes before the line appears;
    // intervalMs: time between redraws.
    ProgressLine(ProgressCounter& counter, int64_t delayMs, int64_t intervalMs);
    // Stops (see Stop).
    ~ProgressLine();

    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Marks the counter as watched and starts the drawing thread; the run's clock starts now.
    void Start();
    // Stops the thread, removes the line from the terminal when it is shown, and marks the
    // counter as no longer watched. Safe to call more than once.
    void Stop();

    // Removes the line from the terminal when it is shown and keeps it away until the lock
    // returned is released. Does not allocate.
    [[nodiscard]] std::unique_lock<std::mutex> Hold();

private:
    void Run();
    // Both with m_mutex held.
    void DrawLocked();
    void ClearLocked();

    ProgressCounter& m_counter;
    const int64_t m_delayMs;
    const int64_t m_intervalMs;
    int64_t m_startMs = 0;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_shown = false; // the line is on the terminal
    std::thread m_thread;
};

} // namespace torvak
