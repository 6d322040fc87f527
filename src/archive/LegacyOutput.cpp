/*
 * Routes message lines through the tool's log manager when it has one; otherwise writes them, line
 * feed added, straight to standard output.
 */
#include "archive/LegacyOutput.h"

#include "driver/ArchiveTool.h"
#include "driver/CLogMan.h"

#include <cstdio>

namespace torvak {

void LegacyConsoleOutput::Message(const std::string& line) {
    ArchiveTool& tool = ArchiveTool::Instance();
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
