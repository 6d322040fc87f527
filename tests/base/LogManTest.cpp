// The log manager's numbered log files and ReportInaccessible with torvak.log, the console
// message forms and the no-write state.

#include "base/CLogMan.h"

#include "base/CExcept.h"
#include "support/DriverFixture.h"

namespace torvak::test {
namespace {

// Each test runs in its own temporary directory, so the relative log file names and torvak.log are
// created there.
class LogManTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        EnterTempDir();
    }
};

// OpenLogFile hands out indices 0, 1, ... in opening order. Writes address a file by index in any
// order, and each write ends the line with a line feed.
TEST_F(LogManTest, LogFilesAreNumberedInOpeningOrder) {
    std::vector<std::string> lines;
    RecordingLogMan log(lines);
    EXPECT_EQ(log.OpenLogFile("one.log"), 0);
    EXPECT_EQ(log.OpenLogFile("two.log"), 1);
    EXPECT_EQ(log.FileCount(), 2);
    EXPECT_TRUE(log.WriteLogFile(1, "second"));
    EXPECT_TRUE(log.WriteLogFile(0, "first"));
    EXPECT_TRUE(log.WriteLogFile(0, "again"));
    // Every line is flushed when written.
    EXPECT_EQ(ReadFile("one.log"), "first\nagain\n");
    EXPECT_EQ(ReadFile("two.log"), "second\n");
}

// Opening an existing file truncates it to empty.
TEST_F(LogManTest, OpenEmptiesExistingFile) {
    WriteFile("old.log", "old content\n");
    std::vector<std::string> lines;
    RecordingLogMan log(lines);
    ASSERT_EQ(log.OpenLogFile("old.log"), 0);
    EXPECT_EQ(ReadFile("old.log"), "");
}

// A failed open returns -1 and uses up no index, so the next successful open still gets 0.
TEST_F(LogManTest, FailedOpenKeepsNothing) {
    std::vector<std::string> lines;
    RecordingLogMan log(lines);
    EXPECT_EQ(log.OpenLogFile("no/such/dir/x.log"), -1);
    EXPECT_EQ(log.FileCount(), 0);
    EXPECT_EQ(log.OpenLogFile("ok.log"), 0);
}

// An index below zero or at or past FileCount returns false and writes nothing, including before
// any file is open.
TEST_F(LogManTest, WriteToUnknownIndexFails) {
    std::vector<std::string> lines;
    RecordingLogMan log(lines);
    EXPECT_FALSE(log.WriteLogFile(0, "x"));
    ASSERT_EQ(log.OpenLogFile("a.log"), 0);
    EXPECT_FALSE(log.WriteLogFile(1, "x"));
    EXPECT_FALSE(log.WriteLogFile(-1, "x"));
    EXPECT_EQ(ReadFile("a.log"), "");
}

// Without redirectOutput each report is printed to the console; a given reason goes in
// parentheses. It also sets both the inaccessible flag and the no-write state, and torvak.log is
// not created.
TEST_F(LogManTest, InaccessibleWithoutRedirectionPrints) {
    Tool().ReportInaccessible("a/b");
    Tool().ReportInaccessible("c", "Permission denied");
    EXPECT_EQ(printed,
              (std::vector<std::string>{"TORVAK: file 'a/b' is inaccessible",
                                        "TORVAK: file 'c' is inaccessible (Permission denied)"}));
    EXPECT_TRUE(Tool().Inaccessible());
    EXPECT_TRUE(Tool().NoWriteState());
    EXPECT_FALSE(std::filesystem::exists("torvak.log"));
}

// With redirectOutput nothing is printed. torvak.log gets a two-line header once, then one bare
// name per report, and the reason is dropped. Its index in the log manager is 0 here.
TEST_F(LogManTest, InaccessibleWithRedirectionWritesTorvakLog) {
    Options().redirectOutput = true;
    Tool().ReportInaccessible("first", "reason not written");
    Tool().ReportInaccessible("second");
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(ReadFile("torvak.log"), "# List of inaccessible files\n"
                                      "# ==========================\n"
                                      "first\n"
                                      "second\n");
    EXPECT_EQ(Tool().LogFileIndex(), 0);
}

// torvak.log is opened through the same log manager, so it takes the next free index (1 after
// files.log). The other file is left untouched.
TEST_F(LogManTest, TorvakLogIndexFollowsOtherLogFiles) {
    Options().redirectOutput = true;
    ASSERT_EQ(Tool().LogMan().OpenLogFile("files.log"), 0);
    Tool().ReportInaccessible("x");
    EXPECT_EQ(Tool().LogFileIndex(), 1);
    EXPECT_EQ(ReadFile("files.log"), "");
    EXPECT_NE(ReadFile("torvak.log").find("\nx\n"), std::string::npos);
}

// ignoreInaccessible still records the inaccessible file but keeps writing allowed.
TEST_F(LogManTest, IgnoreInaccessibleKeepsWriting) {
    Options().ignoreInaccessible = true;
    Tool().ReportInaccessible("x");
    EXPECT_TRUE(Tool().Inaccessible());
    EXPECT_FALSE(Tool().NoWriteState());
}

// A directory named torvak.log makes the open fail. The COpenExcept has number 6, and its text
// starts with the shown prefix; rfind with position 0 checks only that prefix. The inaccessible
// flag is set even though the report fails.
TEST_F(LogManTest, TorvakLogThatCannotBeCreatedIsOpenError) {
    std::filesystem::create_directory("torvak.log"); // a directory of that name
    Options().redirectOutput = true;
    const COpenExcept error = Raised<COpenExcept>([&] { Tool().ReportInaccessible("x"); });
    EXPECT_EQ(error.GetText().rfind("TORVAK: error opening torvak.log (error 6). ", 0), 0u);
    EXPECT_EQ(error.Number(), 6);
    EXPECT_TRUE(Tool().Inaccessible());
}

} // namespace
} // namespace torvak::test
