#pragma once
// What the list, extract and verify commands share: selecting entries by the names given on
// the command line, opening each archive of the -f list and checking its header, the
// "processing archive" line.

#include "archive/ArchiveFile.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace torvak {

class COptions;
class RunContext;
class CDirEntry;

// Selection of entries by the file list (names from the command line and -A).
//
// An empty list selects everything. Otherwise an entry is selected when its name equals a
// listed name byte for byte (a directory selected that way becomes the last selected
// directory), or when it lies below the last selected directory (its name begins with that
// directory and a '/'). Selecting a directory therefore selects the entries that follow it in
// the archive and lie below it, until another directory is selected by name. The last
// selected directory is kept across the archives of one command.
class EntrySelector {
public:
    explicit EntrySelector(const std::vector<std::string>& names);

    // True when the entry called name (as the reader presents it) is selected.
    bool Select(const std::string& name, bool isDirectory);

    size_t NameCount() const { return m_count; }

    // True when name is one of the listed names.
    bool Lists(const std::string& name) const { return m_names.contains(name); }

    // The same selection, in the same state, over names as the archive stores them (UTF-8):
    // for a reader that sees the stored names (the read-ahead). Empty when a listed name has
    // no UTF-8 form.
    std::optional<EntrySelector> InStoredForm() const;

private:
    std::unordered_set<std::string> m_names;
    size_t m_count = 0;
    std::string m_lastDirectory;
};

// Starts the archive's read-ahead on threads worker threads (nothing with one thread): over
// every entry when selector lists no names, otherwise over the entries it selects (when the
// listed names have a stored form; if not, the entries are read on the calling thread alone).
// The selection is copied in its present state: selector itself is not touched.
void EnableReadAhead(ArchiveFile& archive, const EntrySelector& selector, unsigned threads);

// How the options present entry names (-lower, -flat, -manifest).
NamePresentation PresentationOf(const COptions& options);

// Opens one archive of the list for reading, presenting names as the options say. When it
// cannot be opened, prints the error through the log manager, makes its number the exit code
// and returns null.
std::unique_ptr<ArchiveFile> OpenArchiveForReading(const std::string& name, RunContext& tool);

// Opens one archive of the list for reading and checks its header. Returns null when it
// cannot be opened (reported as by OpenArchiveForReading), and when its header is not one of
// this format (CheckHeader false or CInvalExcept): then legacy is set to true and the file is
// already closed, so that the reader of the older format can take it over. A valid header
// sets the run's backup-archive flag to the archive's variant (the flag follows each archive,
// so that a standard archive read after a backup-variant one is not restored as a backup
// archive).
std::unique_ptr<ArchiveFile> OpenCheckedArchive(const std::string& name, RunContext& tool,
                                                bool& legacy);

// "TORVAK: processing archive NAME (version V)", with " backup" before the ")" for the backup
// variant.
void PrintProcessingLine(const ArchiveFile& archive, RunContext& tool);

} // namespace torvak
