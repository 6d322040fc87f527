#pragma once

#include "entries/CDirEntry.h"

namespace torvak {

// A shortcut: a name ending in ".lnk". On POSIX a symbolic link of such a name is followed
// (its target's data is archived as an "SC" entry); a regular ".lnk" file is archived with its
// own bytes. Entries of type "LK" and "SC" read from an archive are CLink objects too.
class CLink : public CDirEntry {
public:
    // As CDirEntry, with an empty target.
    CLink(RunContext& context, const std::string& name, const platform::ListingRecord* listing);
    ~CLink() override;

    // Link resolution on (default): the type comes from the listing record ("DR" for a
    // directory, "SC" for a name ending in ".lnk", "RG" otherwise), then the common stat of
    // the resolved name. Resolution off (-r): common stat of the shortcut itself, file-type
    // bits replaced by 0x1000, type "SC".
    bool Stat(EntryHeader& header) override;

    // Link resolution on: follows a symbolic link to its target (name = the target path;
    // archive name = that path with -P, else the target's bare file name); a regular file
    // is left as it is. False, names unchanged, for a link whose target is missing. With
    // resolution off returns true at once.
    bool Resolve() override;

    // The link target: empty for entries built from the file system; for "LK"/"SC" entries
    // read from an archive, the part of the stored name after the first '|'.
    const std::string& Target() const { return m_target; }
    void SetTarget(const std::string& target) { m_target = target; }

private:
    std::string m_target;
};

} // namespace torvak
