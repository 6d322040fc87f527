// The file-system services the entries and commands use: parents and directories, unique
// files, attributes and modes, metadata, permissions and times restored (read-only files
// included), free space, long-path form, dates, and the backup-security no-ops.

#include "base/CExcept.h"
#include "io/BackupSecurity.h"
#include "io/DirectoryListing.h"
#include "io/DiskSpace.h"
#include "io/FileInfo.h"
#include "io/FileOperations.h"
#include "io/PathNames.h"
#include "platform/FileTime.h"
#include "platform/Files.h"
#include "platform/TestSeams.h"
#include "platform/VolumeSpace.h"
#include "support/ServicesFixture.h"
#include "support/UtcTimeZone.h"
#include "support/seams/EnvironmentSeams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace torvak {
namespace {

namespace fs = std::filesystem;
using test::ServicesTest;
using test::TempDir;

// Tests the file-system services that archive entries and commands rely on, each group running its
// calls against a scratch directory that the ServicesTest fixture provides and passing the
// fixture's backup value through. Most tests first exercise the standard path and then call
// SetBackupMode(true) to repeat the call, since backup mode reads modes as attributes and times as
// FileTime halves. Failures are checked both by return value and by the number and exact text of
// the thrown exception. FreeSpaceTest steers free-space results through an environment variable
// read by installed seams, and LocalTimeTest restores the "C" locale after each test.
bool IsDir(const std::string& p) {
    return fs::is_directory(p);
}

// ---------------------------------------------------------------------------------------
// Directories.

TEST_F(ServicesTest, CreateParentsCreatesEveryMissingDirectoryButTheLast) {
    ASSERT_TRUE(CreateParents("a/b/c/file", backup));
    EXPECT_TRUE(IsDir("a") && IsDir("a/b") && IsDir("a/b/c"));
    EXPECT_FALSE(TempDir::Exists("a/b/c/file"));

    // With a/b existing only a/b/x is made; the walk stops at the existing prefix.
    fs::permissions("a", fs::perms::owner_write, fs::perm_options::remove);
    ASSERT_TRUE(CreateParents("a/b/x/f", backup));
    EXPECT_TRUE(IsDir("a/b/x"));
    // Write permission is restored so the scratch directory can still be emptied afterwards.
    fs::permissions("a", fs::perms::owner_write, fs::perm_options::add);

    // Absolute paths, backslashes, repeated and trailing separators.
    ASSERT_TRUE(CreateParents(dir / "abs/one/two", backup));
    EXPECT_TRUE(IsDir(dir / "abs/one"));
    EXPECT_FALSE(TempDir::Exists(dir / "abs/one/two"));
    ASSERT_TRUE(CreateParents("w\\x\\f", backup));
    EXPECT_TRUE(IsDir("w") && IsDir("w\\x"));
    ASSERT_TRUE(CreateParents("p//q/", backup));
    EXPECT_TRUE(IsDir("p/q"));
    ASSERT_TRUE(CreateParents("nodirs", backup));
    // Inputs with no parent component, including an empty name and the root alone, have nothing to
    // create and count as success.
    ASSERT_TRUE(CreateParents("", backup));
    EXPECT_TRUE(CreateParents("/", backup));
}

// "C:" is never created. On POSIX it is an ordinary relative name, so below a missing "C:"
// nothing can be made, and below an existing one the walk goes on as usual.
TEST_F(ServicesTest, CreateParentsNeverCreatesADrive) {
    EXPECT_FALSE(CreateParents("C:/x/y", backup));
    EXPECT_FALSE(TempDir::Exists("C:"));
    fs::create_directory("C:");
    ASSERT_TRUE(CreateParents("C:/x/y", backup));
    EXPECT_TRUE(IsDir("C:/x"));
    EXPECT_FALSE(TempDir::Exists("C:/x/y"));
}

TEST_F(ServicesTest, CreateParentsFailsBelowAFile) {
    dir.WriteFile("file", "x");
    std::string failed;
    int error = 0;
    // On failure the optional outputs name the first directory that could not be made and the
    // errno it failed with; here "file" is a regular file, so creating "file/sub" gives ENOTDIR.
    EXPECT_FALSE(CreateParents("file/sub/name", backup, &failed, &error));
    EXPECT_EQ(failed, "file/sub");
    EXPECT_EQ(error, ENOTDIR);
    dir.WriteFile("d1/file", "x");
    EXPECT_FALSE(CreateParents("d1/file/d2/name", backup));
    EXPECT_FALSE(TempDir::Exists("d1/file/d2"));
}

TEST_F(ServicesTest, CreateDirectoryAcceptsAnExistingDirectoryOnly) {
    EXPECT_TRUE(CreateDirectory("d", backup));
    // A second call on the same directory still succeeds; only a non-directory in the way (EEXIST)
    // or a missing parent (ENOENT) fails, because no parents are created here.
    EXPECT_TRUE(CreateDirectory("d", backup));
    dir.WriteFile("f", "x");
    int error = 0;
    EXPECT_FALSE(CreateDirectory("f", backup, &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_FALSE(CreateDirectory("missing/d", backup, &error));
    EXPECT_EQ(error, ENOENT);
    // Only the owner bits are checked, so the test holds under any umask that leaves the owner
    // rwx.
    EXPECT_EQ(TempDir::Permissions(dir / "d") & 0700, 0700u);
    // Backup mode works on the long-path form: the same directory.
    SetBackupMode(true);
    EXPECT_TRUE(CreateDirectory("e", backup));
    EXPECT_TRUE(IsDir(dir / "e"));
}

TEST_F(ServicesTest, RenameRefusesToReplace) {
    dir.WriteFile("from", "new");
    dir.WriteFile("to", "old");
    // An existing target makes Rename fail and leaves both files unchanged; once the target is
    // deleted, the same rename goes through.
    EXPECT_FALSE(Rename("from", "to"));
    EXPECT_EQ(dir.ReadFile("to"), "old");
    EXPECT_TRUE(DeleteFile("to"));
    EXPECT_FALSE(DeleteFile("to"));
    EXPECT_TRUE(Rename("from", "to"));
    EXPECT_EQ(dir.ReadFile("to"), "new");
}

TEST_F(ServicesTest, CreateUniqueFileNextToTheTarget) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string name = "sub/targetXXXXXX";
        fs::create_directories("sub");
        // The trailing XXXXXX is replaced in place, so name afterwards holds the created file's
        // real path; the set checks that 20 calls never return the same name.
        int fd = CreateUniqueFile(name);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(CloseUniqueFile(fd));
        EXPECT_EQ(name.rfind("sub/target", 0), 0u);
        EXPECT_TRUE(seen.insert(name).second);
        EXPECT_EQ(TempDir::Permissions(dir / name), 0600u);
    }
    std::string noTemplate = "target";
    // A name without the template is refused with -1 and no file is created.
    EXPECT_EQ(CreateUniqueFile(noTemplate), -1);
}

// ---------------------------------------------------------------------------------------
// Attributes and modes.

TEST(ModeAttributes, ModeFromAttributes) {
    using namespace platform;
    struct Case {
        std::string name;
        uint32_t attributes;
        uint32_t mode;
    };
    // Per these cases the low mode bits come from the attributes and the name: read-only clears
    // 0x80 (0x180 becomes 0x100), names ending in .bat, .exe, .cmd or .com in any case add 0x40,
    // while "x.comx" and a bare "exe" do not, and each further attribute adds its own high bit,
    // e.g. Archive adds 0x100000.
    const Case cases[] = {
        {"run.BAT", kAttributeReadOnly | kAttributeHidden, 0x100 | 0x40 | 0x40000},
        {"plain.txt", kAttributeNormal, 0x180},
        {"plain.txt", kAttributeArchive, 0x180 | 0x100000},
        {"dir", kAttributeDirectory, 0x4180},
        {"x.exe", kAttributeReadOnly | kAttributeNormal, 0x140},
        {"x.Cmd", 0, 0x1C0},
        {"x.com", kAttributeSystem | kAttributeCompressed | kAttributeEncrypted, 0x1C0 | 0x680000},
        {"x.comx", kAttributeOffline | kAttributeReparsePoint, 0x180 | 0x1800000},
        {"exe", kAttributeSparseFile | kAttributeTemporary, 0x180 | 0x6000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModeFromAttributes(c.name, c.attributes), c.mode)
            << c.name << " " << std::hex << c.attributes;
}

TEST(ModeAttributes, AttributesFromMode) {
    using namespace platform;
    struct Case {
        uint32_t mode;
        uint32_t attributes;
    };
    // The reverse mapping: a mode without 0x80 is read-only, as 0 and 0x100 show, and with no
    // other attribute bit set the result is Normal.
    const Case cases[] = {
        {0x80, kAttributeNormal},
        {0x80 | 0x40000, kAttributeHidden},
        {0, kAttributeReadOnly},
        {0x100, kAttributeReadOnly},
        {0x40000 | 0x80000, kAttributeReadOnly | kAttributeHidden | kAttributeSystem},
        {0x180 | 0x100000 | 0x4000000, kAttributeArchive | kAttributeTemporary},
        {0x81A4, kAttributeNormal}, // type and group bits have no attribute
    };
    // The following loop walks the nine single bits from 0x40000 up to 0x4000000 and checks that
    // each maps to an attribute and back to the same bit.
    for (const auto& c : cases)
        EXPECT_EQ(AttributesFromMode(c.mode), c.attributes) << std::hex << c.mode;
    // Every attribute bit survives the round trip.
    for (uint32_t bit = 0x40000; bit <= 0x4000000; bit <<= 1)
        EXPECT_EQ(ModeFromAttributes("f", AttributesFromMode(0x180 | bit)), 0x180 | bit)
            << std::hex << bit;
}

TEST(EntryTypes, GetEntryTypeAndEndsWith) {
    auto record = [](uint32_t attributes, std::string name) {
        platform::ListingRecord r;
        r.attributes = attributes;
        r.fileName = std::move(name);
        return r;
    };
    // A ".lnk" suffix in any case makes a regular entry a shortcut, even the bare name ".lnk", but
    // the directory attribute wins over the suffix.
    EXPECT_EQ(GetEntryType(record(platform::kAttributeNormal, "Readme.LNK")), kEntryTypeShortcut);
    EXPECT_EQ(GetEntryType(record(platform::kAttributeNormal, "lnk")), kEntryTypeRegularFile);
    EXPECT_EQ(GetEntryType(record(platform::kAttributeNormal, ".lnk")), kEntryTypeShortcut);
    EXPECT_EQ(GetEntryType(record(platform::kAttributeDirectory, "d.lnk")), kEntryTypeDirectory);
    EXPECT_EQ(GetEntryType(record(platform::kAttributeReadOnly, "file")), kEntryTypeRegularFile);
    // EndsWith compares without regard to case, needs the whole suffix to fit, and accepts an
    // empty suffix on an empty string.
    EXPECT_TRUE(EndsWith("SETUP.EXE", ".exe"));
    EXPECT_TRUE(EndsWith("a.exe", ".exe"));
    EXPECT_FALSE(EndsWith("a.exe ", ".exe"));
    EXPECT_FALSE(EndsWith("exe", ".exe"));
    EXPECT_TRUE(EndsWith("", ""));
    EXPECT_FALSE(EndsWith("", ".x"));
}

// ---------------------------------------------------------------------------------------
// Metadata.

TEST_F(ServicesTest, GetFileInfoStandardModeSplitsTheSize) {
    // A sparse file just over 4 GiB costs no disk space.
    { std::ofstream f(dir / "big"); }
    // (1 << 32) + 5 bytes must come back as sizeLow 5 and sizeHigh 1, the two 32-bit halves of the
    // size.
    fs::resize_file(dir / "big", (1ull << 32) + 5);
    ASSERT_EQ(std::system(("touch -d @1700000000 " + (dir / "big")).c_str()), 0);
    EntryHeader h;
    // A stale value in reserved must be overwritten with 0 by GetFileInfo.
    h.reserved = 99;
    ASSERT_TRUE(GetFileInfo(nullptr, "big", h, backup));
    EXPECT_EQ(h.mode & 0xF000, 0x8000u);
    EXPECT_EQ(h.sizeLow, 5u);
    EXPECT_EQ(h.sizeHigh, 1u);
    EXPECT_EQ(h.date, 1700000000);
    EXPECT_EQ(h.dateHigh, 0u);
    EXPECT_EQ(h.reserved, 0u);
    EXPECT_FALSE(GetFileInfo(nullptr, "missing", h, backup));

    fs::create_directory("d");
    ASSERT_TRUE(GetFileInfo(nullptr, "d", h, backup));
    EXPECT_EQ(h.mode & 0xF000, 0x4000u);
    // The directory's mode stays within 16 bits: standard mode sets no attribute bits above
    // 0xFFFF.
    EXPECT_EQ(h.mode, h.mode & 0xFFFF);

    double size = 0;
    ASSERT_TRUE(FileSize("big", size));
    EXPECT_EQ(size, 4294967301.0);
    EXPECT_FALSE(FileSize("missing", size));
    EXPECT_TRUE(Exists("big"));
    EXPECT_FALSE(Exists("missing"));
    int error = -1;
    EXPECT_TRUE(Accessible("big", error));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(Accessible("missing", error));
    // 2 is ENOENT; a path below a regular file must instead report ENOTDIR, so callers can tell
    // the two apart.
    EXPECT_EQ(error, 2);
    EXPECT_FALSE(Accessible("big/below", error));
    EXPECT_EQ(error, ENOTDIR); // not "missing"
}

TEST_F(ServicesTest, GetFileInfoBackupModeUsesTheListingRecord) {
    SetBackupMode(true);
    platform::ListingRecord r;
    r.attributes = platform::kAttributeReadOnly | platform::kAttributeArchive;
    r.sizeLow = 7;
    r.sizeHigh = 2;
    r.lastWriteTime = {0x11111111, 0x01D00000};
    EntryHeader h;
    // In backup mode the header is built from the listing record alone: ReadOnly and Archive plus
    // the ".exe" name give 0x100 | 0x40 | 0x100000, and the two halves of lastWriteTime become
    // date and dateHigh. With no record the call fails.
    ASSERT_TRUE(GetFileInfo(&r, "tool.exe", h, backup)); // no file of that name needed
    EXPECT_EQ(h.mode, 0x100u | 0x40 | 0x100000);
    EXPECT_EQ(h.sizeLow, 7u);
    EXPECT_EQ(h.sizeHigh, 2u);
    EXPECT_EQ(h.date, 0x11111111);
    EXPECT_EQ(h.dateHigh, 0x01D00000u);
    EXPECT_FALSE(GetFileInfo(nullptr, "tool.exe", h, backup));
}

// ---------------------------------------------------------------------------------------
// Permissions and times.

TEST_F(ServicesTest, SetModeSetsPermissionBits) {
    dir.WriteFile("f", "x");
    SetMode("f", 0x8000 | 0640, backup);
    EXPECT_EQ(TempDir::Permissions(dir / "f"), 0640u);
    // Only the 0777 bits are applied, so the 04000 bit is dropped and 04755 gives 0755.
    SetMode("f", 0x8000 | 04755, backup); // only the 0777 bits
    EXPECT_EQ(TempDir::Permissions(dir / "f"), 0755u);
    try {
        SetMode("missing", 0x8000 | 0644, backup);
        FAIL() << "must raise";
    } catch (const CChgModExcept& e) {
        EXPECT_EQ(e.Number(), 13);
        EXPECT_EQ(e.GetText(), "TORVAK: can not set permissions for missing (error 13). "
                               "No such file or directory");
    }
    // With type bits 0x1000 the call does nothing, so even a missing path raises no exception.
    EXPECT_NO_THROW(SetMode("missing", 0x1000 | 0644, backup)); // links: ignored
}

TEST_F(ServicesTest, SetModeInBackupModeAppliesAttributes) {
    dir.WriteFile("f", "x");
    fs::permissions(dir / "f", fs::perms(0644));
    SetBackupMode(true);
    // In backup mode the value is read as a mode carrying attribute bits: without 0x80 the file
    // becomes read-only, turning 0644 into 0444, and 0x180 restores the write bit.
    SetMode("f", 0x100 | 0x40000, backup); // no write bit: read-only, hidden
    EXPECT_EQ(TempDir::Permissions(dir / "f"), 0444u);
    SetMode("f", 0x180, backup);
    EXPECT_EQ(TempDir::Permissions(dir / "f"), 0644u);
    try {
        SetMode("missing", 0x180, backup);
        FAIL() << "must raise";
    } catch (const CSetFileAttrExcept& e) {
        EXPECT_EQ(
            e.GetText().rfind("TORVAK: setting file attributes failed formissing (error 48). ", 0),
            0u)
            << e.GetText();
    }
}

TEST_F(ServicesTest, SetFileTimesOnReadOnlyFileKeepsItReadOnly) {
    dir.WriteFile("ro", "x");
    fs::permissions(dir / "ro", fs::perms(0444));
    // Times are set even though the file allows no writing, and its 0444 permissions are unchanged
    // afterwards.
    SetFileTimes("ro", 0x8000 | 0444, 1234567890, 0, backup);
    EXPECT_EQ(TempDir::ModificationTime(dir / "ro"), 1234567890);
    EXPECT_EQ(TempDir::Permissions(dir / "ro"), 0444u);
    // After 2038: the stored 32-bit date is taken as unsigned.
    SetFileTimes("ro", 0x8000 | 0444, 3000000000, 0, backup);
    EXPECT_EQ(TempDir::ModificationTime(dir / "ro"), 3000000000);

    EXPECT_THROW(SetFileTimes("missing", 0x8000, 1, 0, backup), CChgDateExcept);
    // As with SetMode, type bits 0x1000 make the call a no-op, while a regular-file mode on a
    // missing path throws CChgDateExcept.
    EXPECT_NO_THROW(SetFileTimes("missing", 0x1000, 1, 0, backup));
}

TEST_F(ServicesTest, SetFileTimesInBackupModeTakesTheFileTime) {
    dir.WriteFile("ro", "x");
    fs::permissions(dir / "ro", fs::perms(0444));
    SetBackupMode(true);
    const platform::FileTime t = platform::FileTimeFromUnix(1500000000);
    // In backup mode the two time arguments are the low and high halves of a FileTime, not a Unix
    // time.
    SetFileTimes("ro", 0x100, t.low, t.high, backup);
    EXPECT_EQ(TempDir::ModificationTime(dir / "ro"), 1500000000);
    EXPECT_EQ(TempDir::Permissions(dir / "ro"), 0444u);
    try {
        SetFileTimes("missing", 0x100, t.low, t.high, backup);
        FAIL() << "must raise";
    } catch (const COpenExcept& e) {
        EXPECT_EQ(e.GetText(),
                  "TORVAK: error opening missing (error 6). No such file or directory");
    }
}

TEST_F(ServicesTest, SetDirectoryTimeInBothVariants) {
    fs::create_directory("d");
    EXPECT_TRUE(SetDirectoryTime("d", 1000000000, 0, backup));
    EXPECT_EQ(TempDir::ModificationTime(dir / "d"), 1000000000);
    // A date past 2^31 is the same moment a file gets, not a date before 1970.
    EXPECT_TRUE(SetDirectoryTime("d", 0x90000000, 0, backup));
    EXPECT_EQ(TempDir::ModificationTime(dir / "d"), 0x90000000);
    EXPECT_FALSE(SetDirectoryTime("missing", 1, 0, backup));

    SetBackupMode(true);
    const platform::FileTime t = platform::FileTimeFromUnix(1600000000);
    EXPECT_TRUE(SetDirectoryTime("d", t.low, t.high, backup));
    EXPECT_EQ(TempDir::ModificationTime(dir / "d"), 1600000000);
}

// ---------------------------------------------------------------------------------------
// Free space.

class FreeSpaceTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // The seams installed here let the free-space variable steer results; TearDown removes
        // both so no later test sees an override.
        test::InstallEnvironmentSeams();
    }
    void TearDown() override {
        unsetenv(test::kFreeSpaceVariable);
        platform::InstallTestSeams({});
        ServicesTest::TearDown();
    }
    // Judging by the tests below, the rules are a byte count, "unsupported", "fail", or
    // "path=value" pairs joined by ';'.
    void Override(const std::string& rules) { setenv(test::kFreeSpaceVariable, rules.c_str(), 1); }
};

TEST_F(FreeSpaceTest, ReportsTheVolumesFreeSpace) {
    EXPECT_GT(GetDiskFreeSpace(".", backup), 0.0);
    Override("1048576");
    EXPECT_EQ(GetDiskFreeSpace(".", backup), 1048576.0);
    Override("unsupported");
    // An unsupported volume yields -1.0 rather than an exception.
    EXPECT_EQ(GetDiskFreeSpace(".", backup), -1.0);
}

TEST_F(FreeSpaceTest, FailureRaisesError38) {
    Override("fail");
    try {
        GetDiskFreeSpace("somewhere", backup);
        FAIL() << "must raise";
    } catch (const CExcept& e) {
        EXPECT_EQ(e.Number(), 38);
        EXPECT_EQ(e.GetText(), "TORVAK: error in CUtils::GetDiskFreeSpace() for somewhere "
                               "(error 38). Input/output error");
    }
    unsetenv(test::kFreeSpaceVariable);
    // Without an override, a directory that does not exist also raises CExcept.
    EXPECT_THROW(GetDiskFreeSpace("no/such/dir", backup), CExcept);
}

TEST_F(FreeSpaceTest, SameVolumeComparesFreeSpace) {
    fs::create_directories("a/x");
    fs::create_directories("b");
    // Each path gets its own free space; "c" is unsupported, so comparing with it raises
    // CDiskSpaceExcept number 30 instead of answering.
    Override((dir / "a") + "=500;" + (dir / "b") + "=600;" + (dir / "c") + "=unsupported");
    // "a/x" has no rule of its own, yet it compares equal to "a", the same as any two paths with
    // equal free space.
    EXPECT_TRUE(SameVolume("a", "a/x", backup));
    EXPECT_FALSE(SameVolume("a", "b", backup));
    fs::create_directories("c");
    try {
        SameVolume("a", "c", backup);
        FAIL() << "must raise";
    } catch (const CDiskSpaceExcept& e) {
        EXPECT_EQ(e.GetText(), "TORVAK: error determining disk space for c");
        EXPECT_EQ(e.Number(), 30);
    }
    // Two volumes with equal free space count as one.
    Override((dir / "a") + "=700;" + (dir / "b") + "=700");
    EXPECT_TRUE(SameVolume("a", "b", backup));
}

// ---------------------------------------------------------------------------------------
// Names and text.

TEST_F(ServicesTest, LongPathForm) {
    // A relative name is joined to the working directory; a name with a drive letter or a leading
    // '/' is kept as it is, and an empty name stays empty.
    EXPECT_EQ(LongPathForm("a/b"), dir.Path() + "/a/b");
    EXPECT_EQ(LongPathForm("D:/x"), "D:/x");
    EXPECT_EQ(LongPathForm("/etc/x"), "/etc/x");
    EXPECT_EQ(LongPathForm(""), "");
    EXPECT_EQ(LongPathForm("/"), "/");
    EXPECT_EQ(LongPathForm("x"), dir.Path() + "/x");
}

TEST_F(ServicesTest, LongPathFormRefusesAWorkingDirectoryOver259Bytes) {
    std::string deep = dir.Path();
    // Components of 50 'd's are added until the working directory is at least 300 bytes, well past
    // the 259-byte limit.
    while (deep.size() < 300) {
        deep += "/" + std::string(50, 'd');
        fs::create_directory(deep);
    }
    fs::current_path(deep);
    try {
        LongPathForm("x");
        FAIL() << "must raise";
    } catch (const CGetCwdExcept& e) {
        EXPECT_EQ(e.Number(), 17);
        EXPECT_EQ(e.GetText().rfind("TORVAK: can not get working directory  (error 17). ", 0), 0u)
            << e.GetText();
    }
    // The working directory is moved back to the scratch directory that the fixture's relative
    // paths depend on.
    fs::current_path(dir.Path());
}

TEST_F(ServicesTest, OsErrorText) {
    platform::SetLastErrorCode(0);
    // With no error code set the text is empty, not a generic message.
    EXPECT_EQ(OsErrorText(), "");
    platform::SetLastErrorCode(ENOENT);
    EXPECT_EQ(OsErrorText(), "No such file or directory");
}

class LocalTimeTest : public ::testing::Test {
protected:
    // The German-locale test switches the global locale, so each test ends by resetting it to "C".
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
    test::UtcTimeZone utc;
};

TEST_F(LocalTimeTest, FormatsDayMonthYearHourMinute) {
    struct Case {
        int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "01 Jan 1970 00:00"},          {951782400, "29 Feb 2000 00:00"},
        {1709647620, "05 Mar 2024 14:07"}, {4102444799, "31 Dec 2099 23:59"},
        {-86400, "31 Dec 1969 00:00"},     {1000000000, "09 Sep 2001 01:46"},
    };
    for (const auto& c : cases) {
        std::string text;
        // Every case is formatted twice, from Unix seconds and from the equivalent FileTime
        // halves, and both must give the same "DD Mon YYYY HH:MM" text, including a negative
        // input.
        ASSERT_TRUE(FormatUnixTime(c.seconds, text)) << c.seconds;
        EXPECT_EQ(text, c.text);
        const platform::FileTime t = platform::FileTimeFromUnix(c.seconds);
        ASSERT_TRUE(FormatFileTime(t.low, t.high, text));
        EXPECT_EQ(text, c.text);
    }
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 0; m < 12; ++m) {
        std::string text;
        // Each stamp is m steps of 31 days past the start, one day less from the third step on, so
        // stamp m lands in month m; substr(3, 3) takes the month from "DD Mon YYYY HH:MM".
        ASSERT_TRUE(
            FormatUnixTime(1704067200 + int64_t{m} * 31 * 86400 - (m > 1 ? 86400 : 0), text));
        EXPECT_EQ(text.substr(3, 3), months[m]) << text;
    }
    std::string text = "stale";
    // A time out of range fails and clears the output instead of leaving the old text.
    EXPECT_FALSE(FormatUnixTime(INT64_MAX, text));
    EXPECT_EQ(text, "");
}

// English month names whatever the locale: a German locale would say "Mär" and "Dez".
TEST_F(LocalTimeTest, MonthNamesStayEnglishInAGermanLocale) {
    TempDir locales;
    const std::string command =
        "localedef -i de_DE -f UTF-8 " + (locales / "de_DE.UTF-8") + " >/dev/null 2>&1";
    // The German locale is built into a private directory, and the test is skipped where localedef
    // is not available.
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "cannot build a German locale here";
    setenv("LOCPATH", locales.Path().c_str(), 1);
    const bool switched = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // LOCPATH is needed only while setlocale loads the locale, so it is removed straight away.
    unsetenv("LOCPATH");
    if (!switched)
        GTEST_SKIP() << "cannot switch to the German locale";
    char german[64];
    std::time_t t = 1709647620;
    std::strftime(german, sizeof german, "%b", std::gmtime(&t));
    // strftime("%b") is checked first to prove the locale really took effect before FormatUnixTime
    // is tested under it.
    EXPECT_STRNE(german, "Mar"); // the locale is really in effect
    std::string text;
    ASSERT_TRUE(FormatUnixTime(1709647620, text));
    EXPECT_EQ(text, "05 Mar 2024 14:07");
    ASSERT_TRUE(FormatUnixTime(1703980800, text));
    EXPECT_EQ(text, "31 Dec 2023 00:00");
}

// ---------------------------------------------------------------------------------------
// Backup security.

TEST(BackupSecurity, PrivilegesAndDescriptorsSucceedWithoutEffect) {
    std::string error = "untouched";
    EXPECT_TRUE(EnablePrivileges(error));
    EXPECT_TRUE(PrivilegesRequested());
    // Repeated calls keep returning true and leave the error text untouched.
    EXPECT_TRUE(EnablePrivileges(error)); // once only, same answer
    const uint8_t descriptor[20] = {1, 0, 4, 0x80};
    // Even for a path that does not exist, applying a descriptor reports success without setting
    // an error.
    EXPECT_TRUE(ApplySecurityDescriptor("/no/such/file", descriptor, sizeof descriptor, error));
    EXPECT_EQ(error, "untouched");
}

} // namespace
} // namespace torvak
