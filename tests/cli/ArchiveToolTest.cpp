// ArchiveTool: archive-name field, DeleteArchive with its start-directory retry, and Run's
// handling around the command: dispatch, create/append clean-up, exit code 44, statistics.

#include "cli/ArchiveTool.h"

#include "base/CExcept.h"
#include "base/CStatistics.h"
#include "commands/CCommand.h"
#include "commands/CommandFactory.h"
#include "manifest/ManifestExcept.h"
#include "support/DriverFixture.h"

#include <cstdio>
#include <functional>
#include <ostream>
#include <unistd.h>

namespace torvak::test {
namespace {

// Runs against the process-wide ArchiveTool, made afresh for every test.
class ArchiveToolTest : public DriverTest {
protected:
    // Points the DriverTest helpers (Parse, Options, printed) at the process-wide ArchiveTool
    // instead of the fixture's own context.
    RunContext& Context() override { return ArchiveTool::Instance(); }
    ArchiveTool& Tool() { return ArchiveTool::Instance(); }

    // The base teardown runs first while the instance still exists. Shutdown and Release then drop
    // the instance, so the next test starts fresh.
    void TearDown() override {
        DriverTest::TearDown();
        ArchiveTool::Instance().Shutdown();
        ArchiveTool::Release();
    }

    // Release runs before DriverTest::SetUp so the base setup works on a new instance, not one
    // left by an earlier test.
    void SetUp() override {
        ArchiveTool::Release();
        DriverTest::SetUp();
        EnterTempDir();
        // The scripted body and the recorded command number are static, so each test resets them.
        s_body = nullptr;
        s_built = 0;
    }

    // The command that Run builds in these tests: runs s_body.
    class ScriptedCommand : public CCommand {
    public:
        void Execute() override {
            if (s_body)
                s_body();
        }
    };

    // A plain function so its address fits SetCommandFactory. It records the command number Run
    // asks for and always returns a ScriptedCommand.
    static std::unique_ptr<CCommand> Factory(int command, RunContext&) {
        s_built = command;
        return std::make_unique<ScriptedCommand>();
    }

    // The body and factory are installed before Parse and Run, so Run builds the scripted command
    // rather than a real one.
    void RunWith(std::vector<std::string> args, std::function<void()> body) {
        s_body = std::move(body);
        Tool().SetCommandFactory(&Factory);
        Parse(std::move(args));
        Tool().Run();
    }

    // Static because Factory has no object to reach; the test body and Factory share state only
    // through these.
    static inline std::function<void()> s_body;
    static inline int s_built = 0;
};

// A null name gives "DEFAULT.ORX". A 300-character name is cut to its first 260 characters. Spaces
// and commas are kept as given.
TEST_F(ArchiveToolTest, ArchiveNameIsDefaultOrFirst260Characters) {
    Tool().SetArchiveName(nullptr);
    EXPECT_EQ(Tool().ArchiveName(), "DEFAULT.ORX");
    const std::string longName(300, 'n');
    Tool().SetArchiveName(longName.c_str());
    EXPECT_EQ(Tool().ArchiveName(), std::string(260, 'n'));
    Tool().SetArchiveName("a b,c");
    EXPECT_EQ(Tool().ArchiveName(), "a b,c"); // the raw -f text
}

TEST_F(ArchiveToolTest, DeleteArchiveRemovesFile) {
    WriteFile("x.ORX", "data");
    Tool().SetArchiveName("x.ORX");
    // An empty start directory means only the current directory is tried.
    Tool().DeleteArchive("");
    EXPECT_FALSE(std::filesystem::exists("x.ORX"));
}

// After moving into "other" the name no longer resolves. DeleteArchive then retries with the name
// joined to the start directory and removes the original file.
TEST_F(ArchiveToolTest, DeleteArchiveRetriesInStartDirectory) {
    WriteFile("x.ORX", "data");
    std::filesystem::create_directory("other");
    const std::string start = std::filesystem::current_path().string();
    std::filesystem::current_path("other");
    Tool().SetArchiveName("x.ORX");
    Tool().DeleteArchive(start);
    EXPECT_FALSE(std::filesystem::exists(tempDir / "x.ORX"));
}

// The start directory ends in '/', and the name uses a backslash. The retry path is built as start
// + "sub/y.ORX" with one slash, and deleting it succeeds.
TEST_F(ArchiveToolTest, DeleteArchiveRetryJoinsWithOneSlash) {
    std::filesystem::create_directory("sub");
    WriteFile("sub/y.ORX", "data");
    std::filesystem::create_directory("other");
    const std::string start = std::filesystem::current_path().string() + "/";
    std::filesystem::current_path("other");
    Tool().SetArchiveName("sub\\y.ORX"); // backslashes become slashes in the retry
    Tool().DeleteArchive(start);
    EXPECT_FALSE(std::filesystem::exists(tempDir / "sub/y.ORX"));
}

// With no start directory there is no second attempt, so the file outside the current directory
// survives.
TEST_F(ArchiveToolTest, DeleteArchiveWithoutStartDirectoryDoesNotRetry) {
    WriteFile("x.ORX", "data");
    std::filesystem::create_directory("other");
    std::filesystem::current_path("other");
    Tool().SetArchiveName("x.ORX");
    Tool().DeleteArchive("");
    EXPECT_TRUE(std::filesystem::exists(tempDir / "x.ORX"));
}

// "-t" is command number 4, both as passed to the factory and as reported by Command(). The -f
// name is stored and the exit code stays 0.
TEST_F(ArchiveToolTest, RunBuildsTheCommandOfTheOptions) {
    bool ran = false;
    RunWith({"-t", "-f", "a.ORX"}, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(s_built, 4);
    EXPECT_EQ(Tool().Command(), 4);
    EXPECT_EQ(Tool().ArchiveName(), "a.ORX");
    EXPECT_EQ(Tool().ExitCode(), 0);
}

// The command sees the list already normalized: the trailing backslash is dropped from "b\\", and
// "." becomes "*". The order comes out as "a", "b", "*".
TEST_F(ArchiveToolTest, RunNormalizesFileListBeforeCommand) {
    std::vector<std::string> seen;
    RunWith({"-c", "b\\", ".", "a"}, [&] { seen = Options().fileList; });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "*"}));
}

// Validate fails with 29 (no files for create) before the command is built, so the body never
// runs.
TEST_F(ArchiveToolTest, ValidationFailureRunsNoCommand) {
    bool ran = false;
    const CExcept error = Raised<CExcept>([&] { RunWith({"-c"}, [&] { ran = true; }); });
    EXPECT_FALSE(ran);
    EXPECT_EQ(error.Number(), 29);
}

// Parameters: the kind of error the command throws, and whether -i is given.
class CleanUpTest : public ArchiveToolTest,
                    public ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

// Create removes its partly written archive on these errors; the manifest and signature errors
// keep it with -i. Append never removes the archive: the command itself cuts it back to the
// length it had.
TEST_P(CleanUpTest, CreateRemovesArchiveOnErrorAppendNever) {
    // Each parameter pair is tried with both create and append against a freshly written archive.
    const auto [kind, withI] = GetParam();
    for (const char* command : {"-c", "-a"}) {
        WriteFile("out.ORX", "partial");
        std::vector<std::string> args = {command, "-f", "out.ORX", "file"};
        if (withI)
            args.push_back("-i");
        const std::string what = kind;
        try {
            RunWith(args, [&] {
                if (what == "write")
                    throw CWriteExcept("out.ORX");
                if (what == "read")
                    throw CReadExcept("file");
                if (what == "manifest")
                    throw CInvalManifestExcept("d", 10, 0);
                if (what == "signature")
                    throw CInvalSignatureExcept("d", 22);
                // The "other" kind is a CDecompExcept, which create does not clean up after.
                throw CDecompExcept("file");
            });
            ADD_FAILURE() << "no error";
        } catch (const CExcept&) {
        }
        // A worked case: "-c" with "manifest" gives removable only without -i. "-a" is never
        // removable, whatever the error.
        const bool kept = std::filesystem::exists("out.ORX");
        const bool removable = std::string(command) == "-c" &&
                               (what == "write" || what == "read" ||
                                ((what == "manifest" || what == "signature") && !withI));
        EXPECT_EQ(kept, !removable) << command << " " << what << " -i=" << withI;
        // The singleton is dropped between the two commands so the second run starts clean. The
        // recording log manager is reinstalled so printed still captures output.
        ArchiveTool::Instance().Shutdown();
        ArchiveTool::Release();
        ArchiveTool::Instance().SetLogMan(std::make_unique<RecordingLogMan>(printed));
    }
}

INSTANTIATE_TEST_SUITE_P(Errors, CleanUpTest,
                         ::testing::Combine(::testing::Values("write", "read", "manifest",
                                                              "signature", "other"),
                                            ::testing::Bool()));

// For a list command even a write error leaves the archive in place.
TEST_F(ArchiveToolTest, OtherCommandsNeverRemoveArchive) {
    WriteFile("DEFAULT.ORX", "x");
    EXPECT_THROW(RunWith({"-t", "-v"}, [] { throw CWriteExcept("DEFAULT.ORX"); }), CWriteExcept);
    EXPECT_TRUE(std::filesystem::exists("DEFAULT.ORX"));
}

// Setting the exit code to 0 inside the command does not stick. Run still ends with 44 because a
// file was reported inaccessible, and without -i create removes its archive.
TEST_F(ArchiveToolTest, InaccessibleFilesGive44AndRemoveArchive) {
    WriteFile("out.ORX", "x");
    RunWith({"-cf", "out.ORX", "f"}, [&] {
        Tool().ReportInaccessible("f");
        Tool().SetExitCode(0);
    });
    EXPECT_EQ(Tool().ExitCode(), 44);
    EXPECT_FALSE(std::filesystem::exists("out.ORX"));
    EXPECT_EQ(printed, std::vector<std::string>{"TORVAK: file 'f' is inaccessible"});
}

// With -i the archive is kept although a file was inaccessible; -e redirects the report.
TEST_F(ArchiveToolTest, InaccessibleWithIKeepsArchiveAndRedirectionPrintsSummary) {
    WriteFile("out.ORX", "x");
    // Run reopens the process's standard output onto torvak_output; put it back afterwards.
    std::fflush(stdout);
    // Standard output's descriptor is saved with dup and restored with dup2 after Run, so later
    // output of the test process is not lost.
    const int savedStdout = dup(1);
    ASSERT_GE(savedStdout, 0);
    RunWith({"-cif", "out.ORX", "f", "-e"}, [&] { Tool().ReportInaccessible("f"); });
    std::fflush(stdout);
    dup2(savedStdout, 1);
    close(savedStdout);
    EXPECT_EQ(Tool().ExitCode(), 44);
    EXPECT_TRUE(std::filesystem::exists("out.ORX"));
    // Run redirected the real standard output into torvak_output; the recording log manager
    // captured the summary line.
    EXPECT_EQ(printed,
              std::vector<std::string>{
                  "TORVAK: some files could not be accessed (see TORVAK.log for details)"});
    EXPECT_TRUE(std::filesystem::exists("torvak_output"));
}

// -n prints the statistics after a successful command. Two AddFile calls give "Files processed:
// 2", and the quick run shows zero elapsed time.
TEST_F(ArchiveToolTest, StatisticsPrintedWithN) {
    RunWith({"-tn"}, [&] {
        Tool().Statistics().AddFile();
        Tool().Statistics().AddFile();
    });
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "Printing program statistics for TORVAK...\n"
                          "time elapsed: 00:00:00 (hh:mm:ss)\n"
                          "Files processed: 2");
}

// When the command throws, the error propagates and no statistics are printed even with -n.
TEST_F(ArchiveToolTest, NoStatisticsAfterError) {
    EXPECT_THROW(RunWith({"-tn"}, [] { throw CChecksumExcept("x"); }), CChecksumExcept);
    EXPECT_TRUE(printed.empty());
}

TEST_F(ArchiveToolTest, CommandWithoutClassIsAnErrorNotASuccess) {
    // No command number outside 1..9 has a class.
    const CExcept error = Raised<CExcept>([&] { CreateCommand(0, Tool()); });
    // An unknown number is shown as "-?" in the message, with number 32.
    EXPECT_EQ(error.GetText(), "TORVAK: command -? (unknown command) is unknown (error 32). ");
    EXPECT_EQ(error.Number(), 32);
}

// An exception from the factory itself propagates out of Run unchanged, and -n then prints
// nothing.
TEST_F(ArchiveToolTest, RunPropagatesFactoryError) {
    Tool().SetCommandFactory([](int, RunContext&) -> std::unique_ptr<CCommand> {
        throw CExcept("TORVAK: no such command", 32, false);
    });
    Parse({"-t", "-n"});
    const CExcept error = Raised<CExcept>([&] { Tool().Run(); });
    EXPECT_EQ(error.Number(), 32);
    EXPECT_TRUE(printed.empty()); // no statistics
}

// Each number from 1 to 9 yields a non-null command without throwing, using a plain RunContext.
TEST(CommandFactory, EveryCommandNumberBuildsItsCommand) {
    for (int command = 1; command <= 9; ++command) {
        RunContext context;
        std::unique_ptr<CCommand> built;
        EXPECT_NO_THROW(built = CreateCommand(command, context)) << command;
        EXPECT_NE(built, nullptr) << command;
    }
}

// The counter is static so the capture-less lambda can reach it. It is reset because it outlives
// the test.
TEST_F(ArchiveToolTest, ShutdownCallsManifestShutdownOnce) {
    static int calls = 0;
    calls = 0;
    Tool().SetManifestShutdown([] { ++calls; });
    Tool().Shutdown();
    Tool().Shutdown();
    EXPECT_EQ(calls, 1);
    // Leave a usable object for TearDown.
    ArchiveTool::Release();
    ArchiveTool::Instance().SetLogMan(std::make_unique<RecordingLogMan>(printed));
}

// Elapsed seconds and files counted, with the text expected after the fixed first line.
struct StatisticsCase {
    int64_t seconds;
    uint32_t files;
    std::string text;
};

// The inputs: elapsed seconds and files counted.
void PrintTo(const StatisticsCase& c, std::ostream* os) {
    *os << c.seconds << " s, " << c.files << " files";
}

class StatisticsTest : public ::testing::TestWithParam<StatisticsCase> {};

// The elapsed time is split into hours, minutes and seconds, each at least two digits. For example
// 3725 s gives 01:02:05, and 360000 s gives 100:00:00, with hours past two digits.
TEST_P(StatisticsTest, Text) {
    CStatistics statistics;
    statistics.SetElapsed(GetParam().seconds);
    for (uint32_t i = 0; i < GetParam().files; ++i)
        statistics.AddFile();
    EXPECT_EQ(statistics.GetText(),
              "Printing program statistics for TORVAK...\n" + GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Times, StatisticsTest,
    ::testing::Values(
        StatisticsCase{0, 0, "time elapsed: 00:00:00 (hh:mm:ss)\nFiles processed: 0"},
        StatisticsCase{3725, 12, "time elapsed: 01:02:05 (hh:mm:ss)\nFiles processed: 12"},
        StatisticsCase{360000, 5, "time elapsed: 100:00:00 (hh:mm:ss)\nFiles processed: 5"},
        StatisticsCase{59, 1, "time elapsed: 00:00:59 (hh:mm:ss)\nFiles processed: 1"},
        StatisticsCase{86399, 3, "time elapsed: 23:59:59 (hh:mm:ss)\nFiles processed: 3"}));

} // namespace
} // namespace torvak::test
