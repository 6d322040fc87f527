#pragma once
// Read-ahead for extraction and verification: the archive's data blocks are decoded on a pool
// of worker threads, ahead of the reader, and handed to the reader in archive order, so that
// decompression uses every core while the reader's thread does the file-system work
// (creating, writing, closing, renaming files) and delivers each entry's data in order.
//
// It is only an accelerator. The reader walks the archive as always; when an entry's data is
// to be read, it asks the prefetcher for the data of the entry whose blocks start at the
// reader's own position. The prefetcher hands over decoded pieces only when it decoded that
// same entry (same offset) and everything checked out; otherwise (its walk diverged, met a
// defect, or a block did not decode cleanly on its own) it answers "unavailable" and the
// reader decodes the entry itself, sequentially, which raises exactly the errors it always
// raises: the first error reported is the one a run without the prefetcher reports. Pieces
// already handed over before such a fallback are passed over by the sequential decode, so
// nothing is delivered twice.
//
// The prefetcher raises nothing itself and never touches the options or the log.
//
//   walker thread:  walk (headers, names, extra, skipped blocks) -> per data block one slot
//                   (payload read into it) -> published in archive order; stops at the first
//                   defect of the archive's structure (a truncated or unknown block).
//   workers (N):    take published slots in order; decode the block as one complete
//                   compressed stream (or take a stored block as it is) and check it: exactly
//                   the chunk's length, its own checksum register.
//   reader (Take):  slots in order; waits for each to be finished (decoding the next block no
//                   worker has taken meanwhile, rather than sleeping); delivers its bytes, joins
//                   the checksum registers; at the entry's last block compares the stored
//                   checksum -> Done, or Unavailable at the first slot that is not right.
//
// Memory: a fixed ring of slot descriptions and one byte arena, both sized by the worker count:
// bounded by the thread count, never by the archive. A slot takes from the arena only what its
// block needs (its payload and its chunk's decoded length), in archive order, and gives it back
// when the reader has taken it; so an archive of small files has many slots in flight, and the
// threads hand over in large batches instead of waking each other for every small block.

#include "format/ArchiveFormat.h"
#include "platform/FileHandle.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace torvak {

class ReadProgress;

class EntryPrefetcher {
public:
    // Starts the walker and workers decoding threads on the archive file name, whose first
    // entry begins at firstEntry, with the archive's chunk length. If the file cannot be
    // opened the prefetcher is simply empty (every request falls back). progress (may be
    // null; must outlive the prefetcher) is told every position the walker reaches.
    //
    // filter (may be empty: every entry) tells, on the walker thread, for every entry in
    // archive order (its header and its name as stored), whether the reader will want its
    // data; the blocks of an entry it turns down are passed over, never read or decoded. It
    // only saves work: an entry the reader asks for after all is decoded by the reader.
    using EntryFilter = std::function<bool(const EntryHeader& header, const std::string& name)>;
    EntryPrefetcher(const std::string& archiveName, uint64_t firstEntry, uint32_t chunkLength,
                    unsigned workers, ReadProgress* progress = nullptr, EntryFilter filter = {});
    // Stops and joins the threads.
    ~EntryPrefetcher();

    EntryPrefetcher(const EntryPrefetcher&) = delete;
    EntryPrefetcher& operator=(const EntryPrefetcher&) = delete;

    enum class Result {
        Done,        // every piece of the entry was delivered; endOffset is behind its checksum
        Unavailable, // decode the entry yourself (pieces delivered so far were correct)
    };

    // Delivers the decoded data of the entry whose blocks start at dataOffset to emit, in
    // order. Discards what was decoded for entries before it (entries the reader skipped).
    // emit may raise; the exception passes through.
    Result Take(uint64_t dataOffset, const std::function<void(const uint8_t*, uint32_t)>& emit,
                uint64_t& endOffset);

private:
    struct Slot {
        enum class State {
            Queued,   // published, waiting for a worker
            Ready,    // decoded and checked
            Rejected, // not right: the reader decodes this entry itself
        };
        State state = State::Queued;
        uint64_t entryOffset = 0; // where the entry's blocks start
        bool compressed = false;
        bool last = false;           // the entry's last block
        bool usable = true;          // false: the walker already knows it is not right
        uint32_t want = 0;           // the chunk's length
        uint32_t inLength = 0;       // payload bytes (compressed)
        uint32_t outLength = 0;      // decoded bytes
        uint32_t checksum = 0;       // register over the decoded bytes from 0
        uint32_t storedChecksum = 0; // last block: the checksum stored behind it
        uint64_t endOffset = 0;      // last block: behind the checksum
        uint8_t* in = nullptr;       // compressed: inLength bytes in the arena
        uint8_t* out = nullptr;      // want + 1 bytes in the arena (stored: inLength)
        uint64_t arenaEnd = 0;       // the arena position behind this slot's bytes
    };
    class Walker;

    void RunWalker();
    void RunWorker();
    // Walker side: waits for a free slot with inBytes + outBytes of the arena (null when
    // stopping), whose in and out point there; publishes it (forWorker: it still has to be
    // decoded, else the walker has set its state).
    Slot* Acquire(uint32_t inBytes, uint32_t outBytes);
    // Under the lock: at most half the ring and half the arena are in use.
    bool HalfFree() const;
    void Publish(bool forWorker = true);
    // Worker side: decodes and checks one slot with the worker's own decompression handle;
    // returns the state it is to get.
    static Slot::State DecodeSlot(Slot& slot, int csHandle);
    // Under the lock: the next published slot nobody has taken to decode (its sequence number
    // in sequence), passing over those the walker decoded; null when there is none.
    Slot* ClaimNext(uint64_t& sequence);
    // Decodes a claimed slot outside the lock (held on entry and on return) and sets its state.
    void DecodeClaimed(Slot& slot, int csHandle, std::unique_lock<std::mutex>& lock);

    std::string m_name;
    uint64_t m_firstEntry;
    uint32_t m_chunkLength;
    ReadProgress* m_progress;
    EntryFilter m_filter; // the walker's only

    std::mutex m_mutex;
    std::condition_variable m_spaceFree; // the walker waits for free slots
    std::condition_variable m_jobQueued; // workers wait for published slots
    std::condition_variable m_slotReady; // the reader waits for its slot
    std::vector<Slot> m_ring;
    std::unique_ptr<uint8_t[]> m_arena;
    uint64_t m_arenaSize = 0;
    // Arena positions grow without end; a position's byte is at position % m_arenaSize.
    uint64_t m_arenaHead = 0;  // where the walker takes the next bytes (walker only)
    uint64_t m_arenaTail = 0;  // behind the bytes of the last slot the reader has taken
    uint64_t m_taken = 0;      // slots the reader has finished with (sequence numbers)
    uint64_t m_published = 0;  // slots the walker has published
    uint64_t m_dispatched = 0; // slots handed to workers
    bool m_stop = false;
    bool m_finished = false; // the walker publishes nothing more
    // A side waits only with its flag set (or count), so the others wake it only then.
    bool m_walkerWaiting = false;
    bool m_readerWaiting = false;
    unsigned m_idleWorkers = 0;
    int m_readerCs = -1; // the reader's decompression handle, for the blocks it decodes itself
    std::thread m_walker;
    std::vector<std::thread> m_workers;
};

} // namespace torvak
