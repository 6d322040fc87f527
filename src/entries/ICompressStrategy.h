#pragma once

namespace torvak {

class ArchiveWriter;
class CDirEntry;

// Turns the data of one entry being archived into its data blocks and checksum. The create,
// append and sign commands make one strategy per run; the archiving procedure hands it each
// entry (SetEntry) and, once the entry header is written and the entry has data, calls
// Compress.
class ICompressStrategy {
public:
    virtual ~ICompressStrategy() = default;

    // Writes all data blocks and the checksum of the current entry to the archive; the entry's
    // data stream is already open. Returns true when the data were as long as the entry header
    // announced; false when the file changed size while it was read (what was read is stored,
    // and the header is corrected to its length, so the archive stays consistent; the caller
    // reports the file). Failures raise error objects.
    virtual bool Compress(ArchiveWriter& archive) = 0;

    // Remembers the entry whose data the next Compress writes (not owned).
    virtual void SetEntry(CDirEntry* entry) = 0;
};

} // namespace torvak
