#include "legacy/LegacyReader.h"

#include "base/NameUtils.h"
#include "io/DirectoryListing.h"
#include "legacy/LegacyError.h"
#include "legacy/LegacyExtractor.h"
#include "legacy/LegacyFile.h"
#include "legacy/LegacyHeader.h"
#include "legacy/LegacyNames.h"
#include "legacy/LegacyOptions.h"
#include "legacy/LegacyOutput.h"
#include "legacy/LegacySpace.h"
#include "platform/Process.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

namespace torvak {

namespace {

// What the first look at the arguments finds: the value after a letter group with 'f', and
// whether the groups hold 'v', 'g' and 'x'.
struct ArgumentScan {
    std::optional<std::string> archiveValue;
    bool verbose = false;
    bool ignoreCase = false;
    bool extract = false;
};

ArgumentScan ScanArguments(int argc, char** argv) {
    ArgumentScan scan;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr)
            continue;
        const std::string_view arg(argv[i]);
        if (arg.empty() || arg[0] != '-' || arg == "-flat")
            continue;
        if (arg.find('f') != std::string_view::npos && !scan.archiveValue && i + 1 < argc &&
            argv[i + 1] != nullptr && argv[i + 1][0] != '-')
            scan.archiveValue = argv[i + 1];
        scan.verbose |= arg.find('v') != std::string_view::npos;
        scan.ignoreCase |= arg.find('g') != std::string_view::npos;
        scan.extract |= arg.find('x') != std::string_view::npos;
    }
    return scan;
}

// The words of an archive value: split at white space, commas removed.
std::vector<std::string> ArchiveWords(const std::string& value) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : value + " ") {
        if (IsListWhiteSpace(c)) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else if (c != ',') {
            word += c;
        }
    }
    return words;
}

// The regular files that a word names: the matches of its last component in its directory,
// in the order of the directory search; a word without wildcards names itself (so that a
// missing archive is reported rather than passed over).
std::vector<std::string> ExpandArchiveWord(std::string word) {
    NormalizeSlashes(word);
    if (!HasWildcard(word))
        return {word};
    const size_t slash = word.rfind('/');
    const std::string directory =
        slash == std::string::npos ? std::string() : word.substr(0, slash + 1);
    std::vector<std::string> matches;
    platform::ListingRecord record;
    SearchHandle search = FindFirst(word, record);
    for (bool found = search != kInvalidSearchHandle; found; found = FindNext(search, record)) {
        if (GetEntryType(record) != kEntryTypeDirectory)
            matches.push_back(directory + record.fileName);
    }
    FindClose(search);
    return matches;
}

class LegacyRun {
public:
    LegacyRun(LegacyOutput& out, std::string startDir)
        : m_out(out), m_startDir(std::move(startDir)) {}

    // Runs the command of the command line once, on archive when it is given (instead of the
    // archive named by the command line).
    void Command(int argc, char** argv, const std::string* archive) {
        LegacyOptions options = ParseLegacyOptions(argc, argv, m_startDir, m_out);
        if (archive != nullptr)
            options.archiveName = *archive;
        switch (options.command) {
        case 't':
            ReadHeader(options);
            break;
        case 'x':
        case 'd': {
            if (options.includeFile)
                ReadIncludeFile(options);
            const LegacyHeader header = ReadHeader(options);
            const LegacyExtractCounts counts = ExtractLegacyEntries(options, header, m_out);
            m_processed += counts.processed;
            m_unplaced += counts.unplaced;
            break;
        }
        default:
            break; // no command of the reader: nothing to do
        }
    }

    uint32_t Processed() const { return m_processed; }
    uint32_t Unplaced() const { return m_unplaced; }

private:
    // Every line that does not start with '#' gives its first word as a name.
    void ReadIncludeFile(LegacyOptions& options) {
        const std::string& fileName = *options.includeFile;
        LegacyFile file;
        if (!file.OpenRead(fileName))
            ThrowLegacySystemError(LEGACY_E_IO, "can't open for reading:", fileName);
        std::string content;
        std::vector<char> buffer(kLegacyPieceSize);
        for (;;) {
            uint32_t got = 0;
            if (!file.Read(buffer.data(), kLegacyPieceSize, got))
                ThrowLegacySystemError(LEGACY_E_IO, "can't read from", fileName);
            if (got == 0)
                break;
            content.append(buffer.data(), got);
        }
        size_t pos = 0;
        while (pos < content.size()) {
            size_t end = content.find('\n', pos);
            if (end == std::string::npos)
                end = content.size();
            const std::string_view line(content.data() + pos, end - pos);
            pos = end + 1;
            if (!line.empty() && line[0] == '#')
                continue;
            size_t begin = 0;
            while (begin < line.size() && IsListWhiteSpace(line[begin]))
                ++begin;
            size_t stop = begin;
            while (stop < line.size() && !IsListWhiteSpace(line[stop]))
                ++stop;
            if (stop == begin)
                throw LegacyError(LEGACY_E_INCLUDE_FORMAT,
                                  "format error in include-file (A-option)");
            options.names.push_back(
                LegacyUserName(options, std::string(line.substr(begin, stop - begin))));
        }
    }

    // Reads the header, giving every entry its target path; lists the entries (-t with v)
    // and checks the free space (-s) on the way.
    LegacyHeader ReadHeader(const LegacyOptions& options) {
        const std::string& archiveName = options.archiveName;
        LegacyFile file;
        if (!file.OpenRead(archiveName))
            ThrowLegacySystemError(LEGACY_E_IO, "can't open for reading:", archiveName);
        LegacyLineReader reader([&](char* buffer, size_t size) -> size_t {
            uint32_t got = 0;
            const auto count =
                static_cast<uint32_t>(std::min<size_t>(size, std::numeric_limits<uint32_t>::max()));
            if (!file.Read(buffer, count, got))
                ThrowLegacySystemError(LEGACY_E_IO, "can't read from", archiveName);
            return got;
        });

        const bool listing = options.command == 't';
        const std::string& base = LegacyBaseDirectory(options);
        LegacySpaceBuckets buckets;
        LegacyHeader header = ReadLegacyHeader(reader, [&](LegacyEntry& entry) {
            entry.target = LegacyTargetPath(base, entry.name);
            if (options.freeSpace)
                entry.bucket = buckets.Add(entry.target, entry.size);
            if (listing && options.verbose && LegacyPathSelected(options.names, entry.target))
                m_out.Write(FormatLegacyListing(entry));
        });

        if (options.freeSpace) {
            if (listing)
                m_out.Write(buckets.RequiredReport());
            std::string failure = buckets.Check(LegacyVolumeFreeSpace);
            if (!failure.empty()) {
                // The list command's caller does not print this message: print it here.
                if (listing)
                    m_out.Write(failure);
                failure.pop_back();
                throw LegacyError(LEGACY_E_NO_SPACE, failure);
            }
        }
        return header;
    }

    LegacyOutput& m_out;
    std::string m_startDir;
    uint32_t m_processed = 0;
    uint32_t m_unplaced = 0;
};

} // namespace

LegacyResult RunLegacyReader(int argc, char** argv, LegacyOutput& out) {
    LegacyResult result;
    std::string startDir;
    if (!platform::GetWorkingDirectory(startDir))
        startDir.assign(1, '.'); // not = ".": GCC 12 warns falsely (-Wrestrict) on that
    try {
        LegacyRun run(out, startDir);
        try {
            if (argv == nullptr || argc < 0)
                throw LegacyError(LEGACY_E_NULL, "needed parameter is null");
            const ArgumentScan scan = ScanArguments(argc, argv);
            if (scan.extract && scan.archiveValue) {
                for (const std::string& word : ArchiveWords(*scan.archiveValue)) {
                    for (const std::string& archive : ExpandArchiveWord(word)) {
                        if (scan.verbose)
                            out.Write("processing archive " + archive + "...\n");
                        run.Command(argc, argv, &archive);
                    }
                }
            } else {
                run.Command(argc, argv, nullptr);
            }
            result.success = true;
        } catch (const LegacyError& error) {
            result.code = error.code;
            result.message = error.Text();
        }
        result.extracted = run.Processed();
        result.unplaced = run.Unplaced();
    } catch (const std::bad_alloc&) {
        result = LegacyResult();
        result.code = LEGACY_E_MEMORY;
        result.message = "can't allocate memory";
    }
    return result;
}

LegacyResult LegacyMain(int argc, char** argv, CLogMan* logMan) {
    LegacyConsoleOutput out(logMan);
    return RunLegacyReader(argc, argv, out);
}

} // namespace torvak
