#include "base/CConsoleLogMan.h"

#include "base/CUserInfo.h"

#include <cstdio>

namespace torvak {

void CConsoleLogMan::Print(const std::string& text) {
    // A failing write or flush leaves the error indicator of stdout set; nothing else.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void CConsoleLogMan::PrintInfo(const CUserInfo& info) {
    Print(info.GetText());
}

} // namespace torvak
