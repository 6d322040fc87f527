#include "archive/ArchiveWriter.h"

#include "archive/ArchiveFormat.h"
#include "driver/ArchiveTool.h"
#include "driver/CExcept.h"
#include "driver/COptions.h"
#include "entries/CFileStream.h"
#include "platform/SystemError.h"

namespace torvak {

namespace {

// The archive cannot be used: the number of the open errors.
constexpr int kArchiveInUse = 6;

} // namespace

ArchiveWriter::ArchiveWriter(const std::string& name, uint32_t openFlags)
    : m_name(name), m_stream(std::make_unique<CFileStream>()) {
    m_stream->Open(name, openFlags);
    if (!m_stream->IsOpen())
        throw COpenExcept(name);
    if (!m_stream->Lock())
        ThrowArchiveInUse(name);
    m_stream->GetPosition(m_position);
}

void ThrowArchiveInUse(const std::string& name) {
    platform::SetLastErrorCode(0);
    throw CExcept("TORVAK: " + name + " is being written by another run; nothing was written",
                  kArchiveInUse, false);
}

void ArchiveWriter::CutBack(uint64_t length) {
    m_stream->SetPosition(length);
    if (!m_stream->Truncate()) {
        platform::SetLastErrorCode(static_cast<int>(m_stream->LastError()));
        throw CWriteExcept(m_name);
    }
    m_position = length;
}

ArchiveWriter::~ArchiveWriter() = default;

bool ArchiveWriter::BackupVariant() const {
    return ArchiveTool::Instance().Options().backupArchive;
}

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
