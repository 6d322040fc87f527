#pragma once
// Fixture of the byte-stream and file-service tests: a fresh temporary working directory,
// standard mode (tests switch backup mode on explicitly and pass the flag to the services), and
// a clean last system error.

#include "platform/SystemError.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace torvak::test {

class ServicesTest : public ::testing::Test {
protected:
    ServicesTest() : dir(true) {}

    void SetUp() override { platform::SetLastErrorCode(0); }

    void SetBackupMode(bool on) { backup = on; }

    TempDir dir;         // also the working directory
    bool backup = false; // the backup flag the services are given
};

} // namespace torvak::test
