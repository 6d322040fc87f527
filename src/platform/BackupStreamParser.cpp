/*
 * Implements the incremental backup-stream parser as a four-state machine driven by Feed. Header
 * bytes and a sparse block's offset are collected in m_buffer across calls. StartStream checks a
 * completed header, and AfterName decides whether the data reaches the sink. File-data streams are
 * placed back to back through m_streamOffset, while sparse blocks go to their own offset. Fail
 * latches the status and ends the Feed loop.
 */
#include "platform/BackupStreamParser.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace torvak::platform {

namespace {

// INT64_MAX, so every delivered offset, and offset plus length, fits a signed 64-bit value.
constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
constexpr size_t kSparseOffsetSize = 8;

// Little-endian on any host: the bytes 01 02 00 00 give 0x0201 = 513.
uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t Load64(const uint8_t* p) {
    return static_cast<uint64_t>(Load32(p)) | (static_cast<uint64_t>(Load32(p + 4)) << 32);
}

void Store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// size is split into low and high 32-bit words at bytes 8 and 12; a size of 0x100000005 stores 5
// and then 1.
void EncodeBackupStreamHeader(uint8_t* out, uint32_t id, uint32_t attributes, uint64_t size,
                              uint32_t nameSize) {
    Store32(out, id);
    Store32(out + 4, attributes);
    Store32(out + 8, static_cast<uint32_t>(size));
    Store32(out + 12, static_cast<uint32_t>(size >> 32));
    Store32(out + 16, nameSize);
}

BackupStreamParser::BackupStreamParser(DataSink sink) : m_sink(std::move(sink)) {}

BackupStreamParser::Status BackupStreamParser::Fail(Status status, std::string error) {
    m_status = status;
    m_error = std::move(error);
    return m_status;
}

// The 20 header bytes are complete: check them and decide what follows.
BackupStreamParser::Status BackupStreamParser::StartStream() {
    m_id = Load32(m_buffer);
    const uint64_t size = Load64(m_buffer + 8);
    const uint32_t nameSize = Load32(m_buffer + 16);
    if (m_id < kBackupData || m_id > kBackupTxfsData)
        return Fail(Status::Malformed, "unknown backup stream id " + std::to_string(m_id));
    if (nameSize % 2 != 0)
        return Fail(Status::Malformed, "odd backup stream name size " + std::to_string(nameSize));
    if (size > kMaxOffset)
        return Fail(Status::Malformed, "backup stream size out of range");
    // The 8 offset bytes count in size, so subtracting 8 from m_dataLeft after the offset is read
    // cannot underflow.
    if (m_id == kBackupSparseBlock && size < kSparseOffsetSize)
        return Fail(Status::Malformed, "sparse block shorter than its offset");
    m_dataLeft = size;
    m_filled = 0;
    m_left = nameSize;
    m_state = State::Name;
    if (m_left == 0)
        return AfterName();
    return Status::Ok;
}

// The name has been skipped: go on with the data.
BackupStreamParser::Status BackupStreamParser::AfterName() {
    if (m_id == kBackupSparseBlock) {
        m_state = State::SparseOffset;
        m_filled = 0;
        return Status::Ok;
    }
    m_deliver = m_id == kBackupData;
    if (m_deliver) {
        // Written as a subtraction so that the check itself cannot overflow; offset 2^62 plus 2^62
        // + 1 bytes exceeds INT64_MAX and is refused.
        if (m_dataLeft > kMaxOffset - m_streamOffset)
            return Fail(Status::Malformed, "file data beyond the largest file offset");
        // Consecutive file-data streams continue where the previous one ended, even with a sparse
        // block between them, since only file data advances m_streamOffset.
        m_fileOffset = m_streamOffset;
        m_streamOffset += m_dataLeft;
    }
    m_left = m_dataLeft;
    m_state = m_left == 0 ? State::Header : State::Data;
    return Status::Ok;
}

BackupStreamParser::Status BackupStreamParser::Feed(const uint8_t* data, size_t length) {
    while (length > 0 && m_status == Status::Ok) {
        switch (m_state) {
        case State::Header: {
            size_t n = std::min(length, kBackupStreamHeaderSize - m_filled);
            std::copy(data, data + n, m_buffer + m_filled);
            m_filled += n;
            data += n;
            length -= n;
            m_consumed += n;
            // The result of StartStream is ignored here; a failure stops the loop through
            // m_status.
            if (m_filled == kBackupStreamHeaderSize)
                StartStream();
            break;
        }
        case State::Name: {
            size_t n = static_cast<size_t>(std::min<uint64_t>(length, m_left));
            data += n;
            length -= n;
            m_left -= n;
            m_consumed += n;
            if (m_left == 0)
                AfterName();
            break;
        }
        case State::SparseOffset: {
            size_t n = std::min(length, kSparseOffsetSize - m_filled);
            std::copy(data, data + n, m_buffer + m_filled);
            m_filled += n;
            data += n;
            length -= n;
            m_consumed += n;
            if (m_filled < kSparseOffsetSize)
                break;
            m_filled = 0;
            m_fileOffset = Load64(m_buffer);
            m_left = m_dataLeft - kSparseOffsetSize;
            // Two bounds in turn, INT64_MAX and then the size limit; with limit 100, offset 96 and
            // 8 data bytes, 8 > 100 - 96, so the block is refused.
            if (m_fileOffset > kMaxOffset || m_left > kMaxOffset - m_fileOffset) {
                Fail(Status::Malformed, "sparse block beyond the largest file offset");
                break;
            }
            if (m_fileOffset > m_sizeLimit || m_left > m_sizeLimit - m_fileOffset) {
                Fail(Status::Malformed, "sparse block beyond the size of the entry");
                break;
            }
            m_deliver = true;
            // A sparse block without data still reaches the sink, with length 0, asking for a file
            // at least m_fileOffset long.
            if (m_left == 0) {
                if (!m_sink(m_fileOffset, nullptr, 0))
                    Fail(Status::SinkFailed, "");
                m_state = State::Header;
            } else {
                m_state = State::Data;
            }
            break;
        }
        case State::Data: {
            size_t n = static_cast<size_t>(std::min<uint64_t>(length, m_left));
            // Data of other stream ids is consumed without a sink call; bytes the sink refuses are
            // not counted in Consumed.
            if (m_deliver && !m_sink(m_fileOffset, data, n)) {
                Fail(Status::SinkFailed, "");
                break;
            }
            m_fileOffset += n;
            data += n;
            length -= n;
            m_left -= n;
            m_consumed += n;
            if (m_left == 0)
                m_state = State::Header;
            break;
        }
        }
    }
    return m_status;
}

BackupStreamParser::Status BackupStreamParser::Finish() {
    if (m_status != Status::Ok)
        return m_status;
    // In Header state a nonzero m_filled means part of a header arrived; a partial sparse offset
    // is caught by m_state instead.
    if (m_state != State::Header || m_filled != 0)
        return Fail(Status::Malformed, "backup stream ends inside a stream");
    return Status::Ok;
}

} // namespace torvak::platform
