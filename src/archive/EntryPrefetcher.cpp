#include "archive/EntryPrefetcher.h"

#include "archive/ReadProgress.h"
#include "archive/ReadWindow.h"
#include "compress/ArchiveChecksum.h"
#include "compress/CsLib.h"
#include "platform/FileHandle.h"
#include "platform/Files.h"
#include "platform/SignalCleanup.h"

#include <algorithm>
#include <optional>

namespace torvak {

namespace {

// Slots per worker: enough blocks in flight that every worker has one while the reader takes
// others, and that the walker and the reader hand over in batches.
constexpr size_t kSlotsPerWorker = 8;
constexpr size_t kMinSlots = 16;
constexpr size_t kMaxSlots = 256;
// The most one slot takes from the arena: the largest payload and a chunk and one byte.
constexpr size_t kLargestSlotBytes = kBlockBufferSize + kChunkSize + 1;
// Slot descriptions per largest slot the arena holds, and at least: room for many small
// blocks in flight.
constexpr size_t kRingPerLargeSlot = 4;
constexpr size_t kMinRing = 1024;
constexpr unsigned kMaxWorkers = 64;
// The walker's reads of headers, names and small payloads.
constexpr uint32_t kWalkerWindow = 256 * 1024;
// Payloads up to this length are decoded by the walker itself: handing them to a worker and
// waking it would cost more than decoding them (archives of many small files).
constexpr uint32_t kWalkerDecodeLimit = 4096;

// Thrown inside the walker when the reader is going away; never leaves the thread.
struct Stopping {};

struct HandleSource {
    platform::FileHandle handle = platform::kInvalidFileHandle;
    bool Read(void* buffer, uint32_t count, uint32_t& done) {
        return platform::ReadFileHandle(handle, buffer, count, done);
    }
    bool Seek(uint64_t position) { return platform::SetFilePosition(handle, position); }
};

} // namespace

// The walker's reading of the archive on its own handle.
class EntryPrefetcher::Walker {
public:
    Walker(EntryPrefetcher& owner, platform::FileHandle handle, uint64_t fileSize,
           uint64_t position, int csHandle)
        : m_owner(owner), m_source{handle}, m_window(kWalkerWindow, position), m_fileSize(fileSize),
          m_csHandle(csHandle) {}

    // Walks entry by entry and publishes a slot per data block; returns at the end of the
    // archive or at the first defect of its structure.
    void Run() {
        bool first = true;
        uint64_t dataOffset = 0;
        EntryHeader header;
        bool wanted = true;
        while (WalkNext(first, dataOffset, header, wanted)) {
            first = false;
            // The blocks of an entry turned down are passed over by the next WalkNext.
            if (wanted && HasDataBlocks(header) && !WalkBlocks(dataOffset, header))
                return;
        }
    }

private:
    bool ReadAll(void* buffer, uint32_t count) {
        uint32_t done = 0;
        if (!m_window.Read(m_source, buffer, count, done) || done != count)
            return false;
        NoteProgress();
        return true;
    }

    bool SkipAhead(uint64_t length) {
        const uint64_t position = m_window.Position() + length;
        if (length >= kMaxSkipLength || position > m_fileSize ||
            !m_window.SeekTo(m_source, position))
            return false;
        NoteProgress();
        return true;
    }

    // The walk is ahead of the reader: the bytes it has passed are counted here, and the
    // reader's own count of the same bytes adds nothing.
    void NoteProgress() {
        if (m_owner.m_progress != nullptr)
            m_owner.m_progress->Reach(m_window.Position());
    }

    bool WalkNext(bool first, uint64_t& dataOffset, EntryHeader& header, bool& wanted) {
        uint8_t bytes[kEntryHeaderSize];
        if (first) {
            if (!ReadAll(bytes, kEntryHeaderSize))
                return false;
            const EntryType type = {static_cast<char>(bytes[0]), static_cast<char>(bytes[1])};
            if (!IsKnownEntryType(type))
                return false;
        } else {
            // Blocks of entries left behind are skipped (an entry whose walk ended early).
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
        wanted = true;
        if (m_owner.m_filter) {
            uint8_t name[kMaxStoredNameLength];
            if (!ReadAll(name, header.nameLength))
                return false;
            try {
                wanted = m_owner.m_filter(header, NameFromField(name, header.nameLength));
            } catch (...) {
                wanted = true; // only work is saved by turning an entry down
            }
            if (!SkipAhead(header.extraLength))
                return false;
        } else if (!SkipAhead(uint64_t{header.nameLength} + header.extraLength)) {
            return false;
        }
        dataOffset = m_window.Position();
        return true;
    }

    // One slot per block of the entry, up to its last block. A block that cannot be one
    // chunk on its own (the sizes disagree) is published as not usable, and the walk goes
    // on; a block that cannot be read ends the walk with a slot that is not usable.
    bool WalkBlocks(uint64_t dataOffset, const EntryHeader& header) {
        const uint32_t chunkLength = m_owner.m_chunkLength;
        uint64_t remaining = header.Size();
        for (;;) {
            uint8_t head[kBlockHeaderSize];
            if (!ReadAll(head, kBlockHeaderSize))
                return PublishDefect(dataOffset);
            const BlockHeader block = DecodeBlockHeader(head);
            if (!block.tag || block.payloadLength > kBlockBufferSize)
                return PublishDefect(dataOffset);
            const bool compressed = IsCompressedBlock(*block.tag);
            if (!compressed && block.payloadLength > kChunkSize)
                return PublishDefect(dataOffset); // a stored block is one chunk at most
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(chunkLength, remaining));
            // A compressed block decodes into want bytes and one more, so that a stream that
            // would produce more shows.
            Slot* slot = compressed ? m_owner.Acquire(block.payloadLength, want + 1)
                                    : m_owner.Acquire(0, block.payloadLength);
            if (slot == nullptr)
                throw Stopping{};
            slot->entryOffset = dataOffset;
            slot->compressed = compressed;
            slot->want = want;
            slot->usable = false;
            slot->last = true;
            if (!ReadAll(compressed ? slot->in : slot->out, block.payloadLength)) {
                m_owner.Publish();
                return false;
            }
            slot->inLength = block.payloadLength;
            slot->outLength = compressed ? 0 : block.payloadLength;
            remaining -= want;
            const bool last = IsLastBlock(*block.tag);
            slot->usable = want != 0 && (compressed || block.payloadLength == want) &&
                           last == (remaining == 0);
            slot->last = last;
            if (last) {
                uint8_t checksum[kChecksumSize];
                if (!ReadAll(checksum, kChecksumSize)) {
                    slot->usable = false;
                    m_owner.Publish();
                    return false;
                }
                slot->storedChecksum = LoadLE32(checksum);
                slot->endOffset = m_window.Position();
            }
            const bool small = block.payloadLength <= kWalkerDecodeLimit;
            if (small)
                slot->state = DecodeSlot(*slot, m_csHandle); // before it is published
            m_owner.Publish(!small);
            if (last)
                return true;
        }
    }

    // A block that cannot be read ends the walk with a slot that is not usable: the reader
    // decodes the entry itself and meets the defect there.
    bool PublishDefect(uint64_t dataOffset) {
        Slot* slot = m_owner.Acquire(0, 0);
        if (slot == nullptr)
            throw Stopping{};
        slot->entryOffset = dataOffset;
        slot->usable = false;
        slot->last = true;
        m_owner.Publish();
        return false;
    }

    EntryPrefetcher& m_owner;
    HandleSource m_source;
    ReadWindow<HandleSource> m_window;
    uint64_t m_fileSize;
    int m_csHandle; // the walker's own decompression handle (-1: none)
};

EntryPrefetcher::EntryPrefetcher(const std::string& archiveName, uint64_t firstEntry,
                                 uint32_t chunkLength, unsigned workers, ReadProgress* progress,
                                 EntryFilter filter)
    : m_name(archiveName), m_firstEntry(firstEntry), m_chunkLength(chunkLength),
      m_progress(progress), m_filter(std::move(filter)) {
    workers = std::clamp(workers, 1u, kMaxWorkers);
    // Room for the largest blocks of so many slots; many more small ones fit.
    const size_t largeSlots = std::clamp(kSlotsPerWorker * workers, kMinSlots, kMaxSlots);
    m_arenaSize = largeSlots * kLargestSlotBytes;
    m_arena = std::make_unique_for_overwrite<uint8_t[]>(m_arenaSize);
    m_ring.resize(std::max(kMinRing, kRingPerLargeSlot * largeSlots));
    if (CsGetFreeHandle(&m_readerCs) != 0)
        m_readerCs = -1; // the reader then only waits
    // The threads inherit a block of the clean-up signals: they are always handled by the
    // main thread, which holds them back while it is between creating a file and registering
    // it.
    const platform::SignalBlock block;
    m_walker = std::thread(&EntryPrefetcher::RunWalker, this);
    for (unsigned i = 0; i < workers; ++i)
        m_workers.emplace_back(&EntryPrefetcher::RunWorker, this);
}

EntryPrefetcher::~EntryPrefetcher() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_spaceFree.notify_all();
    m_jobQueued.notify_all();
    m_walker.join();
    for (std::thread& worker : m_workers)
        worker.join();
    if (m_readerCs >= 0)
        CsReleaseHandle(m_readerCs);
}

bool EntryPrefetcher::HalfFree() const {
    return m_published - m_taken <= m_ring.size() / 2 &&
           m_arenaHead - m_arenaTail <= m_arenaSize / 2;
}

EntryPrefetcher::Slot* EntryPrefetcher::Acquire(uint32_t inBytes, uint32_t outBytes) {
    const uint64_t bytes = uint64_t{inBytes} + outBytes;
    // The bytes are taken in one piece: when they do not fit before the arena's end, the rest
    // of the arena is passed over and they are taken from its start.
    const uint64_t offset = m_arenaHead % m_arenaSize;
    const uint64_t start =
        offset + bytes > m_arenaSize ? m_arenaHead + (m_arenaSize - offset) : m_arenaHead;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_stop &&
        (m_published - m_taken == m_ring.size() || start + bytes - m_arenaTail > m_arenaSize)) {
        // Full: wait until half the ring and half the arena are free, so that the walker and
        // the reader hand over in batches rather than waking each other for every slot. A
        // slot's bytes are at most a fraction of the arena, so they fit then.
        m_walkerWaiting = true;
        m_spaceFree.wait(lock, [this] { return m_stop || HalfFree(); });
        m_walkerWaiting = false;
    }
    if (m_stop)
        return nullptr;
    // The slot after the published ones belongs to the walker until it is published.
    Slot& slot = m_ring[m_published % m_ring.size()];
    slot.state = Slot::State::Queued;
    uint8_t* base = m_arena.get() + start % m_arenaSize;
    slot.in = base;
    slot.out = base + inBytes;
    m_arenaHead = start + bytes;
    slot.arenaEnd = m_arenaHead;
    return &slot;
}

void EntryPrefetcher::Publish(bool forWorker) {
    bool wake = false;
    bool wakeReader = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_published;
        wake = forWorker && m_idleWorkers != 0;
        // A slot the walker decoded is finished as it is published: the reader may be
        // waiting for it.
        wakeReader = !forWorker && m_readerWaiting;
    }
    if (wake)
        m_jobQueued.notify_one();
    if (wakeReader)
        m_slotReady.notify_all();
}

void EntryPrefetcher::RunWalker() {
    const platform::FileHandle handle =
        platform::OpenFileHandle(m_name, platform::OpenDisposition::OpenExisting, false);
    platform::FileStatus status;
    if (handle != platform::kInvalidFileHandle && platform::GetFileStatus(m_name, status) &&
        platform::SetFilePosition(handle, m_firstEntry)) {
        int csHandle = -1;
        if (CsGetFreeHandle(&csHandle) != 0)
            csHandle = -1;
        try {
            Walker(*this, handle, status.size, m_firstEntry, csHandle).Run();
        } catch (const Stopping&) {
            // The reader is done with the archive.
        }
        if (csHandle >= 0)
            CsReleaseHandle(csHandle);
    }
    if (handle != platform::kInvalidFileHandle)
        platform::CloseFileHandle(handle);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_jobQueued.notify_all();
    m_slotReady.notify_all();
}

EntryPrefetcher::Slot::State EntryPrefetcher::DecodeSlot(Slot& slot, int csHandle) {
    if (!slot.usable)
        return Slot::State::Rejected;
    if (slot.compressed) {
        // The block must hold the chunk's whole stream and decode to exactly its length; the
        // output space has one byte more than the chunk, so a longer stream shows.
        uint32_t bytesRead = 0;
        uint32_t bytesWritten = 0;
        const int code = csHandle < 0
                             ? CS_E_HANDLE
                             : CsRDecompress(csHandle, slot.in, static_cast<int32_t>(slot.inLength),
                                             slot.out, static_cast<int32_t>(slot.want + 1),
                                             CS_OPT_FIRST, &bytesRead, &bytesWritten);
        if (code != CS_END || bytesWritten != slot.want)
            return Slot::State::Rejected;
        slot.outLength = bytesWritten;
    }
    slot.checksum = UpdateArchiveChecksum(0, slot.out, slot.outLength);
    return Slot::State::Ready;
}

EntryPrefetcher::Slot* EntryPrefetcher::ClaimNext(uint64_t& sequence) {
    for (;;) {
        // Slots the walker decoded itself may have been taken by the reader before anyone came
        // to them; their places in the ring may hold later slots by now.
        m_dispatched = std::max(m_dispatched, m_taken);
        if (m_dispatched == m_published)
            return nullptr;
        sequence = m_dispatched++;
        Slot& slot = m_ring[sequence % m_ring.size()];
        if (slot.state == Slot::State::Queued)
            return &slot; // else the walker decoded it
    }
}

void EntryPrefetcher::DecodeClaimed(Slot& slot, int csHandle, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    const Slot::State state = DecodeSlot(slot, csHandle);
    lock.lock();
    slot.state = state; // under the lock the reader reads it under
}

void EntryPrefetcher::RunWorker() {
    int csHandle = -1;
    if (CsGetFreeHandle(&csHandle) != 0)
        csHandle = -1; // every compressed block is then left to the reader
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        while (m_dispatched == m_published && !m_stop && !m_finished) {
            ++m_idleWorkers;
            m_jobQueued.wait(lock);
            --m_idleWorkers;
        }
        if (m_stop || m_dispatched == m_published)
            break;
        uint64_t sequence = 0;
        Slot* slot = ClaimNext(sequence);
        if (slot == nullptr)
            continue;
        DecodeClaimed(*slot, csHandle, lock);
        if (m_readerWaiting && sequence == m_taken)
            m_slotReady.notify_all();
    }
    lock.unlock();
    if (csHandle >= 0)
        CsReleaseHandle(csHandle);
}

EntryPrefetcher::Result
EntryPrefetcher::Take(uint64_t dataOffset,
                      const std::function<void(const uint8_t*, uint32_t)>& emit,
                      uint64_t& endOffset) {
    auto pop = [this] {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_arenaTail = m_ring[m_taken % m_ring.size()].arenaEnd;
            ++m_taken;
            wake = m_walkerWaiting && HalfFree();
        }
        if (wake)
            m_spaceFree.notify_one();
    };
    uint32_t checksum = 0;
    bool any = false;
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            auto finished = [this] {
                return m_taken < m_published &&
                       m_ring[m_taken % m_ring.size()].state != Slot::State::Queued;
            };
            while (!finished() && !(m_finished && m_taken == m_published)) {
                // Rather than wait, decode the next block no worker has taken (its own, when
                // no worker came to it yet): the reader sleeps only when every published
                // block is being decoded.
                uint64_t sequence = 0;
                if (m_readerCs >= 0) {
                    if (Slot* help = ClaimNext(sequence)) {
                        DecodeClaimed(*help, m_readerCs, lock);
                        continue;
                    }
                }
                m_readerWaiting = true;
                m_slotReady.wait(lock);
                m_readerWaiting = false;
            }
            if (m_taken == m_published)
                return Result::Unavailable;
            slot = &m_ring[m_taken % m_ring.size()];
        }
        if (slot->entryOffset < dataOffset) {
            pop(); // an entry the reader skipped
            continue;
        }
        if (slot->entryOffset > dataOffset)
            return Result::Unavailable; // the walks went different ways
        if (slot->state == Slot::State::Rejected) {
            pop();
            return Result::Unavailable;
        }
        const bool last = slot->last;
        const uint32_t stored = slot->storedChecksum;
        const uint64_t end = slot->endOffset;
        const uint32_t length = slot->outLength;
        checksum = any ? CombineArchiveChecksum(checksum, slot->checksum, length) : slot->checksum;
        any = true;
        {
            struct PopAfter {
                decltype(pop)& done;
                ~PopAfter() { done(); }
            } popAfter{pop};
            emit(slot->out, length);
        }
        if (!last)
            continue;
        if (stored != 0 && stored != checksum)
            return Result::Unavailable; // the reader's own pass reports the mismatch
        endOffset = end;
        return Result::Done;
    }
}

} // namespace torvak
