// Property: whatever an archive stores as an entry name, the validated path is relative,
// has no ".", ".." or empty components, and lies below the extraction directory.
#include "io/ExtractPath.h"

#include "base/CExcept.h"
#include "support/PrintQuoted.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

namespace torvak {
namespace {

struct PathCase {
    const char* stored;
    const char* validated;
};

using test::PrintQuoted;

// The stored name only: the result it must give is in the assertion.
void PrintTo(const PathCase& c, std::ostream* os) {
    PrintQuoted(c.stored, os);
}

class ValidateEntryPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ValidateEntryPathTest, GivesTheExpectedRelativePath) {
    EXPECT_EQ(ValidateEntryPath(GetParam().stored), GetParam().validated)
        << "stored name: " << GetParam().stored;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ValidateEntryPathTest,
    ::testing::Values(
        // The documented examples.
        PathCase{"/etc/passwd", "etc/passwd"}, PathCase{"C:/x/y", "x/y"}, PathCase{"../../a", "a"},
        PathCase{"a/../../b", "b"}, PathCase{"a/./b", "a/b"}, PathCase{"a//b/", "a/b"},
        PathCase{"a/..", ""}, PathCase{"..", ""},
        // Plain names are unchanged.
        PathCase{"a.txt", "a.txt"}, PathCase{"dir/sub/file", "dir/sub/file"},
        PathCase{"...", "..."}, PathCase{"a./b", "a./b"}, PathCase{".hidden/x", ".hidden/x"},
        PathCase{"a..b/c", "a..b/c"},
        // Backslashes separate components too.
        PathCase{"a\\..\\..\\b", "b"}, PathCase{"..\\..\\etc\\passwd", "etc/passwd"},
        PathCase{"C:\\Windows\\x", "Windows/x"}, PathCase{"a/..\\../b", "b"},
        PathCase{"\\\\server\\share\\f", "server/share/f"},
        // Nothing left: the extraction directory itself.
        PathCase{"", ""}, PathCase{"/", ""}, PathCase{".", ""}, PathCase{"./", ""},
        PathCase{"./.", ""}, PathCase{"a/b/../..", ""}, PathCase{"C:", ""}, PathCase{"C:/", ""},
        PathCase{"C:..", ""}, PathCase{"//..//", ""},
        // Drive letters and leading separators are cut; only the first ':' is a drive.
        PathCase{"D:x.txt", "x.txt"}, PathCase{"x:a:b", "b"},
        PathCase{"jan/backup:1.txt", "jan/backup:1.txt"},
        PathCase{"2024-01-01T10:00:00.log", "2024-01-01T10:00:00.log"}, PathCase{"ab:c", "ab:c"},
        PathCase{"1:x", "1:x"}, PathCase{"a/C:/b", "a/C:/b"}, PathCase{"///abs", "abs"},
        PathCase{"./a/./b/.", "a/b"}, PathCase{"a/b/c/../../d", "a/d"}));

TEST(ValidateEntryPathTest, NoResultEverEscapes) {
    // Every combination of a few hostile components: the result never starts with '/',
    // never has a "." or ".." component and never an empty one.
    const char* parts[] = {"..", ".", "", "a", "C:", "\\", "/", "b\\..", "..\\.."};
    for (const char* p1 : parts) {
        for (const char* p2 : parts) {
            for (const char* p3 : parts) {
                const std::string stored = std::string(p1) + "/" + p2 + "/" + p3;
                const std::string result = ValidateEntryPath(stored);
                SCOPED_TRACE(stored + " -> " + result);
                if (result.empty())
                    continue;
                EXPECT_NE(result.front(), '/');
                EXPECT_NE(result.back(), '/');
                EXPECT_EQ(result.find('\\'), std::string::npos);
                size_t pos = 0;
                while (pos <= result.size()) {
                    size_t end = result.find('/', pos);
                    if (end == std::string::npos)
                        end = result.size();
                    const std::string component = result.substr(pos, end - pos);
                    EXPECT_FALSE(component.empty());
                    EXPECT_NE(component, ".");
                    EXPECT_NE(component, "..");
                    pos = end + 1;
                }
            }
        }
    }
}

TEST(ResolveExtractionTargetTest, PlacesValidatedNamesBelowTheExtractionDirectory) {
    struct Case {
        const char* name;
        const char* extractDir;
        const char* path;
    };
    const Case cases[] = {
        {"a/b.txt", "out", "out/a/b.txt"},
        {"a/b.txt", "out/", "out/a/b.txt"},
        {"a/b.txt", "c:\\out", "c:/out/a/b.txt"},
        {"/etc/passwd", "out", "out/etc/passwd"},
        {"../x", nullptr, "x"},
        // ':' in the second place after validation does not make the name absolute.
        {"x:a:b", "out", "out/b"},
        {"x:a:b", nullptr, "b"},
        {"feb/backup:1.txt", "out", "out/feb/backup:1.txt"},
        // Empty after validation: no path at all, never the extraction directory.
        {"a/..", "out", ""},
        {"/", nullptr, ""},
        {"..", "/tmp", ""},
    };
    for (const Case& c : cases) {
        const ExtractionTarget target = ResolveExtractionTarget(c.name, true, c.extractDir);
        EXPECT_EQ(target.path, c.path) << c.name;
        EXPECT_TRUE(target.validated);
        EXPECT_EQ(target.relative, ValidateEntryPath(c.name));
    }
}

TEST(ResolveExtractionTargetTest, WithoutValidationNamesAreTakenAsStored) {
    EXPECT_EQ(ResolveExtractionTarget("/etc/passwd", false, nullptr).path, "/etc/passwd");
    // POSIX absolute names are absolute too: they are restored where they were.
    EXPECT_EQ(ResolveExtractionTarget("/etc/passwd", false, "out").path, "/etc/passwd");
    EXPECT_EQ(ResolveExtractionTarget("C:/x", false, "out").path, "C:/x");
    EXPECT_EQ(ResolveExtractionTarget("a/../b", false, "out").path, "out/a/../b");
    EXPECT_FALSE(ResolveExtractionTarget("a", false, nullptr).validated);
}

class CheckExtractionPathTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string outside = dir / "outside";

    void SetUp() override {
        std::filesystem::create_directories(dir / "root/real/sub");
        std::filesystem::create_directories(outside);
        std::filesystem::create_directory_symlink(outside, dir / "root/link");
        std::filesystem::create_directory_symlink(outside, dir / "root/real/deeplink");
        dir.WriteFile("root/file", "x");
    }

    ExtractionTarget Target(const char* name) {
        return ResolveExtractionTarget(name, true, (dir / "root").c_str());
    }
};

TEST_F(CheckExtractionPathTest, AcceptsPlainAndMissingComponents) {
    EXPECT_NO_THROW(CheckExtractionPath(Target("real/sub/new.txt"), false));
    EXPECT_NO_THROW(CheckExtractionPath(Target("real/sub"), true));
    EXPECT_NO_THROW(CheckExtractionPath(Target("missing/a/b/c"), true));
    // A file entry may replace a link of its own name: the link itself is replaced, its
    // target is never written.
    EXPECT_NO_THROW(CheckExtractionPath(Target("link"), false));
}

TEST_F(CheckExtractionPathTest, RefusesLinksAndFilesOnTheWay) {
    const char* refused[][2] = {
        {"link/x", "root/link"},
        {"real/deeplink/x", "root/real/deeplink"},
        {"file/x", "root/file"},
    };
    for (const auto& r : refused) {
        try {
            CheckExtractionPath(Target(r[0]), false);
            ADD_FAILURE() << r[0] << " was accepted";
        } catch (const CCreateDirExcept& e) {
            EXPECT_NE(e.GetText().find("can not create directory " + (dir / r[1])),
                      std::string::npos)
                << e.GetText();
            EXPECT_EQ(e.Number(), 3);
        }
    }
    // A directory entry must not be the link itself either.
    EXPECT_THROW(CheckExtractionPath(Target("link"), true), CCreateDirExcept);
    EXPECT_THROW(CheckExtractionPath(Target("real/deeplink"), true), CCreateDirExcept);
    // Nothing was created outside.
    EXPECT_TRUE(std::filesystem::is_empty(outside));
}

TEST_F(CheckExtractionPathTest, TheExtractionDirectoryItselfMayBeALink) {
    // The user chose the root; only what lies below it comes from the archive.
    const ExtractionTarget target =
        ResolveExtractionTarget("a/b", true, (dir / "root/link").c_str());
    EXPECT_NO_THROW(CheckExtractionPath(target, true));
}

} // namespace
} // namespace torvak
