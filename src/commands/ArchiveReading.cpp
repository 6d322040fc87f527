/*
 * EntrySelector keeps the listed names in a hash set, plus the last directory matched by name,
 * which Select updates as entries arrive in archive order. InStoredForm copies that state with the
 * names converted to UTF-8, and EnableReadAhead passes the copy to the archive's prefetch filter.
 * The open functions wrap ArchiveFile construction: an open error becomes a printed message and an
 * exit code, a bad header sets legacy, and a good header updates the backup-archive flag that
 * PrintProcessingLine reads.
 */
#include "commands/ArchiveReading.h"
#include "base/ExitCodes.h"

#include "archive/ArchiveFile.h"
#include "base/CExcept.h"
#include "base/CLogMan.h"
#include "base/COptions.h"
#include "base/RunContext.h"
#include "io/CFileStream.h"
#include "platform/CodePage.h"
#include "platform/SystemError.h"

namespace torvak {

// The count includes duplicates while the set holds each name once: {"a","a"} gives NameCount 2
// and one set entry.
EntrySelector::EntrySelector(const std::vector<std::string>& names)
    : m_names(names.begin(), names.end()), m_count(names.size()) {}

bool EntrySelector::Select(const std::string& name, bool isDirectory) {
    if (m_names.empty())
        return true;
    if (m_names.contains(name)) {
        if (isDirectory)
            m_lastDirectory = name;
        return true;
    }
    // Without a directory selected by name, an unlisted entry is not selected; an empty name never
    // is.
    if (m_lastDirectory.empty() || name.empty())
        return false;
    std::string prefix = m_lastDirectory;
    // "dir" and "dir/" both give the prefix "dir/", so "dir2/x" is not taken as lying below "dir".
    if (prefix.back() != '/')
        prefix += '/';
    return name.starts_with(prefix);
}

std::optional<EntrySelector> EntrySelector::InStoredForm() const {
    EntrySelector stored(std::vector<std::string>{});
    // Built from an empty list, the copy would report 0 names; the count is carried over so that
    // NameCount stays the same.
    stored.m_count = m_count;
    for (const std::string& name : m_names) {
        std::string utf8;
        if (!platform::LocalToUtf8(name, utf8))
            return std::nullopt;
        stored.m_names.insert(std::move(utf8));
    }
    if (!m_lastDirectory.empty() && !platform::LocalToUtf8(m_lastDirectory, stored.m_lastDirectory))
        return std::nullopt;
    return stored;
}

void EnableReadAhead(ArchiveFile& archive, const EntrySelector& selector, unsigned threads) {
    if (threads <= 1)
        return;
    if (selector.NameCount() == 0) {
        archive.EnablePrefetch(threads);
        return;
    }
    std::optional<EntrySelector> stored = selector.InStoredForm();
    // Without a stored form no prefetch is enabled at all.
    if (!stored)
        return;
    // Mutable because Select updates the captured copy's last directory as the prefetch walks the
    // entries.
    archive.EnablePrefetch(threads, [select = std::move(*stored)](const std::string& storedName,
                                                                  bool isDirectory) mutable {
        return select.Select(storedName, isDirectory);
    });
}

NamePresentation PresentationOf(const COptions& options) {
    return NamePresentation{options.lowerCase, options.flat, options.manifestFile};
}

std::unique_ptr<ArchiveFile> OpenArchiveForReading(const std::string& name, RunContext& tool) {
    try {
        auto archive = std::make_unique<ArchiveFile>(name, OPEN_READ);
        archive->SetNamePresentation(PresentationOf(tool.Options()));
        return archive;
    } catch (const COpenExcept& error) {
        tool.LogMan().PrintInfo(error);
        tool.SetExitCode(error.Number());
        return nullptr;
    }
}

std::unique_ptr<ArchiveFile> OpenCheckedArchive(const std::string& name, RunContext& tool,
                                                bool& legacy) {
    legacy = false;
    std::unique_ptr<ArchiveFile> archive = OpenArchiveForReading(name, tool);
    if (!archive)
        return nullptr;
    try {
        // A false check is turned into CInvalExcept, so both cases share the legacy path;
        // returning null destroys the archive object.
        if (!archive->CheckHeader())
            throw CInvalExcept(name);
    } catch (const CInvalExcept&) {
        legacy = true;
        return nullptr;
    }
    // Set only after a valid header, so the flag follows each archive read.
    tool.SetBackupArchive(archive->BackupVariant());
    return archive;
}

void PrintProcessingLine(const ArchiveFile& archive, RunContext& tool) {
    std::string line =
        "TORVAK: processing archive " + archive.Name() + " (version " + archive.Version();
    if (tool.BackupArchive())
        line += " backup";
    line += ")";
    tool.LogMan().Print(line);
}

} // namespace torvak
