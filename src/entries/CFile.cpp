/*
 * Implements the regular-file entry: the constructor sets needs-hash from the run options, and
 * Stat types the header regular before the shared CommonStat fills it.
 */
#include "entries/CFile.h"
#include "base/CommandNumbers.h"

#include "base/COptions.h"
#include "base/RunContext.h"

namespace torvak {

CFile::CFile(RunContext& context, const std::string& name, const platform::ListingRecord* listing)
    : CDirEntry(context, name, listing) {
    const COptions& options = m_context.Options();
    m_needsHash = options.verifySignature || options.command == kCommandSign;
}

CFile::~CFile() = default;

bool CFile::Stat(EntryHeader& header) {
    header.type = kTypeRegular;
    return CommonStat(header);
}

} // namespace torvak
