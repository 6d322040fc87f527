#pragma once

#include "base/CUserInfo.h"

namespace torvak {

// The usage text, printed by a run without arguments: synopsis of every command, the option
// table, examples and explanatory paragraphs. Every block ends with an empty line.
class CUsage : public CUserInfo {
public:
    std::string GetText() const override;
};

} // namespace torvak
