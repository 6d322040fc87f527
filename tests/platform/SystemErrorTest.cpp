/*
 * Checks that error code zero gives empty text, and that the text for a code, whether taken from
 * the last error or given by number, has no trailing line break.
 */
#include "platform/SystemError.h"

#include <gtest/gtest.h>

namespace torvak::platform {
namespace {

TEST(SystemError, ZeroCodeHasNoText) {
    SetLastErrorCode(0);
    EXPECT_EQ(LastErrorText(), "");
    EXPECT_EQ(ErrorText(0), "");
}

TEST(SystemError, TextOfCodeHasNoLineBreak) {
    SetLastErrorCode(2); // ENOENT
    std::string text = LastErrorText();
    EXPECT_EQ(text, "No such file or directory");
    EXPECT_EQ(ErrorText(2), text);
}

} // namespace
} // namespace torvak::platform
