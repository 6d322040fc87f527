#pragma once

#include "entries/CDirEntry.h"

namespace torvak {

// A directory. Directory entries never have data blocks.
class CDirectory : public CDirEntry {
public:
    CDirectory(RunContext& context, const std::string& name,
               const platform::ListingRecord* listing);
    ~CDirectory() override;

    // Directory variant: validates the name, records whether the directory existed, makes an
    // existing one owner-accessible or creates a missing one (with its parents).
    void PrepareOutput() override;

    // Common stat, type "DR".
    bool Stat(EntryHeader& header) override;

    bool IsDirectory() const override { return true; }
};

} // namespace torvak
