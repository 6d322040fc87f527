#include "legacy/LegacyOutput.h"

#include "base/CLogMan.h"

#include <cstdio>

namespace torvak {

void LegacyConsoleOutput::Message(const std::string& line) {
    if (m_logMan != nullptr) {
        m_logMan->Print(line);
        return;
    }
    Write(line + "\n");
}

void LegacyConsoleOutput::Write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace torvak
