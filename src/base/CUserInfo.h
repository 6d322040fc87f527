#pragma once

#include <string>

namespace torvak {

// Everything the program shows to the user: error objects, the usage text, the statistics,
// the free-space report and the description of a listed entry. The log manager prints any
// of them with PrintInfo.
class CUserInfo {
public:
    // The text to show, as a new string owned by the caller.
    virtual std::string GetText() const = 0;
    virtual ~CUserInfo() = default;
};

} // namespace torvak
