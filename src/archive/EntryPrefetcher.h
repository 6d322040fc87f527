#pragma once
// Read-ahead for extraction: a second thread walks the archive on its own file handle and
// decodes the data of every entry ahead of the extract loop, so that decompression on one core
// overlaps the file-system work (creating, writing, closing, renaming files) on the other.
//
// It is only an accelerator. The extract loop walks the archive as always; when an entry's data
// is to be read, the reader asks the prefetcher for the data of the entry whose blocks start at
// the reader's own position. The prefetcher hands over decoded pieces only when it decoded that
// same entry (same offset) and everything checked out; otherwise (its walk diverged, met a
// defect, or is behind) it answers "unavailable" and the reader decodes the entry itself,
// sequentially, which raises exactly the errors it always raises. Pieces already handed over
// before such a fallback are passed over by the sequential decode, so nothing is delivered
// twice.
//
// The prefetcher raises nothing itself: every error of an entry is raised by the reader's own
// sequential decode, so errors and their order are those of reading without it. It never
// touches the options or the log. Memory: a fixed ring of decoded pieces.
//
//   producer thread: walk (headers, names, extra, skipped blocks) -> decode entry -> pieces,
//                    then End(offset behind the checksum) or Failed; stops at the first defect
//                    or anything it does not expect.
//   consumer (reader): Take(offset) -> pieces of that entry ... End / Unavailable.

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
    // Starts the thread on the archive file name, whose first entry begins at firstEntry,
    // with the archive's chunk length. If the file cannot be opened the prefetcher is simply
    // empty (every request falls back). progress (may be null; must outlive the prefetcher)
    // is told every position the thread's walk reaches.
    EntryPrefetcher(const std::string& archiveName, uint64_t firstEntry, uint32_t chunkLength,
                    ReadProgress* progress = nullptr);
    // Stops and joins the thread.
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
    enum class Kind { Piece, End, Failed };
    struct Record {
        Kind kind = Kind::Piece;
        uint64_t entryOffset = 0; // where the entry's blocks start
        uint64_t endOffset = 0;   // End: behind the checksum
        uint32_t length = 0;      // Piece: bytes in the slot's buffer
        std::unique_ptr<uint8_t[]> buffer;
    };

    void Run();
    // Producer side: waits for a free record (false when stopping) and publishes it.
    Record* Acquire();
    void Publish();
    // The walk and decode of the thread; false when it ends.
    bool WalkNext(bool first, uint64_t& dataOffset, EntryHeader& header);
    bool DecodeEntry(uint64_t dataOffset, const EntryHeader& header);
    // Reads exactly count bytes; skips length bytes (below 2^31, not past the end).
    bool ReadAll(void* buffer, uint32_t count);
    bool SkipAhead(uint64_t length);

    std::string m_name;
    uint64_t m_position;
    uint32_t m_chunkLength;
    ReadProgress* m_progress;
    platform::FileHandle m_handleFile = platform::kInvalidFileHandle; // the thread's own handle
    uint64_t m_fileSize = 0;
    std::unique_ptr<uint8_t[]> m_block; // kBlockBufferSize
    std::unique_ptr<uint8_t[]> m_out;   // kChunkSize
    int m_csHandle = -1;                // the thread's own decompression handle

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Record> m_ring;
    size_t m_head = 0;  // next record to take
    size_t m_count = 0; // published records
    bool m_stop = false;
    // A side waits only with its flag set, so the other side wakes it only then.
    bool m_producerWaiting = false;
    bool m_consumerWaiting = false;
    bool m_finished = false; // the thread publishes nothing more
    std::thread m_thread;
};

} // namespace torvak
