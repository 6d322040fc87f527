#include "archive/ArchiveWriter.h"

#include "base/CExcept.h"
#include "format/ArchiveFormat.h"
#include "io/CFileStream.h"

namespace torvak {

ArchiveWriter::ArchiveWriter(const std::string& name, uint32_t openFlags, bool backupVariant)
    : m_name(name), m_stream(std::make_unique<CFileStream>()), m_backupVariant(backupVariant) {
    m_stream->Open(name, openFlags);
    if (!m_stream->IsOpen())
        throw COpenExcept(name);
    m_stream->GetPosition(m_position);
}

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::WriteArchiveHeader() {
    const auto header = EncodeArchiveHeader(BackupVariant());
    Write(header.data(), static_cast<uint32_t>(header.size()));
}

void ArchiveWriter::Write(const void* data, uint32_t length) {
    uint32_t done = 0;
    const bool ok = m_stream->Write(data, length, &done);
    m_position += done;
    if (!ok || done != length)
        throw CWriteExcept(m_name);
}

void ArchiveWriter::Patch(uint64_t position, const void* data, uint32_t length) {
    const uint64_t end = m_position;
    m_stream->SetPosition(position);
    uint32_t done = 0;
    const bool ok = m_stream->Write(data, length, &done);
    m_stream->SetPosition(end);
    if (!ok || done != length)
        throw CWriteExcept(m_name);
}

void ArchiveWriter::Close() {
    if (!m_stream->Close())
        throw CWriteExcept(m_name);
}

} // namespace torvak
