#include "entries/CSignedManifest.h"

#include "format/ArchiveFormat.h"
#include "platform/Process.h"

#include <algorithm>

namespace torvak {

CSignedManifest::CSignedManifest(RunContext& context, const std::string& name)
    : CDirEntry(context, name, nullptr) {}

CSignedManifest::~CSignedManifest() {
    // The data stream may point at one of the streams below: back to the entry's own first.
    SetDataStream(nullptr);
}

bool CSignedManifest::Stat(EntryHeader& header) {
    header.type = kTypeRegular;
    header.mode = kSignatureMode;
    header.SetSize(m_memory.Size());
    header.date = platform::CurrentTimeSeconds();
    header.dateHigh = 0;
    header.nameLength = static_cast<uint16_t>(std::min<size_t>(m_archiveName.size(), 0xFFFF));
    return true;
}

void CSignedManifest::SetText(std::string_view text) {
    m_memory.Clear();
    uint32_t done = 0;
    m_memory.Write(text.data(), static_cast<uint32_t>(text.size()), &done);
    m_memory.Rewind();
    SetDataStream(&m_memory);
}

} // namespace torvak
