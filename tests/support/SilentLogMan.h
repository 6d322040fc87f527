#pragma once
// A log manager that prints nothing, for tests that drive code which reports progress.

#include "base/CLogMan.h"

#include <string>

namespace torvak::test {

class SilentLogMan : public CLogMan {
public:
    void Print(const std::string&) override {}
    void PrintInfo(const CUserInfo&) override {}
};

} // namespace torvak::test
