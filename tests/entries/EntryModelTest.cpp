// The entry model's pure parts: the listing line (mode text, size and date columns), the
// make-absolute join and the absolute-name rule, and what Stat puts into the header record
// (file types, the -p override, unresolved shortcuts).

#include "base/COptions.h"
#include "base/NameUtils.h"
#include "base/RunContext.h"
#include "entries/CDirEntry.h"
#include "entries/CDirectory.h"
#include "entries/CEntryInfo.h"
#include "entries/CFile.h"
#include "entries/CLink.h"
#include "support/TempDir.h"
#include "support/UtcTimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace torvak {
namespace {

// A fresh run context (and options record) per test, in the UTC time zone so that dates are
// predictable.
class EntryModelTest : public ::testing::Test {
protected:
    // Each test gets its own fixture and so its own context. Option changes made through this
    // (permissions, resolveLinks, absolutePaths) are set before the entries they affect are built
    // and statted.
    COptions& Options() { return context.EditOptions(); }

    RunContext context;

private:
    // Held as a member so the UTC zone lasts for the whole test; every expected date below is
    // written in UTC.
    test::UtcTimeZone m_utc;
};

TEST_F(EntryModelTest, ModeText) {
    struct Case {
        uint32_t mode;
        bool hashValid;
        const char* text;
    };
    // Only the owner's three bits are shown, after a type letter. For example 0100644 gives "-rw-"
    // followed by dashes, and a valid hash turns the '-' into 's'. In the hex case, 0x100 is the
    // owner read bit and the next four bits fill columns 5 to 8 as h, s, a, c.
    const Case cases[] = {
        {0100644, false, "-rw-------"},
        {0100644, true, "srw-------"},
        {040755, false, "drwx------"}, // group and other bits are not shown
        {040755, true, "drwx------"},  // 'd' wins over 's'
        {010777, true, "lrwx------"},  // 'l' wins over 's'
        {0x100 | 0x40000 | 0x80000 | 0x100000 | 0x200000, false, "-r--hsac--"},
        {0x400000 | 0x800000 | 0x1000000, false, "----------"}, // no letters for these
        {0, false, "----------"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CEntryInfo::ModeText(c.mode, c.hashValid), c.text) << std::oct << c.mode;
}

TEST_F(EntryModelTest, ListingLineColumns) {
    EntryHeader header;
    header.mode = 0100640;
    header.SetSize(1234);
    header.date = 1709647620; // 05 Mar 2024 14:07 UTC
    EXPECT_EQ(CEntryInfo("dir/a.txt", header, false, false).GetText(),
              "-rw-------        1234    05 Mar 2024 14:07 dir/a.txt");

    header.SetSize((uint64_t{1} << 32) + 5); // sizes above 4 GiB use the high half
    header.date = 0;
    // Passing true as the hash flag turns the leading '-' into 's'. The size column is
    // right-aligned, so the ten-digit 4294967301 (2^32 + 5) fills it.
    EXPECT_EQ(CEntryInfo("big", header, true, false).GetText(),
              "srw-------  4294967301    01 Jan 1970 00:00 big");
}

TEST_F(EntryModelTest, ListingLineOfTheBackupVariantReadsAFileTime) {
    EntryHeader header;
    header.mode = 0x100;
    // 05 Mar 2024 14:07 UTC as a FILETIME: (1709647620 + 11644473600) * 10^7.
    const uint64_t ticks = (uint64_t{1709647620} + 11644473600ull) * 10000000ull;
    header.date = static_cast<uint32_t>(ticks);
    header.dateHigh = static_cast<uint32_t>(ticks >> 32);
    // Passing true as the last argument selects the backup variant. It reads date and dateHigh
    // together as one 64-bit tick count, so the same minute comes out as in ListingLineColumns.
    EXPECT_EQ(CEntryInfo("x", header, false, true).GetText(),
              "-r--------           0    05 Mar 2024 14:07 x");
}

TEST_F(EntryModelTest, JoinBase) {
    struct Case {
        const char* base;
        const char* name;
        const char* joined;
    };
    // Backslashes in the base become '/', and a base ending in '/' gets no second one. An empty
    // base still yields a leading "/". The name loses any prefix up to its first ':'.
    const Case cases[] = {
        {"C:\\work", "a/b.txt", "C:/work/a/b.txt"},
        {"/home/u", "a/b.txt", "/home/u/a/b.txt"},
        {"/", "x", "/x"},
        {"/base/", "x", "/base/x"},
        {"/base", "D:x.txt", "/base/x.txt"}, // everything up to the first ':' goes
        {"", "x", "/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinBase(c.base, c.name), c.joined) << c.base << " + " << c.name;
}

TEST_F(EntryModelTest, AbsoluteNames) {
    // The cases show that a colon makes a name absolute only after a single letter: "D:x.txt" is
    // absolute, "ab:c" is not. The empty name also counts as absolute.
    for (const char* name : {"", "/", "/etc/hosts", "D:x.txt", "C:/work"})
        EXPECT_TRUE(IsAbsoluteName(name)) << name;
    for (const char* name : {"a", "a/b", "./a", "..", "ab:c"})
        EXPECT_FALSE(IsAbsoluteName(name)) << name;
}

TEST_F(EntryModelTest, StatFillsTypeModeSizeDateAndNameLength) {
    test::TempDir dir(true);
    dir.WriteFile("d/file.txt", std::string(70000, 'x'));
    // Uncommon modes are used so the expected values can only be these permission bits with the
    // type bits added in front: 0100640 and 040750.
    chmod("d/file.txt", 0640);
    chmod("d", 0750);

    CFile file(context, "d/file.txt", nullptr);
    file.SetArchiveName("renamed");
    ASSERT_TRUE(file.Stat(file.Header()));
    EXPECT_EQ(file.Header().type, kTypeRegular);
    EXPECT_EQ(file.Header().mode, 0100640u);
    EXPECT_EQ(file.Header().Size(), 70000u);
    EXPECT_EQ(file.Header().date, test::TempDir::ModificationTime("d/file.txt"));
    EXPECT_EQ(file.Header().nameLength, 7u); // the archive name, not the file name

    CDirectory directory(context, "d", nullptr);
    ASSERT_TRUE(directory.Stat(directory.Header()));
    EXPECT_EQ(directory.Header().type, kTypeDirectory);
    EXPECT_EQ(directory.Header().mode, 040750u);

    CFile missing(context, "d/none", nullptr);
    // A path that does not exist makes Stat return false rather than fill the header.
    EXPECT_FALSE(missing.Stat(missing.Header()));
}

TEST_F(EntryModelTest, PermissionOverrideKeepsTheFileType) {
    test::TempDir dir(true);
    dir.WriteFile("d/f", "x");
    // The override replaces the permission bits of every entry type. The directory therefore ends
    // up as 040644, not executable, while its 040000 type bits stay.
    Options().permissions = 0644;
    CFile file(context, "d/f", nullptr);
    CDirectory directory(context, "d", nullptr);
    ASSERT_TRUE(file.Stat(file.Header()));
    ASSERT_TRUE(directory.Stat(directory.Header()));
    EXPECT_EQ(file.Header().mode, 0100644u);
    EXPECT_EQ(directory.Header().mode, 040644u);
}

TEST_F(EntryModelTest, UnresolvedShortcutGetsTheLinkFileType) {
    test::TempDir dir(true);
    dir.WriteFile("target", "data");
    chmod("target", 0600);
    std::filesystem::create_symlink("target", "s.lnk");
    // With resolving off, Resolve still succeeds and the entry keeps the link's own name. Stat
    // then gives the shortcut type with 010000 type bits and the target's 0600 permissions.
    Options().resolveLinks = false;
    CLink link(context, "s.lnk", nullptr);
    EXPECT_TRUE(link.Resolve());
    EXPECT_EQ(link.GetName(), "s.lnk");
    ASSERT_TRUE(link.Stat(link.Header()));
    EXPECT_EQ(link.Header().type, kTypeShortcut);
    EXPECT_EQ(link.Header().mode, 010600u);
}

TEST_F(EntryModelTest, ResolvedShortcutTakesTheTargetName) {
    test::TempDir dir(true);
    dir.WriteFile("sub/target.dat", "data");
    std::filesystem::create_symlink("sub/target.dat", "s.lnk");
    std::filesystem::create_symlink("sub/none", "broken.lnk");

    // Resolving sets the name to the target's full path, while the archive name keeps only the
    // final component. absolutePaths makes the archive name the full path instead. A dangling link
    // fails to resolve and keeps its own name in both places.
    CLink link(context, "s.lnk", nullptr);
    ASSERT_TRUE(link.Resolve());
    EXPECT_EQ(link.GetName(), dir.Path() + "/sub/target.dat");
    EXPECT_EQ(link.ArchiveName(), "target.dat");

    Options().absolutePaths = true;
    CLink absolute(context, "s.lnk", nullptr);
    ASSERT_TRUE(absolute.Resolve());
    EXPECT_EQ(absolute.ArchiveName(), dir.Path() + "/sub/target.dat");

    CLink broken(context, "broken.lnk", nullptr);
    EXPECT_FALSE(broken.Resolve());
    EXPECT_EQ(broken.GetName(), "broken.lnk");
    EXPECT_EQ(broken.ArchiveName(), "broken.lnk");
}

} // namespace
} // namespace torvak
