#include "legacy/LegacyOutput.h"

#include "base/CLogMan.h"

#include <cstdio>
#include <mutex>

namespace torvak {

void LegacyConsoleOutput::Message(const std::string& line) {
    if (m_logMan != nullptr) {
        m_logMan->Print(line);
        return;
    }
    Write(line + "\n");
}

void LegacyConsoleOutput::Write(const std::string& text) {
    // Not printed through the log manager, but kept out of its progress line all the same.
    std::unique_lock<std::mutex> hold;
    if (m_logMan != nullptr)
        hold = m_logMan->HoldProgressLine();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace torvak
