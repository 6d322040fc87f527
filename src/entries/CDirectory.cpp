/*
 * Implements directory stat: the header is typed as a directory, then the shared CommonStat fills
 * the rest.
 */
#include "entries/CDirectory.h"

namespace torvak {

CDirectory::CDirectory(RunContext& context, const std::string& name,
                       const platform::ListingRecord* listing)
    : CDirEntry(context, name, listing) {}

CDirectory::~CDirectory() = default;

bool CDirectory::Stat(EntryHeader& header) {
    header.type = kTypeDirectory;
    return CommonStat(header);
}

} // namespace torvak
