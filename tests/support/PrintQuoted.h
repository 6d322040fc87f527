#pragma once
// Printing of test case values for test listings and failure messages.

#include <ostream>
#include <string_view>

namespace torvak::test {

// Writes text in double quotes with quote, backslash and every byte outside printable ASCII
// escaped, so that a case stays on one readable line.
inline void PrintQuoted(std::string_view text, std::ostream* os) {
    static const char kHex[] = "0123456789abcdef";
    *os << '"';
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\')
            *os << '\\' << c;
        else if (c >= 0x20 && c < 0x7f)
            *os << c;
        else
            *os << "\\x" << kHex[c >> 4] << kHex[c & 15];
    }
    *os << '"';
}

} // namespace torvak::test
