// The utility layer of the time-stamp client: error texts newest first, the low-memory state
// entered by a request that cannot be met, its refusals and fixed text, and its reset.

#include "manifest/SmfUtil.h"

#include <gtest/gtest.h>

namespace torvak {
namespace {

class SmfUtilTest : public ::testing::Test {
protected:
    void SetUp() override { SmfUtilResetLowMemory(); }
    void TearDown() override { SmfUtilResetLowMemory(); }
};

TEST_F(SmfUtilTest, NewestMessageInFront) {
    SmfUtilErrorInfo info;
    EXPECT_EQ(info.Text(), "");
    info.Add("Writing header failed: NiRawWrite(%d) == %d (%s)", 120, -4, "closed");
    info.Add("Timestamp request failed");
    info.SetCode(4);
    EXPECT_EQ(info.Text(),
              "Timestamp request failed <-- Writing header failed: NiRawWrite(120) == -4 (closed)");
    EXPECT_EQ(info.Code(), 4);
    const std::string longer(3000, 'x'); // beyond the first 1,024 characters
    info.Add("%s", longer.c_str());
    EXPECT_EQ(info.Text().substr(0, 3005), longer + " <-- ");
    info.Clear();
    EXPECT_EQ(info.Code(), 0);
    EXPECT_EQ(info.Text(), "");
}

TEST_F(SmfUtilTest, RequestsAreMet) {
    auto bytes = SmfUtilAllocateBytes(1000);
    auto chars = SmfUtilAllocateChars(0);
    ASSERT_NE(bytes, nullptr);
    ASSERT_NE(chars, nullptr);
    bytes[999] = 1;
    EXPECT_FALSE(SmfUtilLowMemory());
}

TEST_F(SmfUtilTest, FailedRequestEntersTheLowMemoryState) {
    EXPECT_EQ(SmfUtilAllocateBytes(kSmfUtilMaxRequest + 1), nullptr);
    EXPECT_TRUE(SmfUtilLowMemory());
    // Every further request is refused, however small.
    EXPECT_EQ(SmfUtilAllocateChars(1), nullptr);
    EXPECT_EQ(SmfUtilAllocateBytes(1), nullptr);
    SmfUtilErrorInfo info;
    info.Add("Timestamp request failed");
    EXPECT_EQ(info.Code(), kSmfUtilLowMemoryCode);
    EXPECT_EQ(info.Text(), kSmfUtilLowMemoryText);
    // Setting up the next request leaves the state.
    SmfUtilResetLowMemory();
    EXPECT_NE(SmfUtilAllocateChars(1), nullptr);
}

} // namespace
} // namespace torvak
