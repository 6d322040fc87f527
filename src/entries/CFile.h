#pragma once

#include "entries/CDirEntry.h"

namespace torvak {

// A regular file. Its data is hashed into the signed manifest when needs-hash is set.
class CFile : public CDirEntry {
public:
    // As CDirEntry; needs-hash starts as the options record's -V flag or the sign command.
    CFile(RunContext& context, const std::string& name, const platform::ListingRecord* listing);
    ~CFile() override;

    bool IsHashValid() const override { return m_hashValid; }
    bool NeedsHash() const override { return m_needsHash; }
    void SetNeedsHash(bool needsHash) { m_needsHash = needsHash; }

    // Common stat, type "RG".
    bool Stat(EntryHeader& header) override;

    IFileDigest* GetHashHandle() override { return m_hashHandle; }
    void SetHashHandle(IFileDigest* digest) override { m_hashHandle = digest; }

private:
    // The manifest digest of the archive; null until the signing code provides one.
    IFileDigest* m_hashHandle = nullptr;
    bool m_needsHash = false;
};

} // namespace torvak
