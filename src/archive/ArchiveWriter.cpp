/*
 * Writes an archive through one locked CFileStream while tracking the write position itself. The
 * constructor opens, locks and reads the start position, Write advances m_position by the bytes
 * written, and Patch and ReadBack visit an earlier offset and then return the stream to
 * m_position. CutBack and MoveTo set the stream and m_position together, so the two stay in step.
 */
#include "archive/ArchiveWriter.h"

#include "base/CExcept.h"
#include "base/ExitCodes.h"
#include "format/ArchiveFormat.h"
#include "io/CFileStream.h"

namespace torvak {

ArchiveWriter::ArchiveWriter(const std::string& name, uint32_t openFlags, bool backupVariant)
    : m_name(name), m_stream(std::make_unique<CFileStream>()), m_backupVariant(backupVariant) {
    m_stream->Open(name, openFlags);
    if (!m_stream->IsOpen())
        throw COpenExcept(name);
    // On a lock failure nothing has been written, so the file stays as it was.
    if (!m_stream->Lock())
        ThrowArchiveInUse(name);
    m_stream->GetPosition(m_position);
}

void ThrowArchiveInUse(const std::string& name) {
    // The archive cannot be used: the number of the open errors, without a system text.
    throw CExcept("TORVAK: " + name + " is being written by another run; nothing was written",
                  kExitOpen, false, 0);
}

void ArchiveWriter::CutBack(uint64_t length) {
    m_stream->SetPosition(length);
    if (!m_stream->Truncate())
        throw CWriteExcept(m_name, static_cast<int>(m_stream->LastError()));
    // Updated only after the truncate succeeded.
    m_position = length;
}

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::WriteArchiveHeader() {
    const auto header = EncodeArchiveHeader(BackupVariant());
    Write(header.data(), static_cast<uint32_t>(header.size()));
}

void ArchiveWriter::Write(const void* data, uint32_t length) {
    uint32_t done = 0;
    const bool ok = m_stream->Write(data, length, &done);
    // Counted even on failure, so Position() matches the bytes really written.
    m_position += done;
    if (!ok || done != length)
        throw CWriteExcept(m_name);
}

void ArchiveWriter::Patch(uint64_t position, const void* data, uint32_t length) {
    // The end is taken from the tracked position, and the stream is returned there even when the
    // write failed.
    const uint64_t end = m_position;
    m_stream->SetPosition(position);
    uint32_t done = 0;
    const bool ok = m_stream->Write(data, length, &done);
    m_stream->SetPosition(end);
    if (!ok || done != length)
        throw CWriteExcept(m_name);
}

void ArchiveWriter::MoveTo(uint64_t position) {
    m_stream->SetPosition(position);
    m_position = position;
}

bool ArchiveWriter::ReadBack(uint64_t position, void* data, uint32_t length) {
    m_stream->SetPosition(position);
    uint32_t total = 0;
    bool ok = true;
    while (ok && total < length) {
        uint32_t done = 0;
        // A read of 0 bytes ends the loop as a failure. For example, 10 bytes asked for at 4 bytes
        // before the end reads 4, then 0, and returns false.
        ok =
            m_stream->Read(static_cast<uint8_t*>(data) + total, length - total, &done) && done != 0;
        total += done;
    }
    m_stream->SetPosition(m_position);
    return ok && total == length;
}

void ArchiveWriter::Close() {
    if (!m_stream->Close())
        throw CWriteExcept(m_name);
}

} // namespace torvak
