/*
 * Sums, per nearest existing directory, the disk space that extracted entries would need, then
 * either reports those amounts or compares them with each directory's free space. Add is called
 * once per entry and finds or creates the entry's bucket. RequiredReport and Check then read the
 * accumulated buckets, and Check gets each directory's free space from a query such as
 * LegacyVolumeFreeSpace.
 */
#include "legacy/LegacySpace.h"

#include "base/CExcept.h"
#include "io/DiskSpace.h"
#include "legacy/LegacyError.h"
#include "platform/Files.h"

#include <cstdio>

namespace torvak {

namespace {

constexpr int kMaxLevelsUp = 99;

// The path without its last component: "" when there is nothing above it, "/" for a
// component directly below the root.
std::string Parent(const std::string& path) {
    // Examples: "a/b/c" gives "a/b" and "/x" gives "/". Both "/" and "x" give "", which ends the
    // climb in NearestExistingDirectory.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0)
        return path.size() > 1 ? std::string("/") : std::string();
    return path.substr(0, slash);
}

std::string NearestExistingDirectory(const std::string& target) {
    std::string dir = Parent(target);
    // A relative name without a slash has an empty parent, so the loop does not run and "." is
    // returned. A chain of missing directories deeper than the limit also falls back to ".".
    for (int level = 0; level < kMaxLevelsUp && !dir.empty(); ++level) {
        platform::FileStatus status;
        if (platform::GetFileStatus(dir, status) && status.IsDirectory())
            return dir;
        dir = Parent(dir);
    }
    return ".";
}

std::string Line(uint64_t kilobytes, const char* missing, const std::string& directory) {
    char amount[64];
    std::snprintf(amount, sizeof amount, "    %llu KBytes%s on ",
                  static_cast<unsigned long long>(kilobytes), missing);
    return amount + directory + "\n";
}

} // namespace

int LegacySpaceBuckets::Add(const std::string& target, uint64_t size) {
    uint64_t needed = size;
    platform::FileStatus existing;
    if (platform::GetFileStatus(target, existing) && !existing.IsDirectory())
        needed = existing.size >= size ? 0 : size - existing.size;

    const std::string directory = NearestExistingDirectory(target);
    size_t index = 0;
    while (index < m_buckets.size() && m_buckets[index].directory != directory)
        ++index;
    if (index == m_buckets.size())
        m_buckets.push_back(Bucket{directory, 0, 0});

    Bucket& bucket = m_buckets[index];
    // Carrying the remainder keeps small entries from being lost: 2000 bytes give 1 KB with 976
    // left, and adding 100 more gives 1076, so 1 more KB with 52 left. Bytes still below 1024 at
    // the end are never reported.
    const uint64_t bytes = needed + bucket.remainder;
    bucket.kilobytes += bytes / 1024;
    bucket.remainder = static_cast<uint32_t>(bytes % 1024);
    return static_cast<int>(index);
}

std::string LegacySpaceBuckets::RequiredReport() const {
    std::string report = "The extraction requires the following free space:\n";
    for (const Bucket& bucket : m_buckets)
        report += Line(bucket.kilobytes, "", bucket.directory);
    return report;
}

std::string LegacySpaceBuckets::Check(const FreeSpaceQuery& query) const {
    std::string lines;
    for (const Bucket& bucket : m_buckets) {
        uint64_t freeBytes = 0;
        if (!query(bucket.directory, freeBytes))
            continue;
        const uint64_t freeKilobytes = freeBytes / 1024;
        // Both sides are whole kilobytes, with free bytes rounded down. For example, 10 KB needed
        // and 9000 bytes free (8 KB) gives a line with 2 KBytes missing.
        if (bucket.kilobytes > freeKilobytes)
            lines += Line(bucket.kilobytes - freeKilobytes, " missing", bucket.directory);
    }
    if (lines.empty())
        return std::string();
    return "The extraction failed due to missing free space:\n" + lines;
}

bool LegacyVolumeFreeSpace(const std::string& directory, uint64_t& bytes) {
    try {
        const double free = GetDiskFreeSpace(directory, false);
        // A negative amount means the system cannot tell, and Check then skips the bucket.
        if (free < 0)
            return false;
        bytes = static_cast<uint64_t>(free);
        return true;
    } catch (const CExcept& error) {
        throw LegacyError(error.Number(), error.GetText());
    }
}

} // namespace torvak
