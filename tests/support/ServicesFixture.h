#pragma once
// Fixture of the byte-stream and file-service tests: a fresh temporary working directory, the
// options record in standard mode (tests switch backup mode on explicitly), and a clean last
// system error. Restores the previous state afterwards.

#include "base/COptions.h"
#include "cli/ArchiveTool.h"
#include "platform/SystemError.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace torvak::test {

class ServicesTest : public ::testing::Test {
protected:
    ServicesTest() : dir(true) {}

    void SetUp() override {
        COptions::Instance().backupArchive = false;
        platform::SetLastErrorCode(0);
    }
    void TearDown() override { COptions::Instance().backupArchive = false; }

    void SetBackupMode(bool on) { COptions::Instance().backupArchive = on; }

    TempDir dir; // also the working directory
};

} // namespace torvak::test
