// The printable form of names: control bytes and UTF-8 encoded C1 controls become \xHH, every
// other byte (backslashes, other UTF-8 characters, bytes of broken UTF-8) is kept.

#include "base/NameUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace torvak::test {
namespace {

TEST(PrintableName, EscapesControlCharactersOnly) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"", ""},
        {"plain/name.txt", "plain/name.txt"},
        {"a\\b", "a\\b"},
        {"esc\x1b[31mred", "esc\\x1b[31mred"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\n\t\x1f\x7f", "\\x0a\\x09\\x1f\\x7f"},
        {" ~", " ~"},
        {"csi\xc2\x9b"
         "2J",
         "csi\\xc2\\x9b2J"},
        {"c1 first\xc2\x80 last\xc2\x9f", "c1 first\\xc2\\x80 last\\xc2\\x9f"},
        {"nbsp\xc2\xa0 and \xc3\xbc", "nbsp\xc2\xa0 and \xc3\xbc"},
        {"lone lead at end\xc2", "lone lead at end\xc2"},
        {"raw\x9b", "raw\x9b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrintableName(c.name), c.shown) << c.shown;
}

} // namespace
} // namespace torvak::test
