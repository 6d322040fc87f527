// The usage text's fixed layout and the version text's layout and patch table.

#include "cli/CUsage.h"
#include "cli/VersionInfo.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace torvak {
namespace {

// Splits on line feeds. getline yields no extra empty element after a final line feed, so the list
// has one entry per text line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Returns the first index at or after from whose line equals the given one exactly, or npos if
// there is none.
size_t IndexOf(const std::vector<std::string>& lines, const std::string& line, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i] == line)
            return i;
    return std::string::npos;
}

TEST(Usage, BeginsWithUsageAndEmptyLine) {
    const std::string text = CUsage().GetText();
    EXPECT_EQ(text.rfind("usage:\n\n", 0), 0u);
}

TEST(Usage, SynopsisBlocksInOrderEachEndingWithEmptyLine) {
    const std::vector<std::string> lines = Lines(CUsage().GetText());
    const std::vector<std::string> titles = {"create a new archive:",
                                             "list the contents of an archive:",
                                             "extract files from an archive:",
                                             "verify an archive:",
                                             "append files to an archive:",
                                             "merge two archives:",
                                             "check availability of files to be processed:",
                                             "sign archive:",
                                             "verify the content of signed manifest:",
                                             "options:",
                                             "examples:"};
    size_t previous = 0;
    for (const std::string& title : titles) {
        const size_t at = IndexOf(lines, title, previous);
        ASSERT_NE(at, std::string::npos) << title;
        EXPECT_GT(at, previous);
        EXPECT_EQ(lines[at - 1], "") << "no empty line before " << title;
        previous = at;
    }
    const size_t create = IndexOf(lines, "create a new archive:");
    EXPECT_EQ(lines[create + 1], "TORVAK -c[vir][f archive] [-P] [-C directory]");
    EXPECT_EQ(lines[create + 2], "   [-A filename] [-T filename] [-X filename]");
    EXPECT_EQ(lines[create + 3], "   [-p value] [-V] file1 file2 ...");
    const size_t merge = IndexOf(lines, "merge two archives:");
    EXPECT_EQ(lines[merge + 1].rfind("TORVAK -m[v]f \"", 0), 0u);
}

// Reads option rows from "options:" to the first empty line. Lines starting with 16 spaces
// continue the previous row and are skipped. Every other row must have its column in the first 14
// characters, followed by ": " at positions 14 and 15.
TEST(Usage, OptionTableOrderAndPadding) {
    const std::vector<std::string> lines = Lines(CUsage().GetText());
    const size_t start = IndexOf(lines, "options:");
    ASSERT_NE(start, std::string::npos);
    const std::vector<std::string> columns = {"-a",           "-A FILE",
                                              "-backup",      "-c",
                                              "-C DIR",       "-crl FILE",
                                              "-d",           "-e",
                                              "-f FILE",      "-flat",
                                              "-g",           "-h",
                                              "-H ALGORITHM", "-i",
                                              "-j",           "-key FILE",
                                              "-l",           "-L FILE",
                                              "-lower",       "-m",
                                              "-M",           "-manifest FILE",
                                              "-n",           "-p octalvalue",
                                              "-P",           "-pwd PASSWORD",
                                              "-r",           "-R dir",
                                              "-S",           "-s",
                                              "-t",           "-T FILE",
                                              "-v",           "-V",
                                              "-x",           "-xnopvalid",
                                              "-X FILE",      "-y ALGORITHM"};
    std::vector<std::string> found;
    size_t i = start + 1;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        if (lines[i].rfind(std::string(16, ' '), 0) == 0)
            continue; // continuation line
        ASSERT_GE(lines[i].size(), 16u) << lines[i];
        EXPECT_EQ(lines[i].substr(14, 2), ": ") << lines[i];
        std::string column = lines[i].substr(0, 14);
        // Trailing spaces are cut so "-C DIR        " compares as "-C DIR".
        column.erase(column.find_last_not_of(' ') + 1);
        found.push_back(column);
    }
    EXPECT_EQ(found, columns);
    // These searches check whole rows, including trailing spaces and the 16-space indent of a
    // wrapped row.
    const std::string text = CUsage().GetText();
    EXPECT_NE(text.find("\n-key FILE     : use FILE for signature operations (default: QIM) \n"),
              std::string::npos);
    EXPECT_NE(text.find("\n-pwd PASSWORD : Password of PSE (default: no password)  \n"),
              std::string::npos);
    EXPECT_NE(text.find("\n-manifest FILE: external manifest FILE\n"), std::string::npos);
    EXPECT_NE(text.find("\n-L FILE       : use security library FILE for signature operations\n"
                        "                (default: libqimcrypto.so)\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n-xnopvalid    : Do not validate file paths during extraction, such as "
                        "removing the\n                drive letter/"),
              std::string::npos);
}

// The example paragraph titles must come after "examples:" in this order, each after an empty
// line.
TEST(Usage, ParagraphTitlesInOrder) {
    const std::vector<std::string> lines = Lines(CUsage().GetText());
    size_t previous = IndexOf(lines, "examples:");
    for (const char* title :
         {"extracting/verifying files:", "using absolute pathnames:",
          "specifying a list of archives for extracting/verifying/listing:",
          "specifying a single archive path containing whitespace:", "using A, T and X option:",
          "using -C option:", "using -S / -V option:"}) {
        const size_t at = IndexOf(lines, title, previous);
        ASSERT_NE(at, std::string::npos) << title;
        EXPECT_EQ(lines[at - 1], "");
        previous = at;
    }
    // The last block's empty line is the one Print adds: the text ends in one line feed.
    const std::string text = CUsage().GetText();
    EXPECT_TRUE(text.ends_with(".\n"));
}

// Records in the order level, number, component, database, description, note. The text shows them
// as "( level.number) description (note N)". The record for component 7 must never appear for
// kTorvakComponent.
const PatchRecord kTable[] = {
    {1, 1, kCommonComponent, "ALL", "common fix", 11},
    {1, 2, kTorvakComponent, "ALL", "torvak fix", 12},
    {1, 3, 7, "ALL", "other component", 13},
    {2, 4, kTorvakComponent, "DB400", "db400 only", 14},
    {2, 5, kTorvakComponent, "ORA", "oracle only", 15},
};

// Pulls the patch numbers out of the filtered records, keeping their order.
std::vector<int> Numbers(const std::vector<PatchRecord>& records) {
    std::vector<int> numbers;
    for (const PatchRecord& r : records)
        numbers.push_back(r.number);
    return numbers;
}

// Records of the common and torvak components are kept, and component 7 is dropped. "ALL" matches
// every database, and an empty database keeps every database-specific record. "DB4" and "DB400"
// keep only the DB400 record, "ORACLE" keeps the ORA record, and "MSS" keeps neither.
TEST(VersionInfo, PatchFilterByComponentAndDatabase) {
    EXPECT_EQ(Numbers(ApplicablePatches(kTable, kTorvakComponent, "")),
              (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(Numbers(ApplicablePatches(kTable, kTorvakComponent, "DB4")),
              (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(Numbers(ApplicablePatches(kTable, kTorvakComponent, "DB400")),
              (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(Numbers(ApplicablePatches(kTable, kTorvakComponent, "ORACLE")),
              (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(Numbers(ApplicablePatches(kTable, kTorvakComponent, "MSS")),
              (std::vector<int>{1, 2}));
}

// Every label follows an empty line, padded to 30 columns. The update level, patch number and
// source id ("2.005", number in three digits) come from the last applicable record.
TEST(VersionInfo, LayoutAndLabels) {
    const std::string text = VersionText(kTorvakComponent, true, "", kTable);
    EXPECT_EQ(text.rfind("\n--------------------\nTORVAK information\n--------------------\n", 0),
              0u);
    for (const char* label : {"kernel release", "kernel make variant", "DBMS client library",
                              "compiled on", "compiled for", "compilation mode", "compile time",
                              "update level", "patch number", "source id"}) {
        std::string padded = label;
        padded.resize(30, ' ');
        EXPECT_NE(text.find("\n\n" + padded), std::string::npos) << label;
    }
    EXPECT_NE(text.find("\ncompiled for                  64 BIT\n"), std::string::npos);
    EXPECT_NE(text.find("\ncompilation mode              Non-Unicode\n"), std::string::npos);
    EXPECT_NE(text.find("\nDBMS client library           \n"), std::string::npos);
    // Last applicable record: level 2, number 5.
    EXPECT_NE(text.find("\nupdate level                  2\n"), std::string::npos);
    EXPECT_NE(text.find("\npatch number                  5\n"), std::string::npos);
    EXPECT_NE(text.find("\nsource id                     2.005\n"), std::string::npos);
    EXPECT_NE(
        text.find("\n\n---------------------\nsupported environment\n---------------------\n"),
        std::string::npos);
    EXPECT_NE(text.find("\noperating system\n"), std::string::npos);
    EXPECT_NE(text.find("\n\n---------------------------\nTORVAK patch information\n"
                        "---------------------------\n"
                        "( 1.001) common fix (note 11)\n"
                        "( 1.002) torvak fix (note 12)\n"
                        "( 2.004) db400 only (note 14)\n"
                        "( 2.005) oracle only (note 15)\n"),
              std::string::npos);
}

// Passing false leaves out the patch section altogether.
TEST(VersionInfo, ShortFormHasNoPatchInformation) {
    const std::string text = VersionText(kTorvakComponent, false, "", kTable);
    EXPECT_EQ(text.find("patch information"), std::string::npos);
}

// An empty table gives level 0 and source id "0.000", and the patch section is left out.
TEST(VersionInfo, NoApplicablePatchGivesZeroLevel) {
    const std::string text = VersionText(kTorvakComponent, true, "", {});
    EXPECT_NE(text.find("\nupdate level                  0\n"), std::string::npos);
    EXPECT_NE(text.find("\nsource id                     0.000\n"), std::string::npos);
    EXPECT_EQ(text.find("patch information"), std::string::npos);
}

// A 100-character description is cut to its first 70 characters before the note.
TEST(VersionInfo, DescriptionCutAt70Characters) {
    const std::string longText(100, 'x');
    const PatchRecord table[] = {{3, 7, kTorvakComponent, "ALL", longText.c_str(), 1}};
    const std::string text = VersionText(kTorvakComponent, true, "", table);
    EXPECT_NE(text.find("( 3.007) " + std::string(70, 'x') + " (note 1)\n"), std::string::npos);
}

} // namespace
} // namespace torvak
