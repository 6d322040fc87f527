// Directory search: wildcard matching in the last component, names beginning with '.'
// included, matches in byte order, single objects, the end-of-search error code, and
// patterns that match nothing or name unreadable directories.

#include "io/DirectoryListing.h"
#include "platform/Files.h"
#include "platform/SystemError.h"
#include "support/ServicesFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace torvak {
namespace {

namespace fs = std::filesystem;

class DirectoryListingTest : public test::ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        for (const char* name : {"b.txt", "a.txt", ".hidden", "B.TXT", "c.dat", "ab", "a",
                                 "Readme.LNK", "z z.txt", "a.dat"})
            dir.WriteFile(name, name);
        fs::create_directory("sub");
        dir.WriteFile("sub/inner.txt", "x");
        dir.WriteFile("sub/.dot.txt", "x");
    }

    // Every file name a search for pattern reports, in order; "<none>" for no match.
    std::vector<std::string> Search(const std::string& pattern) {
        std::vector<std::string> names;
        platform::ListingRecord record;
        SearchHandle h = FindFirst(pattern, record);
        if (h == kInvalidSearchHandle)
            return {"<none>"};
        do
            names.push_back(record.fileName);
        while (FindNext(h, record));
        EXPECT_FALSE(FindNext(h, record)); // stays at the end
        FindClose(h);
        return names;
    }

    using Names = std::vector<std::string>;
};

TEST_F(DirectoryListingTest, WildcardsMatchInByteOrderWithDotFiles) {
    struct Case {
        std::string pattern;
        Names names;
    };
    const Case cases[] = {
        {"*",
         {".", "..", ".hidden", "B.TXT", "Readme.LNK", "a", "a.dat", "a.txt", "ab", "b.txt",
          "c.dat", "sub", "z z.txt"}},
        {"*.txt", {"a.txt", "b.txt", "z z.txt"}},
        {"?.txt", {"a.txt", "b.txt"}},
        {"a*", {"a", "a.dat", "a.txt", "ab"}},
        {"a?", {"ab"}},
        {".*", {".", "..", ".hidden"}},
        {"*.TXT", {"B.TXT"}}, // the file system's case rules: POSIX names are exact
        {"*a*t", {"a.dat", "a.txt", "c.dat"}},
        {"**a**", {"Readme.LNK", "a", "a.dat", "a.txt", "ab", "c.dat"}},
        {"???", {"sub"}},
        {"sub/*", {".", "..", ".dot.txt", "inner.txt"}},
        {"sub/?n*.txt", {"inner.txt"}},
        {"*.none", {"<none>"}},
        {"missing/*", {"<none>"}},
        {"a.txt/*", {"<none>"}}, // not a directory
    };
    for (const auto& c : cases)
        EXPECT_EQ(Search(c.pattern), c.names) << c.pattern;
}

TEST_F(DirectoryListingTest, AbsolutePatternsAndRecords) {
    EXPECT_EQ(Search(dir / "sub/i*"), Names{"inner.txt"});
    platform::ListingRecord record;
    SearchHandle h = FindFirst(dir / "c.*", record);
    ASSERT_NE(h, kInvalidSearchHandle);
    EXPECT_EQ(record.fileName, "c.dat");
    EXPECT_EQ(record.Size(), 5u);
    EXPECT_EQ(GetEntryType(record), kEntryTypeRegularFile);
    FindClose(h);
    h = FindFirst("su?", record);
    ASSERT_NE(h, kInvalidSearchHandle);
    EXPECT_EQ(GetEntryType(record), kEntryTypeDirectory);
    FindClose(h);
    h = FindFirst("Readme.*", record);
    ASSERT_NE(h, kInvalidSearchHandle);
    EXPECT_EQ(GetEntryType(record), kEntryTypeShortcut);
    FindClose(h);
    // The root directory can be searched.
    EXPECT_NE(Search("/*"), Names{"<none>"});
}

TEST_F(DirectoryListingTest, NamesWithoutWildcardsDescribeOneObject) {
    EXPECT_EQ(Search("a.txt"), Names{"a.txt"});
    EXPECT_EQ(Search("sub/inner.txt"), Names{"inner.txt"});
    EXPECT_EQ(Search("sub"), Names{"sub"});
    EXPECT_EQ(Search("."), Names{"."});
    EXPECT_EQ(Search("sub/.."), Names{".."});
    EXPECT_EQ(Search("missing"), Names{"<none>"});
    EXPECT_EQ(Search("sub/"), Names{"<none>"}); // no last component
    EXPECT_EQ(Search(""), Names{"<none>"});
}

// "." and ".." belong to every directory: an empty directory still matches "*", while a
// missing one matches nothing.
TEST_F(DirectoryListingTest, DotAndDotDotMatchLikeOtherNames) {
    fs::create_directory("empty");
    EXPECT_EQ(Search("empty/*"), (Names{".", ".."}));
    EXPECT_EQ(Search("empty/?"), Names{"."});
    EXPECT_EQ(Search("empty/??"), Names{".."});
    EXPECT_EQ(Search("empty/*.*"), (Names{".", ".."}));
    EXPECT_EQ(Search("empty/x*"), Names{"<none>"});
    EXPECT_EQ(Search("gone/*"), Names{"<none>"});
    platform::ListingRecord record;
    SearchHandle h = FindFirst("empty/*", record);
    ASSERT_NE(h, kInvalidSearchHandle);
    EXPECT_EQ(GetEntryType(record), kEntryTypeDirectory);
    FindClose(h);
    // Names sorting before '.' still come first.
    dir.WriteFile("empty/-dash", "x");
    dir.WriteFile("empty/#hash", "x");
    EXPECT_EQ(Search("empty/*"), (Names{"#hash", "-dash", ".", ".."}));
}

TEST_F(DirectoryListingTest, DanglingLinksAreReportedAndVanishedMatchesSkipped) {
    fs::create_symlink("nowhere", "link-dangling");
    fs::create_symlink("a.txt", "link-good");
    platform::ListingRecord record;
    SearchHandle h = FindFirst("link-*", record);
    ASSERT_NE(h, kInvalidSearchHandle);
    EXPECT_EQ(record.fileName, "link-dangling");
    EXPECT_EQ(record.attributes, platform::kAttributeReparsePoint);
    ASSERT_TRUE(FindNext(h, record));
    EXPECT_EQ(record.fileName, "link-good");
    EXPECT_EQ(record.Size(), 5u); // the target's size
    FindClose(h);

    // A match removed between FindFirst and FindNext is passed over.
    h = FindFirst("?.txt", record);
    ASSERT_NE(h, kInvalidSearchHandle);
    EXPECT_EQ(record.fileName, "a.txt");
    fs::remove("b.txt");
    EXPECT_FALSE(FindNext(h, record));
    FindClose(h);
    FindClose(kInvalidSearchHandle);
    EXPECT_FALSE(FindNext(kInvalidSearchHandle, record));
}

TEST_F(DirectoryListingTest, OverlongNamesAndPatternsFailCleanly) {
    EXPECT_EQ(Search(std::string(300, 'x')), Names{"<none>"});
    EXPECT_EQ(Search(std::string(5000, 'y') + "/*"), Names{"<none>"});
    // Many stars cost no more than a few: the matcher does not backtrack exponentially.
    EXPECT_EQ(Search(std::string(2000, '*') + ".txt"), (Names{"a.txt", "b.txt", "z z.txt"}));
    EXPECT_EQ(Search("*a*a*a*a*a*a*a*a*a*a*a*a*b"), Names{"<none>"});
}

} // namespace
} // namespace torvak
