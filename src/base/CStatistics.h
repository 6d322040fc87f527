#pragma once

#include "base/CUserInfo.h"
#include "base/ProgressCounter.h"

#include <cstdint>

namespace torvak {

// Figures printed with -n after a run that did not fail: run time and entries processed.
class CStatistics : public CUserInfo {
public:
    // "Printing program statistics for TORVAK...\n"
    // "time elapsed: hh:mm:ss (hh:mm:ss)\n"
    // "Files processed: N" (no final line feed; Print adds it).
    std::string GetText() const override;

    // Counts one processed entry.
    void AddFile() { ++m_filesProcessed; }
    uint32_t FilesProcessed() const { return m_filesProcessed; }

    void SetElapsed(int64_t seconds) { m_elapsed = seconds; }
    int64_t Elapsed() const { return m_elapsed; }

    // Bytes handled and expected by the command, for the progress line (never printed with
    // the statistics). Safe to update from any thread.
    ProgressCounter& Progress() { return m_progress; }

private:
    uint32_t m_filesProcessed = 0;
    int64_t m_elapsed = 0;
    ProgressCounter m_progress;
};

} // namespace torvak
