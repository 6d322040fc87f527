// Unnamed files: made in a directory without a name, invisible and gone if never named, named
// only where the name is free (never through a link planted there), by either way of naming,
// and the way chosen by trying.

#include "platform/UnnamedFile.h"
#include "platform/DirectoryHandle.h"
#include "platform/FileHandle.h"
#include "platform/SystemError.h"
#include "platform/TestSeams.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

namespace torvak::platform {
namespace {

namespace fs = std::filesystem;

// Error numbers the seam below makes the steps fail with (0: the step proceeds).
int g_failCreate = 0;
int g_failByHandle = 0;
int g_failByPath = 0;

// Seam hook installed in SetUp. It returns the error number stored for the step, so a test makes
// one step fail by setting the matching global before the call. A step outside the switch gives 0,
// which lets the step proceed.
int FailStep(UnnamedFileStep step) {
    switch (step) {
    case UnnamedFileStep::Create:
        return g_failCreate;
    case UnnamedFileStep::LinkByHandle:
        return g_failByHandle;
    case UnnamedFileStep::LinkByProcessPath:
        return g_failByPath;
    }
    return 0;
}

// Collects the leaf names directly inside directory into a set, so tests can compare whole
// directory contents regardless of listing order. directory_iterator skips the dot entries.
std::set<std::string> Names(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

class UnnamedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string failed;
        // Opens the temporary directory itself (empty relative path) as the handle every unnamed
        // file is created in and named beneath.
        directory = OpenDirectoryBeneath(dir.Path(), "", false, failed);
        ASSERT_NE(directory, kInvalidDirectoryHandle);
        TestSeams seams;
        seams.unnamedFileFault = &FailStep;
        InstallTestSeams(seams);
        // The globals live for the whole program, so they are cleared for each test. A value left
        // over from an earlier test would make this test's steps fail.
        g_failCreate = g_failByHandle = g_failByPath = 0;
        // Where the system makes none (an old kernel, a file system without them), there is
        // nothing to test here; extraction then uses named files (tested with them).
        const FileHandle probe = CreateUnnamedFileIn(directory);
        // The seam is installed with every step set to proceed, so a failure of this probe comes
        // from the system itself.
        if (probe == kInvalidFileHandle && IsUnnamedFileUnsupported(LastErrorCode()))
            GTEST_SKIP() << "no unnamed files in " << dir.Path();
        ASSERT_NE(probe, kInvalidFileHandle);
        CloseFileHandle(probe);
    }
    void TearDown() override {
        // Installing an empty seam set removes the fault hook, so code run after this fixture uses
        // the real steps. The directory is closed only if SetUp opened it.
        InstallTestSeams({});
        if (directory != kInvalidDirectoryHandle)
            CloseDirectoryHandle(directory);
    }

    // An unnamed file holding text.
    FileHandle MakeFile(const std::string& text) {
        const FileHandle file = CreateUnnamedFileIn(directory);
        EXPECT_NE(file, kInvalidFileHandle);
        uint32_t done = 0;
        // done receives the count written, but only the call's success is checked.
        EXPECT_TRUE(WriteFileHandle(file, text.data(), static_cast<uint32_t>(text.size()), done));
        return file;
    }

    test::TempDir dir;
    DirectoryHandle directory = kInvalidDirectoryHandle;
};

TEST_F(UnnamedFileTest, InvisibleWhileWrittenAndGoneWhenClosedUnnamed) {
    const FileHandle file = MakeFile("never named\n");
    // The directory listing stays empty both while the file is open and after it is closed, so an
    // unnamed file never leaves an entry behind.
    EXPECT_TRUE(Names(dir.Path()).empty());
    CloseFileHandle(file);
    EXPECT_TRUE(Names(dir.Path()).empty());
}

TEST_F(UnnamedFileTest, EitherWayNamesTheFileWithItsData) {
    for (const auto& [method, label] : {std::pair{UnnamedLinkMethod::ByHandle, "handle"},
                                        std::pair{UnnamedLinkMethod::ByProcessPath, "path"}}) {
        SCOPED_TRACE(label);
        const FileHandle file = MakeFile(std::string("data by ") + label);
        const FileHandle second = DuplicateFileHandle(file);
        ASSERT_NE(second, kInvalidFileHandle);
        CloseFileHandle(file); // the other handle keeps the file and names it
        const bool named = LinkUnnamedFile(second, directory, label, method);
        // The error is read before the handle is closed, because CloseFileHandle could replace the
        // last error code.
        const int error = LastErrorCode();
        CloseFileHandle(second);
        if (!named && method == UnnamedLinkMethod::ByHandle && error == ENOENT)
            continue; // this process lacks the privilege to name a file through its handle
        ASSERT_TRUE(named) << error;
        // The file read back under its new name must hold exactly what was written before naming.
        EXPECT_EQ(dir.ReadFile(label), std::string("data by ") + label);
    }
}

TEST_F(UnnamedFileTest, ATakenNameIsLeftAsItWas) {
    dir.WriteFile("victim", "must not change\n");
    dir.WriteFile("file", "old\n");
    fs::create_directory(dir / "directory");
    fs::create_symlink(dir / "victim", dir / "link");
    fs::create_symlink(dir / "missing", dir / "dangling");
    // The taken names are a regular file, a directory, a link to an existing file and a link to a
    // missing one. Naming must fail with EEXIST for each of them and must not follow the links.
    for (const char* taken : {"file", "directory", "link", "dangling"}) {
        SCOPED_TRACE(taken);
        const FileHandle file = MakeFile("new\n");
        EXPECT_FALSE(LinkUnnamedFile(file, directory, taken, UnnamedLinkMethod::ByProcessPath));
        EXPECT_EQ(LastErrorCode(), EEXIST);
        CloseFileHandle(file);
    }
    EXPECT_EQ(dir.ReadFile("victim"), "must not change\n");
    EXPECT_EQ(dir.ReadFile("file"), "old\n");
    EXPECT_EQ(fs::read_symlink(dir / "link"), dir / "victim");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    // The dangling link's target is still absent, so naming did not create a file through the
    // link.
    EXPECT_FALSE(test::TempDir::Exists(dir / "missing"));
    EXPECT_EQ(Names(dir.Path()),
              (std::set<std::string>{"victim", "file", "directory", "link", "dangling"}));
}

TEST_F(UnnamedFileTest, TheFirstUniqueNameFindsTheWayThatWorks) {
    struct Case {
        const char* label;
        int failByHandle;
        int failByPath;
        UnnamedLinkMethod found; // Unknown: whichever this process may use
    };
    // ENOENT on the handle way imitates a process without the privilege, after which the path way
    // must be found. When both ways fail, the method becomes Unavailable.
    const Case cases[] = {
        {"both work", 0, 0, UnnamedLinkMethod::Unknown},
        {"no privilege", ENOENT, 0, UnnamedLinkMethod::ByProcessPath},
        {"no /proc either", ENOENT, ENOENT, UnnamedLinkMethod::Unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        g_failByHandle = c.failByHandle;
        g_failByPath = c.failByPath;
        const auto before = Names(dir.Path());
        const FileHandle file = MakeFile(c.label);
        // Starting from Unknown makes LinkUnnamedFileUnique try the ways itself and report in
        // method the one that worked.
        UnnamedLinkMethod method = UnnamedLinkMethod::Unknown;
        // The trailing X's are replaced in place. The checks below expect the same length of 7 and
        // no X's left after the first character.
        std::string leaf = "tXXXXXX";
        const bool named = LinkUnnamedFileUnique(file, directory, leaf, method);
        CloseFileHandle(file);
        if (c.found == UnnamedLinkMethod::Unavailable) {
            EXPECT_FALSE(named);
            EXPECT_EQ(method, UnnamedLinkMethod::Unavailable);
            // A failed naming leaves the directory exactly as it was, not even a name reserved
            // while trying.
            EXPECT_EQ(Names(dir.Path()), before);
            continue;
        }
        ASSERT_TRUE(named);
        if (c.found != UnnamedLinkMethod::Unknown)
            EXPECT_EQ(method, c.found);
        else
            EXPECT_TRUE(method == UnnamedLinkMethod::ByHandle ||
                        method == UnnamedLinkMethod::ByProcessPath);
        EXPECT_EQ(leaf.size(), 7u);
        EXPECT_NE(leaf.substr(1), "XXXXXX");
        EXPECT_EQ(dir.ReadFile(leaf), c.label);
        auto after = Names(dir.Path());
        after.erase(leaf);
        // Removing the new leaf from the listing must give back the old listing, so exactly one
        // entry was added.
        EXPECT_EQ(after, before);
    }
}

TEST_F(UnnamedFileTest, EveryUniqueNameIsNewAndAKnownWayIsKept) {
    std::set<std::string> taken;
    for (int i = 0; i < 20; ++i) {
        const FileHandle file = MakeFile("n");
        // A way known in advance is passed in and must come back unchanged across twenty namings.
        // The taken set checks that each leaf differs from all earlier ones.
        UnnamedLinkMethod method = UnnamedLinkMethod::ByProcessPath;
        std::string leaf = "uXXXXXX";
        ASSERT_TRUE(LinkUnnamedFileUnique(file, directory, leaf, method));
        EXPECT_EQ(method, UnnamedLinkMethod::ByProcessPath);
        CloseFileHandle(file);
        EXPECT_TRUE(taken.insert(leaf).second) << leaf;
    }
    EXPECT_EQ(Names(dir.Path()), taken);
    // A way that failed before is not tried again.
    const FileHandle file = MakeFile("n");
    // Passing Unavailable makes the call fail at once with EOPNOTSUPP, creating no name.
    UnnamedLinkMethod method = UnnamedLinkMethod::Unavailable;
    std::string leaf = "vXXXXXX";
    EXPECT_FALSE(LinkUnnamedFileUnique(file, directory, leaf, method));
    EXPECT_EQ(LastErrorCode(), EOPNOTSUPP);
    CloseFileHandle(file);
    EXPECT_EQ(Names(dir.Path()), taken);
}

TEST_F(UnnamedFileTest, UnsupportedFileSystemsAreToldFromOtherFailures) {
    // The seam makes creation fail with EOPNOTSUPP, which must count as unsupported. Errors for
    // space, permission, descriptors and quota must not be taken for lack of support.
    g_failCreate = EOPNOTSUPP;
    EXPECT_EQ(CreateUnnamedFileIn(directory), kInvalidFileHandle);
    EXPECT_TRUE(IsUnnamedFileUnsupported(LastErrorCode()));
    for (const int other : {ENOSPC, EACCES, EMFILE, EDQUOT})
        EXPECT_FALSE(IsUnnamedFileUnsupported(other)) << other;
}

} // namespace
} // namespace torvak::platform
