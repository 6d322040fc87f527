// The free-space check's building blocks: the deepest existing directory of a path (including
// paths of which no prefix exists, which must never be read before their first character), the
// grouping of entries into volume records, and the report with the free space chosen through
// the test seam of the platform.

#include "support/ServicesFixture.h"

#include "base/CExcept.h"
#include "base/COptions.h"
#include "base/RunContext.h"
#include "commands/CSpaceInfo.h"
#include "platform/TestSeams.h"
#include "platform/VolumeSpace.h"
#include "support/seams/EnvironmentSeams.h"

#include <cstdlib>
#include <filesystem>

namespace torvak::test {
namespace {

namespace fs = std::filesystem;

class SpaceInfoTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        fs::create_directories("a/b");
        dir.WriteFile("a/file", "12345");
        InstallEnvironmentSeams();
    }
    void TearDown() override {
        unsetenv(kFreeSpaceVariable);
        platform::InstallTestSeams({});
        ServicesTest::TearDown();
    }
    void Override(const std::string& rules) { setenv(kFreeSpaceVariable, rules.c_str(), 1); }

    RunContext context;
};

struct TargetCase {
    const char* path;
    const char* expected;
};

TEST_F(SpaceInfoTest, TargetDirectoryIsTheDeepestExistingPrefix) {
    const TargetCase cases[] = {
        {"./a/b/c/d.txt", "./a/b"},
        {"./a/b/new.txt", "./a/b"},
        {"./a/x/y/z", "./a"},
        {"./new", "."},
        {"a/b/", "a/b"},        // the path itself is never tested, only its prefixes
        {"a\\b\\f", "a"},       // backslashes separate too ("a\\b" is no directory here)
        {"a/file/x", "a/file"}, // the existence test decides, not the kind of file
        // Paths beginning with '/': the root when nothing longer exists.
        {"/no-such-dir-for-torvak/x/y", "/"},
        {"/", "/"},
        {"//x", "/"},
        // No prefix exists and the path does not begin with '/': the current directory.
        {"missing/deeper/x", "."},
        {"missing", "."},
        {"", "."},
        {"\\", "."},
        {"\\x\\y", "."},
        {"C:/no/such", "."},
    };
    for (const TargetCase& c : cases)
        EXPECT_EQ(CSpaceInfo::TargetDirectory(c.path), c.expected) << c.path;
}

TEST_F(SpaceInfoTest, EntriesJoinTheFirstRelatedRecordOnTheSameVolume) {
    Override("1000000");
    CSpaceInfo info(context);
    info.AddSize("a/b/one", 100); // ./a/b
    info.AddSize("a/two", 10);    // ./a contains in ./a/b: same volume, joins it
    info.AddSize("other/x", 1);   // . is contained in ./a/b: joins it too
    info.AddSize("a/b", 0);       // nothing needed: no record
    info.AddSize("a/file", 5);    // overwrites a file of 5 bytes: nothing needed
    info.AddSize("a/file", 7);    // 2 bytes more than the file has
    ASSERT_EQ(info.Volumes().size(), 1u);
    EXPECT_EQ(info.Volumes()[0].directory, "./a/b");
    EXPECT_EQ(info.Volumes()[0].needed, 113.0);
}

TEST_F(SpaceInfoTest, UnrelatedTextsOrDifferentFreeSpaceMakeNewRecords) {
    fs::create_directories("c");
    Override(dir / "a/b" + "=5000;1000000");
    CSpaceInfo info(context);
    info.AddSize("a/x", 1);   // ./a
    info.AddSize("c/x", 2);   // ./c: no text relation to ./a
    info.AddSize("a/b/x", 4); // ./a/b: related to ./a, but another free space
    info.AddSize("a/y", 8);   // ./a again: equal directory text
    ASSERT_EQ(info.Volumes().size(), 3u);
    EXPECT_EQ(info.Volumes()[0].directory, "./a");
    EXPECT_EQ(info.Volumes()[0].needed, 9.0);
    EXPECT_EQ(info.Volumes()[1].directory, "./c");
    EXPECT_EQ(info.Volumes()[2].directory, "./a/b");
}

TEST_F(SpaceInfoTest, ExtractDirectoryIsTheBaseOfRelativeNames) {
    Override("1000000");
    context.EditOptions().extractDir = "a\\b";
    CSpaceInfo info(context);
    info.AddSize("x/y", 1);
    info.AddSize("dd:z/w", 2); // relative: the join drops everything up to the first ':'
    info.AddSize("C:z/w", 4);  // absolute by the archiver's rule: not joined, nothing exists
    ASSERT_EQ(info.Volumes().size(), 2u);
    EXPECT_EQ(info.Volumes()[0].directory, "a/b");
    EXPECT_EQ(info.Volumes()[0].needed, 3.0);
    EXPECT_EQ(info.Volumes()[1].directory, ".");
    EXPECT_EQ(info.Volumes()[1].needed, 4.0);
}

// A volume line: tab, the KB figure right-aligned in 15 characters, " KB in ", the directory.
std::string Line(const std::string& kb, const std::string& directory) {
    return "\t" + std::string(15 - kb.size(), ' ') + kb + " KB in " + directory;
}

TEST_F(SpaceInfoTest, ReportTexts) {
    const std::string cwd = fs::current_path().string();
    {
        CSpaceInfo info(context);
        EXPECT_EQ(info.GetText(), "\nThe extraction does not require free disk space (maybe\n"
                                  "the extraction will only overwrite existing files of\n"
                                  "greater or equal size or the uncompressed size of each\n"
                                  "file in the archive is zero).");
        EXPECT_EQ(context.ExitCode(), 0);
    }
    Override(dir / "a/b" + "=2048;10485760");
    CSpaceInfo info(context);
    info.AddSize("new", 1536);    // .
    info.AddSize("c/d/e", 1536);  // . again (c does not exist)
    info.AddSize("a/b/x", 3072);  // ./a/b: related to ., but 2 KB free: a record of its own
    info.AddSize("a/x", 1048576); // ./a: related to . and the same free space: joins it
    ASSERT_EQ(info.Volumes().size(), 2u);
    EXPECT_EQ(info.GetText(), "\nThere is free space missing... \n" + Line("1", "./a/b"));
    EXPECT_EQ(context.ExitCode(), 30);

    // The report reads the volumes afresh: with space everywhere it shows every record, "."
    // as the working directory, amounts rounded to whole KB.
    context.SetExitCode(0);
    Override("10485760");
    EXPECT_EQ(info.GetText(), "\nThe extraction requires approximately...\n" + Line("1027", cwd) +
                                  Line("3", "./a/b"));
    EXPECT_EQ(context.ExitCode(), 0);
}

} // namespace
} // namespace torvak::test
