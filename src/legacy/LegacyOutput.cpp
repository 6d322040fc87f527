#include "legacy/LegacyOutput.h"

#include "base/CLogMan.h"
#include "base/RunContext.h"

#include <cstdio>

namespace torvak {

void LegacyConsoleOutput::Message(const std::string& line) {
    RunContext& tool = RunContext::Current();
    if (tool.HasLogMan()) {
        tool.LogMan().Print(line);
        return;
    }
    Write(line + "\n");
}

void LegacyConsoleOutput::Write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace torvak
