/*
 * Builds the usage text from constant tables: one synopsis per command, the option entries, a
 * block of examples and the explanatory paragraphs. GetText joins them in that order. AppendOption
 * lays out each option in a fixed-width column, with its continuation lines aligned under the
 * description.
 */
#include "cli/CUsage.h"

#include <string_view>

namespace torvak {

namespace {

// Name of the cryptographic library loaded when -L is not given.
constexpr std::string_view kDefaultCryptoLibrary = "libqimcrypto.so";

// Each lines value already ends in a line feed, and GetText adds one more, which leaves an empty
// line after each synopsis.
struct Synopsis {
    std::string_view title;
    std::string_view lines; // continuation lines start with three blanks
};

// The synopses are printed in the order of this array.
constexpr Synopsis kSynopses[] = {
    {"create a new archive:", "TORVAK -c[vir][f archive] [-P] [-C directory]\n"
                              "   [-A filename] [-T filename] [-X filename]\n"
                              "   [-p value] [-V] file1 file2 ...\n"},
    {"list the contents of an archive:", "TORVAK -t[vs][f archive] [file1 file2....]\n"},
    {"extract files from an archive:", "TORVAK -x[v][f archive] [-R directory] [-A filename]\n"
                                       "   [-V] [file1 file2....]\n"},
    {"verify an archive:", "TORVAK -d[v][f archive] [-V] [file1 file2....]\n"},
    {"append files to an archive:", "TORVAK -a[v][f archive] file1 [file2....]\n"},
    {"merge two archives:", "TORVAK -m[v]f \"source.ORX target.ORX\"\n"},
    {"check availability of files to be processed:",
     "TORVAK -l [-A filename][-X filename] [file1 file2...]\n"},
    {"sign archive:", "TORVAK -S[v]f MY.ORX [-key keyname] [-H file hash]\n"},
    {"verify the content of signed manifest:", "TORVAK -M[v][f manifest file] [-manifest file]\n"},
};

// One option entry: the option column and its description; each further element of
// continuation is a line of its own, indented under the description.
struct OptionEntry {
    std::string_view option;
    std::string_view description;
    // There are four fixed slots; unused ones stay empty, and the first empty one ends the entry,
    // so an option can have at most four continuation lines.
    std::string_view continuation[4];
};

// The options are printed in this order. The line with the default security library under "-L
// FILE" is not stored here; GetText adds it.
const OptionEntry kOptions[] = {
    {"-a", "append files to an archive", {}},
    {"-A FILE", "get names to include from file FILE", {}},
    {"-backup",
     "run in backup mode: include ACL data",
     {"(supported by UNICODE TORVAK on Windows platforms only)"}},
    {"-c", "create a new archive", {}},
    {"-C DIR", "change to directory DIR", {}},
    {"-crl FILE", "use FILE as CRL for a revocation check", {}},
    {"-d", "verify an archive", {}},
    {"-e", "redirect output from stdout to file torvak_output", {}},
    {"-f FILE", "use archive file FILE (default DEFAULT.ORX)", {}},
    {"-flat", "don't preserve file path when extracting files", {}},
    {"-g", "ignore case of of archive names while extracting,", {"testing or listing archives"}},
    {"-h", "do not change permissions of existing directories", {"during extraction"}},
    {"-H ALGORITHM", "use ALGORITHM for file hash calculation", {"(default: SHA256)"}},
    {"-i", "ignore inaccessible files while creating an archive", {}},
    {"-j",
     "forcibly extracts files (includes option -h) by first deleting",
     {"then creating existing files with current user as owner"}},
    {"-key FILE", "use FILE for signature operations (default: QIM) ", {}},
    {"-l", "check availability of files to be processed", {}},
    {"-L FILE", "use security library FILE for signature operations", {}},
    {"-lower", "convert filenames to lowercase while extracting", {}},
    {"-m", "merge two archives", {}},
    {"-M", "verify external manifest file", {}},
    {"-manifest FILE", "external manifest FILE", {}},
    {"-n", "print statistical information", {}},
    {"-p octalvalue", "set permissions of all files in archive to value", {}},
    {"-P", "use absolute path-names (use carefully)", {}},
    {"-pwd PASSWORD", "Password of PSE (default: no password)  ", {}},
    {"-r", "do not resolve symbolic links/shortcuts while creating", {"an archive"}},
    {"-R dir", "use dir instead of current directory", {}},
    {"-S", "create a digital signature of an archive", {}},
    {"-s", "do free space check", {}},
    {"-t", "list the contents of an archive", {}},
    {"-T FILE", "rename files to be included in FILE", {}},
    {"-v", "verbosely list files processed", {}},
    {"-V", "activate signature verification in existing", {"commands -a, -c, -d, -t and -x."}},
    {"-x", "extract files from an archive", {}},
    {"-xnopvalid",
     "Do not validate file paths during extraction, such as removing the",
     {"drive letter/leading slashes in file paths and normalizing directory",
      "traversal commands like ../ to prevent directory traversal attack",
      "(use this option with caution at your own risk)"}},
    {"-X FILE", "get names to exclude from FILE", {}},
    {"-y ALGORITHM", "signature hash algorithm (default: SHA256)", {}},
};

// Printed after the options, with an empty line before and after.
constexpr std::string_view kExamples =
    "examples:\n"
    "archive the current directory with all its files, dot files included:\n"
    "   TORVAK -cvf MY.ORX .\n"
    "archive the current directory without dot files (\"*\" and \"?\" are wildcard\n"
    "characters that TORVAK expands itself, so quote them for the shell):\n"
    "   TORVAK -cvf MY.ORX \"*\"\n"
    "archive a whole directory, the directory itself and its rights included:\n"
    "   TORVAK -cvf MY.ORX dir\n"
    "archive the files of a directory but not the directory itself; extraction\n"
    "creates the directory with rights 755 when it is missing:\n"
    "   TORVAK -cvf MY.ORX \"dir/*\"\n"
    "archive the files of a directory with names relative to that directory:\n"
    "   TORVAK -cvf /tmp/MY.ORX -C dir \"*\"\n"
    "merge the entries of SOURCE.ORX into TARGET.ORX:\n"
    "   TORVAK -mvf \"SOURCE.ORX TARGET.ORX\"\n"
    "append files to an existing archive:\n"
    "   TORVAK -avf MY.ORX file3 file4\n"
    "sign an existing archive:\n"
    "   TORVAK -Sf MY.ORX -L /opt/lib/libqimcrypto.so -key signer -pwd secret -H SHA256\n"
    "verify the signature of an archive:\n"
    "   TORVAK -dVf MY.ORX\n"
    "   TORVAK -tVf MY.ORX -crl revoked.crl\n"
    "verify a local signed manifest:\n"
    "   TORVAK -Mf MY.ORX -manifest qim.manifest\n";

// The last block of the text; its closing empty line is made by the line feed that Print adds.
constexpr std::string_view kParagraphs =
    "extracting/verifying files:\n"
    "An archive that is not of the version 2 format is handed to the reader of the\n"
    "old MUB format, which knows only the options of the old MUB application.\n"
    "\n"
    "using absolute pathnames:\n"
    "Entries archived with absolute names (-P) are extracted to exactly these names;\n"
    "no leading slash is removed.\n"
    "\n"
    "specifying a list of archives for extracting/verifying/listing:\n"
    "The argument of -f may name several archives. When it contains a comma, the\n"
    "names are separated by commas (blanks after a comma are skipped); otherwise\n"
    "they are separated by white space. Names with \"*\" or \"?\" in their last part\n"
    "are expanded to the matching archives; with -g case is ignored.\n"
    "   TORVAK -tf \"A.ORX B.ORX\"        lists A.ORX and B.ORX\n"
    "   TORVAK -tf \"A.ORX, B.ORX\"       lists A.ORX and B.ORX\n"
    "   TORVAK -xf \"*.ORX\"              extracts every archive ending in .ORX\n"
    "\n"
    "specifying a single archive path containing whitespace:\n"
    "When creating, the quoted name is taken unchanged:\n"
    "   TORVAK -cf \"my archive.ORX\" file1\n"
    "When extracting, verifying or listing, end the name with a comma:\n"
    "   TORVAK -xf \"my archive.ORX,\"\n"
    "\n"
    "Quote archive names that contain wildcards, so that the shell passes the\n"
    "pattern to TORVAK instead of expanding it.\n"
    "\n"
    "using A, T and X option:\n"
    "Entries of the list files are relative to the working directory unless they\n"
    "are absolute; \"/\" separates path components. A rename file (-T) holds one\n"
    "\"oldname|newname\" pair per line; old and new name may also be separated by\n"
    "white space, so a rename file of the old MUB application is valid as well.\n"
    "The entries are not matched against patterns. Lines beginning with \"#\" are\n"
    "comments. A directory entry takes the directory with all its contents. When an\n"
    "entry dir/filename is extracted, a missing directory dir is created.\n"
    "\n"
    "using -C option:\n"
    "Relative names given on the command line are relative to the -C directory.\n"
    "\n"
    "using -S / -V option:\n"
    "-S and -V create or verify a signature during -a, -c, -d, -t and -x. The signed\n"
    "manifest, stored at the end of the archive, holds a signed table of contents\n"
    "of all entries.\n";

// The option text is padded to 14 characters and followed by ": ", so descriptions start at column
// 16; e.g. "-a" gets 12 blanks. Continuation lines are indented 16 blanks to line up with them.
constexpr size_t kOptionColumn = 14;

void AppendOption(std::string& text, const OptionEntry& entry) {
    std::string column(entry.option);
    // Option texts of 14 characters or more get no padding; "-manifest FILE" is exactly 14.
    if (column.size() < kOptionColumn)
        column.append(kOptionColumn - column.size(), ' ');
    text += column;
    text += ": ";
    text += entry.description;
    text += '\n';
    // Stops at the first empty slot, since the unused slots are default-constructed empty views.
    for (std::string_view line : entry.continuation) {
        if (line.empty())
            break;
        // The 2 covers the width of the ": " after the option column.
        text.append(kOptionColumn + 2, ' ');
        text += line;
        text += '\n';
    }
}

} // namespace

std::string CUsage::GetText() const {
    std::string text = "usage:\n\n";
    for (const Synopsis& synopsis : kSynopses) {
        text += synopsis.title;
        text += '\n';
        text += synopsis.lines;
        text += '\n';
    }
    text += "options:\n";
    for (const OptionEntry& entry : kOptions) {
        AppendOption(text, entry);
        // Found by comparing the option text, so changing the text of that entry would silently
        // drop the default-library line.
        if (entry.option == "-L FILE") {
            text.append(kOptionColumn + 2, ' ');
            text += "(default: ";
            text += kDefaultCryptoLibrary;
            text += ")\n";
        }
    }
    // Separates the option list from the examples with an empty line.
    text += '\n';
    text += kExamples;
    // kExamples ends in a line feed, so this adds the empty line before the paragraphs.
    text += '\n';
    text += kParagraphs;
    // The last block's empty line comes from the line feed that Print adds.
    return text;
}

} // namespace torvak
