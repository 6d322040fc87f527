// Process services: working directory, directory change, time, environment, and the
// directory listing used for archive-name patterns.

#include "platform/Process.h"
#include "platform/DirectoryNames.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace torvak::platform {
namespace {

class TempDirTest : public ::testing::Test {
protected:
    // mkdtemp creates a directory with a unique name by replacing the Xs; the old working
    // directory is saved because some tests change into dir.
    void SetUp() override {
        char pattern[] = "/tmp/torvak-platform-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        old = std::filesystem::current_path();
    }
    void TearDown() override {
        // The working directory is restored before removal so the process is not left inside a
        // deleted directory.
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
    // Creates or truncates p and writes one byte.
    void Touch(const std::filesystem::path& p) { std::ofstream(p) << "x"; }

    std::filesystem::path dir;
    std::filesystem::path old;
};

TEST_F(TempDirTest, WorkingDirectoryFollowsChangeDirectory) {
    ASSERT_TRUE(ChangeDirectory(dir.string()));
    std::string cwd;
    ASSERT_TRUE(GetWorkingDirectory(cwd));
    // The comparison goes through canonical because the reported working directory may have
    // symbolic links in the temporary path resolved.
    EXPECT_EQ(std::filesystem::path(cwd), std::filesystem::canonical(dir));
    EXPECT_FALSE(ChangeDirectory((dir / "missing").string()));
    // The reason for the failure is left in errno.
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(TempDirTest, DeleteFileRemovesOnlyFiles) {
    Touch(dir / "f");
    EXPECT_TRUE(DeleteFile((dir / "f").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "f"));
    // A second delete of the same name fails with ENOENT.
    EXPECT_FALSE(DeleteFile((dir / "f").string()));
    EXPECT_EQ(errno, ENOENT);
    std::filesystem::create_directory(dir / "d");
    // DeleteFile does not remove a directory.
    EXPECT_FALSE(DeleteFile((dir / "d").string()));
    EXPECT_TRUE(std::filesystem::exists(dir / "d"));
}

TEST_F(TempDirTest, ListDirectoryNamesSortedWithoutDotEntries) {
    for (const char* name : {"b", "B", "a", ".hidden", "\xc3\xa9"})
        Touch(dir / name);
    std::filesystem::create_directory(dir / "sub");
    std::vector<std::string> names;
    ASSERT_TRUE(ListDirectoryNames(dir.string(), names));
    // Order is by byte value: '.' before 'B', uppercase before lowercase, and a name starting with
    // a byte above 0x7F last; "." and ".." are left out while other names starting with a dot
    // stay.
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "B", "a", "b", "sub", "\xc3\xa9"}));
}

TEST_F(TempDirTest, ListDirectoryNamesOfCurrentDirectory) {
    Touch(dir / "only");
    std::filesystem::current_path(dir);
    std::vector<std::string> names;
    // An empty path lists the current directory.
    ASSERT_TRUE(ListDirectoryNames("", names));
    EXPECT_EQ(names, std::vector<std::string>{"only"});
}

TEST_F(TempDirTest, ListDirectoryNamesFailsForMissingDirectory) {
    std::vector<std::string> names = {"stale"};
    EXPECT_FALSE(ListDirectoryNames((dir / "missing").string(), names));
    // The output is cleared on failure instead of keeping stale names.
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(errno, ENOENT);
}

// Redirection replaces the process's standard output: save and restore it around the test.
class RedirectTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Flushing before dup keeps output already buffered for the real standard output from
        // landing in the redirected file.
        std::fflush(stdout);
        saved = dup(1);
        ASSERT_GE(saved, 0);
    }
    void TearDown() override {
        std::fflush(stdout);
        // The flush lets redirected output reach its file before descriptor 1 is pointed back at
        // the saved one.
        dup2(saved, 1);
        close(saved);
        TempDirTest::TearDown();
    }
    static std::string Read(const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    int saved = -1;
};

TEST_F(RedirectTest, StandardOutputGoesToFileCreatedEmpty) {
    // The target already has content, so the check shows redirection truncates it.
    std::ofstream(dir / "out") << "old content that must go";
    ASSERT_TRUE(RedirectStandardOutput((dir / "out").string()));
    std::fputs("line\n", stdout);
    std::fflush(stdout);
    EXPECT_EQ(Read(dir / "out"), "line\n");
}

TEST_F(RedirectTest, FailureLeavesStandardOutputWorking) {
    ASSERT_TRUE(RedirectStandardOutput((dir / "first").string()));
    std::filesystem::create_directory(dir / "adir");
    // A directory cannot take the output; the earlier redirection must stay in force, so the next
    // line still lands in "first".
    EXPECT_FALSE(RedirectStandardOutput((dir / "adir").string()));
    std::fputs("still here\n", stdout);
    std::fflush(stdout);
    EXPECT_EQ(Read(dir / "first"), "still here\n");
}

TEST(Process, CurrentTimeIsWallClockSeconds) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Two seconds of slack covers a second boundary passing between the two readings.
    EXPECT_LE(std::abs(CurrentTimeSeconds() - now), 2);
}

TEST(Process, Environment) {
    setenv("TORVAK_TEST_VARIABLE", "value", 1);
    std::string value;
    EXPECT_TRUE(GetEnvironment("TORVAK_TEST_VARIABLE", value));
    EXPECT_EQ(value, "value");
    unsetenv("TORVAK_TEST_VARIABLE");
    EXPECT_FALSE(GetEnvironment("TORVAK_TEST_VARIABLE", value));
    // A missing variable empties value as well as returning false.
    EXPECT_EQ(value, "");
}

TEST(Process, FileCreationMaskIsReadWithoutChangingIt) {
    // The original mask is saved to be restored at the end and before a skip.
    const mode_t original = umask(022);
    for (const mode_t mask : {022, 077, 0, 0277, 0777}) {
        umask(mask);
        // 01000 lies outside the 0777 range of a mask, so a call that leaves read untouched cannot
        // pass.
        uint32_t read = 01000; // not a mask
        if (!GetFileCreationMask(read)) {
            umask(original);
            GTEST_SKIP() << "the system does not show the mask in /proc/self/status";
        }
        EXPECT_EQ(read, static_cast<uint32_t>(mask));
        // umask returns the previous mask, so getting mask back proves GetFileCreationMask left it
        // unchanged.
        EXPECT_EQ(umask(mask), mask); // still the one set
    }
    umask(original);
}

} // namespace
} // namespace torvak::platform
