// Names in the legacy reader: the normal form, joining to a base, target paths of stored
// names (which must stay below the base whatever the archive says), and the prefix rule that
// selects entries.

#include "legacy/LegacyNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvak {
namespace {

struct Case {
    const char* input;
    const char* expected;
};

TEST(LegacyNamesTest, NormalForm) {
    const Case cases[] = {
        {"a\\b\\c", "a/b/c"},
        {"a//b///c", "a/b/c"},
        {"//server/share", "//server/share"}, // a leading pair stays
        {"///x", "//x"},
        {"C:\\dir\\\\x", "C:/dir/x"},
        {"/a/b/../c", "/a/c"},
        {"x/y/../z", "x/z"},
        {"a/../b", "a/../b"},    // "a" is not preceded by a separator: left alone
        {"/a/../../b", "/../b"}, // the second "/.." has no component before it
        {"/a/../b/../c", "/c"},
        {"/a/..x/b", "/a/..x/b"}, // "..x" is a name
        {"a/./b/.", "a/b"},
        {"./a", "a"},
        {"././a", "a"},
        {"abc/", "abc"},
        {"a/", "a/"}, // only two characters: the separator stays
        {"C:a/", "C:a/"},
        {"/", "/"},
        {"C:/x/../y", "C:/y"},
        {"..", ".."},
        {".", "."},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeLegacyName(c.input), c.expected) << "input: " << c.input;
}

TEST(LegacyNamesTest, Drive) {
    EXPECT_EQ(LegacyDrive("C:/x"), "C:");
    EXPECT_EQ(LegacyDrive("z:"), "z:");
    EXPECT_EQ(LegacyDrive("1:/x"), "");
    EXPECT_EQ(LegacyDrive("/x"), "");
    EXPECT_EQ(LegacyDrive("C"), "");
}

TEST(LegacyNamesTest, JoinToBase) {
    struct JoinCase {
        const char* base;
        const char* name;
        const char* expected;
    };
    const JoinCase cases[] = {
        {"/base", "a/b", "/base/a/b"},
        {"/base/", "a", "/base/a"},
        {"/base", "/abs/x", "/abs/x"}, // starts with a separator: not joined
        {"/base", "\\abs\\x", "/abs/x"},
        {"C:/w", "C:x", "C:/w/x"}, // same drive: dropped, then joined
        {"c:/w", "C:x", "c:/w/x"},
        {"C:/w", "D:x", "D:x"}, // another drive: not joined
        {"/base", "D:x", "D:x"},
        {"C:/w", "C:/x", "C:/x"},
        {"/base", "../x", "/x"},
        {"out", "a/b", "out/a/b"},
        {"", "a/b", "a/b"},
        {"/base", "", "/base"},
    };
    for (const JoinCase& c : cases)
        EXPECT_EQ(JoinLegacyName(c.base, c.name), c.expected)
            << "base: " << c.base << " name: " << c.name;
}

// Stored names come from an untrusted archive: whatever they say, the target path is the base
// or lies below it.
TEST(LegacyNamesTest, TargetPathsStayBelowTheBase) {
    struct TargetCase {
        const char* base;
        const char* stored;
        const char* expected;
    };
    const TargetCase cases[] = {
        {"/base", "a/b.txt", "/base/a/b.txt"},
        {"/base", "../../etc/passwd", "/base/etc/passwd"},
        {"/base", "/etc/passwd", "/base/etc/passwd"},
        {"/base", "C:\\x\\y", "/base/x/y"},
        {"/base", "a/../../b", "/base/b"},
        {"/base", "a\\..\\..\\b", "/base/b"},
        {"/base", "//server/share/f", "/base/server/share/f"},
        {"/base", "x:a:b", "/base/b"},         // a drive again after the first is cut too
        {"/base", "jan/b:1", "/base/jan/b:1"}, // a colon elsewhere is part of the name
        {"/base", "..", "/base"},
        {"/base", ".", "/base"},
        {"/base/", "a", "/base/a"},
        {"out", "a/b.txt", "out/a/b.txt"},
        {"out\\sub", "a", "out/sub/a"},
        {".", "a", "a"},
        {"./", "a", "a"},
        {"", "..", "."},
        {"/w/x/..", "a", "/w/a"},
    };
    for (const TargetCase& c : cases)
        EXPECT_EQ(LegacyTargetPath(c.base, c.stored), c.expected)
            << "base: " << c.base << " stored: " << c.stored;
}

TEST(LegacyNamesTest, UserNamesMatchTheirTargets) {
    // A name the user gives and the stored name it means give the same path, with and
    // without an extraction directory.
    for (const char* base : {"/w", "out", ".", "/w/"}) {
        const std::string target = LegacyTargetPath(base, "dir/a.txt");
        EXPECT_EQ(JoinLegacyName(base, NormalizeLegacyName("dir\\a.txt")), target) << base;
        EXPECT_TRUE(LegacyNameSelects(JoinLegacyName(base, "dir"), target)) << base;
    }
}

TEST(LegacyNamesTest, PrefixSelection) {
    EXPECT_TRUE(LegacyNameSelects("/w/a", "/w/a"));
    EXPECT_TRUE(LegacyNameSelects("/w/a", "/w/a/b"));
    EXPECT_TRUE(LegacyNameSelects("/w/a", "/w/a\\b"));
    EXPECT_FALSE(LegacyNameSelects("/w/a", "/w/ab"));
    EXPECT_FALSE(LegacyNameSelects("/w/a/b", "/w/a"));
    EXPECT_FALSE(LegacyNameSelects("/w/b", "/w/a"));

    EXPECT_TRUE(LegacyPathSelected({}, "/anything"));
    const std::vector<std::string> names = {"/w/x", "/w/dir"};
    EXPECT_TRUE(LegacyPathSelected(names, "/w/dir/f"));
    EXPECT_FALSE(LegacyPathSelected(names, "/w/directory"));
}

} // namespace
} // namespace torvak
