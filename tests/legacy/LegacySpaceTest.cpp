// The free-space buckets of the legacy reader (-s): what an entry needs, where it is counted,
// whole kilobytes with the remainder carried, and the two reports.

#include "legacy/LegacySpace.h"
#include "legacy/LegacyError.h"
#include "platform/TestSeams.h"
#include "support/TempDir.h"
#include "support/seams/EnvironmentSeams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace torvak {
namespace {

TEST(LegacySpaceTest, BucketsAreTheNearestExistingDirectories) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "a/b");
    LegacySpaceBuckets buckets;
    EXPECT_EQ(buckets.Add(dir / "a/b/new/deeper/file", 4096), 0);
    EXPECT_EQ(buckets.Add(dir / "a/b/file", 2048), 0);
    EXPECT_EQ(buckets.Add(dir / "a/other", 1024), 1);
    EXPECT_EQ(buckets.Add("no-such-dir/x/y", 1024), 2); // nothing exists above it
    ASSERT_EQ(buckets.Buckets().size(), 3u);
    EXPECT_EQ(buckets.Buckets()[0].directory, dir / "a/b");
    EXPECT_EQ(buckets.Buckets()[0].kilobytes, 6u);
    EXPECT_EQ(buckets.Buckets()[1].directory, dir / "a");
    EXPECT_EQ(buckets.Buckets()[2].directory, ".");
}

TEST(LegacySpaceTest, RemaindersCarryAndExistingFilesCount) {
    test::TempDir dir;
    dir.WriteFile("old", std::string(3000, 'x'));
    LegacySpaceBuckets buckets;
    buckets.Add(dir / "f1", 1000); // 0 KB, 1000 bytes kept
    EXPECT_EQ(buckets.Buckets()[0].kilobytes, 0u);
    EXPECT_EQ(buckets.Buckets()[0].remainder, 1000u);
    buckets.Add(dir / "f2", 100); // 1100 bytes: 1 KB, 76 kept
    EXPECT_EQ(buckets.Buckets()[0].kilobytes, 1u);
    EXPECT_EQ(buckets.Buckets()[0].remainder, 76u);
    buckets.Add(dir / "old", 2000); // smaller than the file that is there: nothing more
    buckets.Add(dir / "old", 5048); // 2048 more than the existing 3000 bytes: 2 KB
    EXPECT_EQ(buckets.Buckets()[0].kilobytes, 3u);
    EXPECT_EQ(buckets.Buckets()[0].remainder, 76u);
}

TEST(LegacySpaceTest, Reports) {
    LegacySpaceBuckets buckets;
    buckets.Add("/no-such-legacy-file", 10 * 1024); // bucket "/"
    buckets.Add("no-such-dir/file", 3 * 1024);      // bucket "."
    EXPECT_EQ(buckets.RequiredReport(), "The extraction requires the following free space:\n"
                                        "    10 KBytes on /\n"
                                        "    3 KBytes on .\n");

    std::map<std::string, uint64_t> free = {{"/", 4 * 1024}, {".", 3 * 1024}};
    auto query = [&](const std::string& directory, uint64_t& bytes) {
        bytes = free.at(directory);
        return true;
    };
    EXPECT_EQ(buckets.Check(query), "The extraction failed due to missing free space:\n"
                                    "    6 KBytes missing on /\n");
    free["/"] = 10 * 1024 + 1023;
    EXPECT_EQ(buckets.Check(query), "");
    free["."] = 2047; // one whole kilobyte free, three needed
    EXPECT_EQ(buckets.Check(query), "The extraction failed due to missing free space:\n"
                                    "    2 KBytes missing on .\n");
    // A volume whose free space is unknown is not checked.
    EXPECT_EQ(buckets.Check([](const std::string&, uint64_t&) { return false; }), "");
}

TEST(LegacySpaceTest, VolumeQueryFollowsThePlatform) {
    test::TempDir dir;
    test::InstallEnvironmentSeams();
    setenv("TORVAK_TEST_FREE_SPACE", "12345", 1);
    uint64_t bytes = 0;
    EXPECT_TRUE(LegacyVolumeFreeSpace(dir.Path(), bytes));
    EXPECT_EQ(bytes, 12345u);
    setenv("TORVAK_TEST_FREE_SPACE", "unsupported", 1);
    EXPECT_FALSE(LegacyVolumeFreeSpace(dir.Path(), bytes));
    setenv("TORVAK_TEST_FREE_SPACE", "fail", 1);
    try {
        LegacyVolumeFreeSpace(dir.Path(), bytes);
        ADD_FAILURE() << "a failed query was not reported";
    } catch (const LegacyError& error) {
        EXPECT_EQ(error.code, LEGACY_E_DISK_SPACE);
        EXPECT_EQ(error.Text().rfind("TORVAK: error in CUtils::GetDiskFreeSpace() for " +
                                         dir.Path() + " (error 38). ",
                                     0),
                  0u)
            << error.Text();
    }
    unsetenv("TORVAK_TEST_FREE_SPACE");
    platform::InstallTestSeams({});
}

} // namespace
} // namespace torvak
