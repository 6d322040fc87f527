// The POSIX file services of the platform layer: handles, metadata, renaming without
// replacing, directories, attributes, times, listing records, unique files, free space.

#include "platform/Files.h"
#include "platform/DirectorySearch.h"
#include "platform/FileHandle.h"
#include "platform/FileTime.h"
#include "platform/SystemError.h"
#include "platform/TestSeams.h"
#include "platform/UniqueFile.h"
#include "platform/VolumeSpace.h"
#include "support/TempDir.h"
#include "support/UtcTimeZone.h"
#include "support/seams/EnvironmentSeams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

namespace torvak::platform {
namespace {

namespace fs = std::filesystem;

class PlatformFiles : public ::testing::Test {
protected:
    // Each test gets its own temporary directory; paths are built as dir / "name" and contents
    // read back with dir.ReadFile.
    test::TempDir dir;
};

TEST_F(PlatformFiles, HandleReadWritePositionTruncate) {
    // The last argument asks for write access; the time test opens with false to get a read-only
    // handle.
    FileHandle h = OpenFileHandle(dir / "f", OpenDisposition::CreateOrTruncate, true);
    ASSERT_NE(h, kInvalidFileHandle);
    uint32_t done = 0;
    // done receives the count actually written; after 10 bytes the position is 10.
    ASSERT_TRUE(WriteFileHandle(h, "0123456789", 10, done));
    EXPECT_EQ(done, 10u);
    uint64_t pos = 0;
    ASSERT_TRUE(GetFilePosition(h, pos));
    EXPECT_EQ(pos, 10u);
    ASSERT_TRUE(SetFilePosition(h, 2));
    char buffer[16] = {};
    // From position 2, reading 3 bytes gives "234" and leaves the position at 5.
    ASSERT_TRUE(ReadFileHandle(h, buffer, 3, done));
    EXPECT_EQ(std::string(buffer, done), "234");
    // MoveFilePosition is relative: 5 + 2 = 7, so the next read starts at '7'.
    ASSERT_TRUE(MoveFilePosition(h, 2));
    ASSERT_TRUE(ReadFileHandle(h, buffer, 16, done)); // short read at end of file
    EXPECT_EQ(std::string(buffer, done), "789");
    ASSERT_TRUE(SetFilePosition(h, 4));
    // Cutting at position 4 keeps "0123" and drops the rest.
    ASSERT_TRUE(TruncateAtPosition(h));
    uint64_t size = 0;
    ASSERT_TRUE(GetFileHandleSize(h, size));
    EXPECT_EQ(size, 4u);
    ASSERT_TRUE(SeekFileEnd(h, pos));
    EXPECT_EQ(pos, 4u);
    // Writing one byte at offset 8, past the 4-byte end, leaves zero bytes at offsets 4 to 7 and
    // makes the file 9 bytes long.
    ASSERT_TRUE(WriteFileHandleAt(h, 8, "Z", 1, done));
    ASSERT_TRUE(GetFilePosition(h, pos));
    EXPECT_EQ(pos, 4u); // writing at an offset leaves the position
    // Extending to 20 pads the 9-byte file with 11 zero bytes.
    ASSERT_TRUE(ExtendFileHandle(h, 20));
    ASSERT_TRUE(ExtendFileHandle(h, 5)); // never shrinks
    ASSERT_TRUE(GetFileHandleSize(h, size));
    EXPECT_EQ(size, 20u);
    // The largest unsigned value is refused as a position, and the reason is read back through
    // LastErrorCode as EINVAL.
    EXPECT_FALSE(SetFilePosition(h, ~0ull));
    EXPECT_EQ(LastErrorCode(), EINVAL);
    EXPECT_TRUE(CloseFileHandle(h));
    // Traced content: "0123" after the cut, four zeros, 'Z' at offset 8, then 11 zeros up to the
    // 20-byte size.
    EXPECT_EQ(dir.ReadFile("f"), std::string("0123\0\0\0\0Z", 9) + std::string(11, '\0'));
    // Closing the invalid handle value fails instead of being ignored.
    EXPECT_FALSE(CloseFileHandle(kInvalidFileHandle));
}

TEST_F(PlatformFiles, OpenRefusesWhatIsNotARegularFile) {
    fs::create_directory(dir / "d");
    // The error code is cleared first so the EISDIR checked below comes from this open and not
    // from an earlier call.
    SetLastErrorCode(0);
    EXPECT_EQ(OpenFileHandle(dir / "d", OpenDisposition::OpenExisting, false), kInvalidFileHandle);
    EXPECT_EQ(LastErrorCode(), EISDIR);
    // A directory is refused for creating and writing too, not only for reading.
    EXPECT_EQ(OpenFileHandle(dir / "d", OpenDisposition::CreateOrTruncate, true),
              kInvalidFileHandle);
    // A pipe would block the open or never end: refused at once.
    ASSERT_EQ(std::system(("mkfifo " + (dir / "fifo")).c_str()), 0);
    EXPECT_EQ(OpenFileHandle(dir / "fifo", OpenDisposition::OpenExisting, false),
              kInvalidFileHandle);
    // ENOTSUP, returned at once, is the expected answer for a pipe.
    EXPECT_EQ(LastErrorCode(), ENOTSUP);
    // A missing file is not created by OpenExisting.
    EXPECT_EQ(OpenFileHandle(dir / "missing", OpenDisposition::OpenExisting, true),
              kInvalidFileHandle);
    EXPECT_EQ(LastErrorCode(), ENOENT);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(PlatformFiles, StatusExistenceAndRename) {
    dir.WriteFile("a", "hello");
    FileStatus st;
    ASSERT_TRUE(GetFileStatus(dir / "a", st));
    EXPECT_TRUE(st.IsRegular());
    EXPECT_EQ(st.size, 5u);
    // Under the 0xF000 file-type mask of a POSIX mode, 0x8000 marks a regular file.
    EXPECT_EQ(st.mode & 0xF000, 0x8000u);
    EXPECT_TRUE(TestExistence(dir / "a"));
    EXPECT_FALSE(TestExistence(dir / "b"));
    // A failed existence test leaves its reason in LastErrorCode.
    EXPECT_EQ(LastErrorCode(), ENOENT);

    dir.WriteFile("b", "other");
    EXPECT_FALSE(RenameFile(dir / "a", dir / "b")); // never replaces
    // The refusal reports EEXIST and the target keeps its content.
    EXPECT_EQ(LastErrorCode(), EEXIST);
    EXPECT_EQ(dir.ReadFile("b"), "other");
    ASSERT_TRUE(DeleteFile(dir / "b"));
    // Once the target is gone the same rename succeeds and the source name disappears.
    ASSERT_TRUE(RenameFile(dir / "a", dir / "b"));
    EXPECT_EQ(dir.ReadFile("b"), "hello");
    EXPECT_FALSE(TestExistence(dir / "a"));

    // The link target "b" is relative and resolves inside dir; GetLinkStatus reports the link
    // itself while GetFileStatus follows it to the regular file.
    fs::create_symlink("b", dir / "link");
    ASSERT_TRUE(GetLinkStatus(dir / "link", st));
    EXPECT_TRUE(st.IsSymbolicLink());
    ASSERT_TRUE(GetFileStatus(dir / "link", st));
    EXPECT_TRUE(st.IsRegular());
}

TEST_F(PlatformFiles, DirectoriesModesAndAttributes) {
    ASSERT_TRUE(MakeDirectory(dir / "d"));
    // Creating a directory that exists fails with EEXIST instead of counting as success.
    EXPECT_FALSE(MakeDirectory(dir / "d"));
    EXPECT_EQ(LastErrorCode(), EEXIST);
    uint32_t attributes = 0;
    ASSERT_TRUE(GetFileAttributes(dir / "d", attributes));
    // A directory reports the directory attribute and no other bit.
    EXPECT_EQ(attributes, kAttributeDirectory);

    dir.WriteFile("f", "x");
    ASSERT_TRUE(ChangeMode(dir / "f", 0640));
    FileStatus st;
    ASSERT_TRUE(GetFileStatus(dir / "f", st));
    EXPECT_EQ(st.mode & 0777, 0640u);
    ASSERT_TRUE(GetFileAttributes(dir / "f", attributes));
    // A writable regular file reports kAttributeNormal.
    EXPECT_EQ(attributes, kAttributeNormal);

    // Read-only clears every write bit; its absence gives the owner write access back.
    ASSERT_TRUE(SetFileAttributes(dir / "f", kAttributeReadOnly | kAttributeHidden));
    ASSERT_TRUE(GetFileStatus(dir / "f", st));
    // 0640 with every write bit cleared is 0440.
    EXPECT_EQ(st.mode & 0777, 0440u);
    ASSERT_TRUE(GetFileAttributes(dir / "f", attributes));
    // The hidden flag is accepted without error but not reported back; only read-only is.
    EXPECT_EQ(attributes, kAttributeReadOnly);
    ASSERT_TRUE(SetFileAttributes(dir / "f", kAttributeNormal));
    ASSERT_TRUE(GetFileStatus(dir / "f", st));
    // Clearing read-only adds owner write to 0440, giving 0640 again.
    EXPECT_EQ(st.mode & 0777, 0640u);
    // A missing file makes SetFileAttributes fail.
    EXPECT_FALSE(SetFileAttributes(dir / "missing", kAttributeNormal));
}

TEST_F(PlatformFiles, TimesAreSetExactly) {
    dir.WriteFile("f", "x");
    // One call sets access and modification time to the same second.
    ASSERT_TRUE(SetAccessAndWriteTime(dir / "f", 1000000000));
    FileStatus st;
    ASSERT_TRUE(GetFileStatus(dir / "f", st));
    EXPECT_EQ(st.modifiedSeconds, 1000000000);
    EXPECT_EQ(st.accessedSeconds, 1000000000);
    // SetWriteTime changes only the modification time.
    ASSERT_TRUE(SetWriteTime(dir / "f", 1234567890, 500));
    ASSERT_TRUE(GetFileStatus(dir / "f", st));
    EXPECT_EQ(st.modifiedSeconds, 1234567890);
    EXPECT_EQ(st.accessedSeconds, 1000000000); // left alone
    // Beyond 2038 and before 1970.
    ASSERT_TRUE(SetWriteTime(dir / "f", 4000000000, 0));
    ASSERT_TRUE(GetFileStatus(dir / "f", st));
    EXPECT_EQ(st.modifiedSeconds, 4000000000);
    ASSERT_TRUE(SetWriteTime(dir / "f", -86400, 0));
    ASSERT_TRUE(GetFileStatus(dir / "f", st));
    EXPECT_EQ(st.modifiedSeconds, -86400);

    FileHandle h = OpenFileHandle(dir / "f", OpenDisposition::OpenExisting, false);
    // Setting the time through a handle opened without write access still succeeds.
    ASSERT_TRUE(SetFileHandleWriteTime(h, 1500000000, 0)); // through a read-only handle
    CloseFileHandle(h);
    ASSERT_TRUE(GetFileStatus(dir / "f", st));
    EXPECT_EQ(st.modifiedSeconds, 1500000000);
}

TEST(FileTime, ConversionsBetweenEpochs) {
    struct Case {
        int64_t seconds;
        uint64_t ticks;
    };
    // Ticks count 100-nanosecond steps from 1601: -11644473600 seconds maps to 0 ticks, and second
    // 0 maps to 11644473600 × 10000000 = 116444736000000000 ticks.
    const Case cases[] = {
        {0, 116444736000000000ull},
        {-11644473600, 0},
        {1700000000, 116444736000000000ull + 1700000000ull * 10000000ull},
        {4102444800, 116444736000000000ull + 4102444800ull * 10000000ull}, // 2100-01-01
    };
    // Each case is checked both ways, seconds to ticks and back.
    for (const auto& c : cases) {
        FileTime t = FileTimeFromUnix(c.seconds);
        EXPECT_EQ(t.Ticks(), c.ticks) << c.seconds;
        EXPECT_EQ(UnixSecondsFromFileTime(t), c.seconds) << c.seconds;
    }
    FileTime t = FileTimeFromUnix(1, 123456789);
    // Ticks hold 100-nanosecond steps, so 123456789 ns loses its last two digits and reads back as
    // 123456700.
    EXPECT_EQ(NanosecondsFromFileTime(t), 123456700u);
    // The result is zero ticks, not a value below the start of the count.
    EXPECT_EQ(FileTimeFromUnix(-20000000000).Ticks(), 0u); // before 1601
    // high and low are the upper and lower 32 bits of the 64-bit tick count.
    EXPECT_EQ(FileTime::FromTicks(0x0123456789ABCDEFull).high, 0x01234567u);
    EXPECT_EQ(FileTime::FromTicks(0x0123456789ABCDEFull).low, 0x89ABCDEFu);
}

TEST(FileTime, LocalTimeFields) {
    // The expected fields are UTC values, so the test relies on utc setting the time zone while it
    // lives.
    test::UtcTimeZone utc;
    LocalTimeFields f;
    ASSERT_TRUE(ToLocalTime(951782400, f)); // 2000-02-29 00:00:00 UTC
    EXPECT_EQ(f.year, 2000);
    EXPECT_EQ(f.month, 2);
    EXPECT_EQ(f.day, 29);
    EXPECT_EQ(f.hour, 0);
    // A second count this large cannot be turned into calendar fields, so ToLocalTime fails.
    EXPECT_FALSE(ToLocalTime(INT64_MAX, f));
}

TEST_F(PlatformFiles, ListingRecordFromStat) {
    dir.WriteFile("file.txt", std::string(300, 'x'));
    ASSERT_TRUE(SetAccessAndWriteTime(dir / "file.txt", 1600000000));
    ListingRecord r;
    // The second argument is the name stored in the record, kept apart from the path that is
    // examined.
    ASSERT_TRUE(GetListingRecord(dir / "file.txt", "file.txt", r));
    // The new file, still writable, reads as kAttributeNormal.
    EXPECT_EQ(r.attributes, kAttributeNormal);
    EXPECT_EQ(r.fileName, "file.txt");
    EXPECT_EQ(r.Size(), 300u);
    // The stored write time converts back to the same Unix second that was set.
    EXPECT_EQ(UnixSecondsFromFileTime(r.lastWriteTime), 1600000000);

    ASSERT_TRUE(ChangeMode(dir / "file.txt", 0444));
    ASSERT_TRUE(GetListingRecord(dir / "file.txt", "file.txt", r));
    // Mode 0444 has no write bit, so the record turns read-only.
    EXPECT_EQ(r.attributes, kAttributeReadOnly);

    fs::create_directory(dir / "sub");
    ASSERT_TRUE(GetListingRecord(dir / "sub", "sub", r));
    EXPECT_EQ(r.attributes, kAttributeDirectory);

    // A link is followed; a dangling link is still reported, as a reparse point.
    fs::create_directory_symlink("sub", dir / "tosub");
    ASSERT_TRUE(GetListingRecord(dir / "tosub", "tosub", r));
    EXPECT_EQ(r.attributes, kAttributeDirectory);
    fs::create_symlink("nowhere", dir / "dangling");
    ASSERT_TRUE(GetListingRecord(dir / "dangling", "dangling", r));
    EXPECT_EQ(r.attributes, kAttributeReparsePoint);
    // Only a path with nothing there at all fails.
    EXPECT_FALSE(GetListingRecord(dir / "missing", "missing", r));
}

TEST_F(PlatformFiles, UniqueFilesAreExclusiveAndPrivate) {
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        // The six trailing Xs are the part CreateUniqueFile replaces in place.
        std::string name = dir / "tmpXXXXXX";
        int fd = CreateUniqueFile(name);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(CloseDescriptor(fd));
        // Only the Xs change, so the length stays the same.
        ASSERT_EQ(name.size(), (dir / "tmpXXXXXX").size());
        std::string suffix = name.substr(name.size() - 6);
        EXPECT_EQ(suffix.find_first_not_of(kUniqueNameAlphabet), std::string::npos) << suffix;
        // All 50 names must differ.
        EXPECT_TRUE(names.insert(name).second) << name;
        FileStatus st;
        ASSERT_TRUE(GetFileStatus(name, st));
        // Each file is readable and writable by its owner only, and empty.
        EXPECT_EQ(st.mode & 0777, 0600u);
        EXPECT_EQ(st.size, 0u);
    }
}

TEST_F(PlatformFiles, UniqueFileFailuresAreBounded) {
    // With only five trailing Xs the template is refused with EINVAL.
    std::string bad = dir / "noXXXXX";
    EXPECT_EQ(CreateUniqueFile(bad), -1);
    EXPECT_EQ(LastErrorCode(), EINVAL);
    std::string shortName = "XXXXX";
    // A template of just five Xs fails as well.
    EXPECT_EQ(CreateUniqueFile(shortName), -1);
    std::string missing = dir / "no/such/dir/fXXXXXX";
    EXPECT_EQ(CreateUniqueFile(missing), -1);
    EXPECT_EQ(LastErrorCode(), ENOENT);
    // The string is rewritten in place even when every try fails.
    EXPECT_NE(missing.substr(missing.size() - 6), "XXXXXX"); // the last name tried
}

class FreeSpaceOverride : public ::testing::Test {
protected:
    // The seams that read the free-space variable are installed before each test.
    void SetUp() override { test::InstallEnvironmentSeams(); }
    // Removing the seams and the variable keeps the override from reaching later tests.
    void TearDown() override {
        InstallTestSeams({});
        unsetenv(test::kFreeSpaceVariable);
    }
    test::TempDir dir;
};

TEST_F(FreeSpaceOverride, SystemAnswerWithoutOverride) {
    unsetenv(test::kFreeSpaceVariable);
    uint64_t bytes = 0;
    ASSERT_EQ(GetAvailableSpace(dir.Path(), bytes), VolumeSpaceResult::Ok);
    EXPECT_GT(bytes, 0u);
    // A path that does not exist fails with ENOENT instead of giving a size.
    EXPECT_EQ(GetAvailableSpace(dir / "missing/x", bytes), VolumeSpaceResult::Failed);
    EXPECT_EQ(LastErrorCode(), ENOENT);
}

TEST_F(FreeSpaceOverride, VariableIsIgnoredWithoutTheSeam) {
    // The shipped program installs no seam: the variable must not fake its report.
    InstallTestSeams({});
    setenv(test::kFreeSpaceVariable, "unsupported", 1);
    uint64_t bytes = 0;
    ASSERT_EQ(GetAvailableSpace(dir.Path(), bytes), VolumeSpaceResult::Ok);
    EXPECT_GT(bytes, 0u);
}

TEST_F(FreeSpaceOverride, RulesApplyByPathPrefix) {
    fs::create_directories(dir / "a/deep");
    fs::create_directory(dir / "ab");
    fs::create_directory(dir / "b");
    // Rules are split by semicolons; path=number fixes the free space, path=unsupported and
    // path=fail choose those results, and the bare number applies to any path no rule covers.
    const std::string rules =
        (dir / "a") + "=1000;" + (dir / "b") + "=unsupported;" + (dir / "ab") + "=fail;" + "777";
    setenv(test::kFreeSpaceVariable, rules.c_str(), 1);
    uint64_t bytes = 0;
    EXPECT_EQ(GetAvailableSpace(dir / "a", bytes), VolumeSpaceResult::Ok);
    EXPECT_EQ(bytes, 1000u);
    // A rule also covers paths below its directory.
    EXPECT_EQ(GetAvailableSpace(dir / "a/deep", bytes), VolumeSpaceResult::Ok);
    EXPECT_EQ(bytes, 1000u);
    EXPECT_EQ(GetAvailableSpace(dir / "b", bytes), VolumeSpaceResult::NotImplemented);
    // Prefixes match whole path components, so dir/ab gets its own fail rule.
    EXPECT_EQ(GetAvailableSpace(dir / "ab", bytes), VolumeSpaceResult::Failed); // not under a
    // dir itself is under no rule and gets the bare default of 777.
    EXPECT_EQ(GetAvailableSpace(dir.Path(), bytes), VolumeSpaceResult::Ok);
    EXPECT_EQ(bytes, 777u);
    // Relative paths are resolved before they are compared.
    auto old = fs::current_path();
    // The working directory changes so the relative path resolves inside dir, and is put back
    // afterwards.
    fs::current_path(dir.Path());
    // "a/deep/../deep" resolves to dir/a/deep and so matches the rule for dir/a.
    EXPECT_EQ(GetAvailableSpace("a/deep/../deep", bytes), VolumeSpaceResult::Ok);
    EXPECT_EQ(bytes, 1000u);
    fs::current_path(old);
}

} // namespace
} // namespace torvak::platform
