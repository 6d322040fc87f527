#include "entries/CFile.h"

#include "base/COptions.h"
#include "base/RunContext.h"

namespace torvak {

namespace {

constexpr int kSignCommand = 8;

} // namespace

CFile::CFile(const std::string& name, const platform::ListingRecord* listing)
    : CDirEntry(name, listing) {
    const COptions& options = RunContext::Current().Options();
    m_needsHash = options.verifySignature || options.command == kSignCommand;
}

CFile::~CFile() = default;

bool CFile::Stat(EntryHeader& header) {
    header.type = kTypeRegular;
    return CommonStat(header);
}

} // namespace torvak
