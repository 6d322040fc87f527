#pragma once

#include "base/CLogMan.h"

namespace torvak {

// The log manager of the program: writes to standard output (the C stream, so that the -e
// redirection captures it) and flushes after every line. Nothing goes to standard error.
class CConsoleLogMan : public CLogMan {
public:
    // Writes text and a line feed to standard output and flushes. Allocates nothing, so it
    // can report memory exhaustion.
    void Print(const std::string& text) override;
    void PrintInfo(const CUserInfo& info) override;
};

} // namespace torvak
