#include "base/CConsoleLogMan.h"

#include "base/CUserInfo.h"

#include <cstdio>
#include <mutex>

namespace torvak {

void CConsoleLogMan::Print(const std::string& text) {
    // Standard output and standard error may be the same terminal: the progress line is
    // removed first and stays away until the line is out.
    const std::unique_lock<std::mutex> hold = HoldProgressLine();
    // A failing write or flush leaves the error indicator of stdout set; nothing else.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void CConsoleLogMan::PrintInfo(const CUserInfo& info) {
    Print(info.GetText());
}

} // namespace torvak
