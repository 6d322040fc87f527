#pragma once
// The free-space check of the legacy reader (-s).
//
// Every entry adds what it would take on disk to a bucket: its size minus the size of a file
// already at its target path (nothing when that file is larger). The bucket of an entry is
// the nearest existing directory above its target path (at most 99 levels up), or "." when
// there is none. Buckets count whole kilobytes; the bytes below 1024 are kept apart and carried
// into the next amount added to the same bucket.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace torvak {

class LegacySpaceBuckets {
public:
    struct Bucket {
        std::string directory;
        uint64_t kilobytes = 0;
        uint32_t remainder = 0; // bytes not yet counted as a kilobyte
    };

    // Adds the space an entry of that size at target would take; returns its bucket index.
    int Add(const std::string& target, uint64_t size);

    const std::vector<Bucket>& Buckets() const { return m_buckets; }

    // "The extraction requires the following free space:\n" and one line per bucket.
    std::string RequiredReport() const;

    // Free bytes of a bucket's directory: true and bytes when known, false when the system
    // cannot tell (the bucket is then not checked). Throws LegacyError when the query fails.
    using FreeSpaceQuery = std::function<bool(const std::string& directory, uint64_t& bytes)>;

    // Compares every bucket with the free space of its directory. Returns the failure report
    // ("The extraction failed due to missing free space:\n" and one line per bucket that is
    // short, with the kilobytes missing), or an empty text when every bucket fits.
    std::string Check(const FreeSpaceQuery& query) const;

private:
    std::vector<Bucket> m_buckets;
};

// The query of a real run: GetDiskFreeSpace of the directory, "unknown" (false) when the
// system cannot report it; its failure becomes a LegacyError with its text and number (38).
bool LegacyVolumeFreeSpace(const std::string& directory, uint64_t& bytes);

} // namespace torvak
