#include "entries/CFile.h"

#include "base/COptions.h"
#include "base/RunContext.h"

namespace torvak {

namespace {

constexpr int kSignCommand = 8;

} // namespace

CFile::CFile(RunContext& context, const std::string& name, const platform::ListingRecord* listing)
    : CDirEntry(context, name, listing) {
    const COptions& options = m_context.Options();
    m_needsHash = options.verifySignature || options.command == kSignCommand;
}

CFile::~CFile() = default;

bool CFile::Stat(EntryHeader& header) {
    header.type = kTypeRegular;
    return CommonStat(header);
}

} // namespace torvak
