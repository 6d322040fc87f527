#include "archive/EntryPrefetcher.h"

#include "archive/ReadProgress.h"

#include "compress/CsLib.h"
#include "format/EntryDecoder.h"
#include "platform/FileHandle.h"
#include "platform/Files.h"
#include "platform/SignalCleanup.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace torvak {

namespace {

// Decoded pieces in flight; with 64 KiB each this bounds the read-ahead to 1 MiB.
constexpr size_t kRingRecords = 16;

// Thrown inside the thread when the consumer is going away; never leaves the thread.
struct Stopping {};

} // namespace

EntryPrefetcher::EntryPrefetcher(const std::string& archiveName, uint64_t firstEntry,
                                 uint32_t chunkLength, ReadProgress* progress)
    : m_name(archiveName), m_position(firstEntry), m_chunkLength(chunkLength), m_progress(progress),
      m_block(std::make_unique_for_overwrite<uint8_t[]>(kBlockBufferSize)),
      m_out(std::make_unique_for_overwrite<uint8_t[]>(kChunkSize)), m_ring(kRingRecords) {
    for (Record& record : m_ring)
        record.buffer = std::make_unique_for_overwrite<uint8_t[]>(kChunkSize);
    // The thread inherits a block of the clean-up signals: they are always handled by the main
    // thread, which holds them back while it is between creating a file and registering it.
    const platform::SignalBlock block;
    m_thread = std::thread(&EntryPrefetcher::Run, this);
}

EntryPrefetcher::~EntryPrefetcher() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

EntryPrefetcher::Record* EntryPrefetcher::Acquire() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_stop && m_count == m_ring.size()) {
        m_producerWaiting = true;
        m_changed.wait(lock, [this] { return m_stop || m_count < m_ring.size(); });
        m_producerWaiting = false;
    }
    if (m_stop)
        return nullptr;
    // The record after the published ones belongs to the producer until it is published.
    return &m_ring[(m_head + m_count) % m_ring.size()];
}

void EntryPrefetcher::Publish() {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        wake = m_consumerWaiting;
    }
    if (wake)
        m_changed.notify_all();
}

EntryPrefetcher::Result
EntryPrefetcher::Take(uint64_t dataOffset,
                      const std::function<void(const uint8_t*, uint32_t)>& emit,
                      uint64_t& endOffset) {
    auto pop = [this] {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_head = (m_head + 1) % m_ring.size();
            --m_count;
            wake = m_producerWaiting;
        }
        if (wake)
            m_changed.notify_all();
    };
    for (;;) {
        Record* record = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_count == 0 && !m_finished) {
                m_consumerWaiting = true;
                m_changed.wait(lock, [this] { return m_count != 0 || m_finished; });
                m_consumerWaiting = false;
            }
            if (m_count == 0)
                return Result::Unavailable;
            record = &m_ring[m_head];
        }
        if (record->entryOffset < dataOffset) {
            pop(); // an entry the reader skipped
            continue;
        }
        if (record->entryOffset > dataOffset)
            return Result::Unavailable; // the walks went different ways
        switch (record->kind) {
        case Kind::Piece: {
            struct PopAfter {
                decltype(pop)& done;
                ~PopAfter() { done(); }
            } popAfter{pop};
            emit(record->buffer.get(), record->length);
            continue;
        }
        case Kind::End:
            endOffset = record->endOffset;
            pop();
            return Result::Done;
        case Kind::Failed:
            pop();
            return Result::Unavailable;
        }
    }
}

bool EntryPrefetcher::ReadAll(void* buffer, uint32_t count) {
    uint32_t done = 0;
    if (!platform::ReadFileHandle(m_handleFile, buffer, count, done) || done != count)
        return false;
    m_position += count;
    if (m_progress != nullptr)
        m_progress->Reach(m_position);
    return true;
}

bool EntryPrefetcher::SkipAhead(uint64_t length) {
    if (length >= kMaxSkipLength || m_position + length > m_fileSize)
        return false;
    if (!platform::MoveFilePosition(m_handleFile, length))
        return false;
    m_position += length;
    if (m_progress != nullptr)
        m_progress->Reach(m_position);
    return true;
}

bool EntryPrefetcher::WalkNext(bool first, uint64_t& dataOffset, EntryHeader& header) {
    uint8_t bytes[kEntryHeaderSize];
    if (first) {
        if (!ReadAll(bytes, kEntryHeaderSize))
            return false;
        const EntryType type = {static_cast<char>(bytes[0]), static_cast<char>(bytes[1])};
        if (!IsKnownEntryType(type))
            return false;
    } else {
        for (;;) {
            if (!ReadAll(bytes, kBlockHeaderSize))
                return false;
            const std::optional<BlockTag> tag = ParseBlockTag(bytes);
            if (!tag)
                break;
            if (!SkipAhead(BlockSkipLength(*tag, LoadLE32(bytes + kBlockLengthOffset))))
                return false;
        }
        if (!ReadAll(bytes + kBlockHeaderSize, kEntryHeaderSize - kBlockHeaderSize))
            return false;
    }
    // Only the type, the size and the lengths matter here, which both variants store alike.
    header = DecodeEntryHeader(bytes, false);
    if (!IsBuildableEntryType(header.type) || header.nameLength > kMaxStoredNameLength)
        return false;
    if (!SkipAhead(uint64_t{header.nameLength} + header.extraLength))
        return false;
    dataOffset = m_position;
    return true;
}

bool EntryPrefetcher::DecodeEntry(uint64_t dataOffset, const EntryHeader& header) {
    auto nextBlock = [this](EntryBlock& block) {
        uint8_t head[kBlockHeaderSize];
        if (!ReadAll(head, kBlockHeaderSize))
            return false;
        const BlockHeader blockHeader = DecodeBlockHeader(head);
        if (!blockHeader.tag || blockHeader.payloadLength > kBlockBufferSize ||
            !ReadAll(m_block.get(), blockHeader.payloadLength))
            return false;
        block.data = m_block.get();
        block.length = blockHeader.payloadLength;
        block.compressed = IsCompressedBlock(*blockHeader.tag);
        block.last = IsLastBlock(*blockHeader.tag);
        block.checksum = 0;
        if (block.last) {
            uint8_t checksum[kChecksumSize];
            if (!ReadAll(checksum, kChecksumSize))
                return false;
            block.checksum = LoadLE32(checksum);
        }
        return true;
    };
    auto decompress = [this](const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                             uint32_t option, uint32_t* bytesRead, uint32_t* bytesWritten) {
        return CsRDecompress(m_csHandle, in, inLength, out, outLength, option, bytesRead,
                             bytesWritten);
    };
    auto emit = [&](const uint8_t* data, uint32_t length) {
        while (length != 0) {
            const uint32_t piece = std::min<uint32_t>(length, kChunkSize);
            Record* record = Acquire();
            if (record == nullptr)
                throw Stopping{};
            record->kind = Kind::Piece;
            record->entryOffset = dataOffset;
            record->length = piece;
            std::memcpy(record->buffer.get(), data, piece);
            Publish();
            data += piece;
            length -= piece;
        }
    };
    const DecodeOutcome outcome =
        DecodeEntryBlocks(header.Size(), m_chunkLength, m_out.get(), nextBlock, decompress, emit);
    Record* record = Acquire();
    if (record == nullptr)
        throw Stopping{};
    const bool ok = outcome.fault == DecodeOutcome::Fault::None;
    record->kind = ok ? Kind::End : Kind::Failed;
    record->entryOffset = dataOffset;
    record->endOffset = m_position;
    record->length = 0;
    Publish();
    return ok;
}

void EntryPrefetcher::Run() {
    m_handleFile = platform::OpenFileHandle(m_name, platform::OpenDisposition::OpenExisting, false);
    platform::FileStatus status;
    const bool ready =
        m_handleFile != platform::kInvalidFileHandle && platform::GetFileStatus(m_name, status) &&
        platform::SetFilePosition(m_handleFile, m_position) && CsGetFreeHandle(&m_csHandle) == 0;
    if (!ready && m_csHandle >= 0) {
        CsReleaseHandle(m_csHandle);
        m_csHandle = -1;
    }
    m_fileSize = ready ? status.size : 0;
    try {
        bool first = true;
        uint64_t dataOffset = 0;
        EntryHeader header;
        while (ready && WalkNext(first, dataOffset, header)) {
            first = false;
            if (HasDataBlocks(header) && !DecodeEntry(dataOffset, header))
                break;
        }
    } catch (const Stopping&) {
        // The reader is done with the archive.
    }
    if (m_csHandle >= 0)
        CsReleaseHandle(m_csHandle);
    if (m_handleFile != platform::kInvalidFileHandle)
        platform::CloseFileHandle(m_handleFile);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_all();
}

} // namespace torvak
