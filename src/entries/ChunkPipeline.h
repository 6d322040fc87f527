#pragma once
// Compression of a create or append run's chunks on worker threads, with everything that goes
// into the archive or onto the output in exactly the order a one-thread run produces it.
//
// The thread that walks the file list (the calling thread) reads every file in order, cuts it
// into chunks and hands each chunk to the pipeline; worker threads compress the chunks, each on
// a compression context of its own. The calling thread is one of the run's threads: a run of N
// threads starts N - 1 workers, and whenever the calling thread would wait for a block, it
// compresses the oldest chunk no worker has taken yet on a context of its own instead. So the
// run keeps one thread per core busy, without a thread more that the cores would have to take
// turns with. Everything else the run produces is queued behind the chunks in the order it
// happens: entry headers, blocks, checksums, corrections of an entry header's size, message
// lines and log-file lines. The calling thread writes the queue out
// from the front as its items become ready, so the archive and the output are those of a
// one-thread run. A chunk's stream number (its place among the run's chunks) fixes its filler
// bits, so the archive is the same byte for byte whatever the number of threads.
//
// Memory is bounded by the number of threads: a fixed set of chunk buffers circulates, and when
// all are in flight the calling thread writes out the oldest block (compressing or waiting for
// it) before it reads on. The queue of other items is bounded the same way.
//
// Only the calling thread touches the archive, the log manager and the run's state, and only it
// raises errors: a compression failure is raised when its block's turn comes; when the calling
// thread fails elsewhere (a read error, say), Settle first writes out what a one-thread run
// would have written before that point, and raises the first failure among those instead, as a
// one-thread run would have met it first. After a failure nothing more is written.
//
// Usage by the calling thread, per entry: QueueHeader; then per chunk TakeChunk, read into
// Input(), Compress; once the next chunk has been read (or the data have ended), Seal the
// previous one with whether it was the last; QueueWrite the checksum. Finish at the end of the
// run; Settle when the run fails.

#include "base/CLogMan.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace torvak {

class ArchiveWriter;

class ChunkPipeline {
public:
    // One chunk buffer with the block made of it.
    class Chunk {
    public:
        // The input chunk: room for kChunkSize bytes.
        uint8_t* Input() { return m_input.get(); }

    private:
        friend class ChunkPipeline;
        Chunk();

        std::unique_ptr<uint8_t[]> m_input;  // kChunkSize bytes
        std::unique_ptr<uint8_t[]> m_output; // kChunkBufferSize bytes: block header, payload
        uint32_t m_length = 0;
        uint64_t m_streamNumber = 0;
        // Set by the thread that compressed the chunk, read by the calling thread once m_done
        // is seen under the lock.
        int m_rc = 0;           // negative: the library's failure code
        uint32_t m_payload = 0; // payload bytes after the block header
        bool m_compressed = false;
        bool m_done = false; // guarded by the pipeline's lock
    };

    // Starts threads - 1 worker threads compressing with the compressor option given (new
    // stream, Deflate, level 2), each on a compression handle of its own, and takes one more
    // handle for the calling thread (fewer workers when fewer handles can be had; with one
    // thread, the calling thread compresses every chunk itself when it needs its block).
    // Returns null when not one handle can be had (the run then works on one thread). archive
    // and output must outlive the pipeline; blocks go to archive, queued message lines to
    // output.
    static std::unique_ptr<ChunkPipeline> Start(ArchiveWriter& archive, CLogMan& output,
                                                unsigned threads, uint32_t option);

    // Stops the workers (chunks still queued are dropped) and gives the handles back.
    ~ChunkPipeline();

    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    // A free chunk buffer. When every buffer is in flight, writes out blocks from the front of
    // the queue, waiting for their compression, until one is free; raises what writing raises
    // (CWriteExcept, the CDecompExcept of a failed compression).
    Chunk& TakeChunk();
    // Gives back a chunk taken but not handed over (the data ended).
    void ReturnChunk(Chunk& chunk);

    // Queues the length bytes in chunk's input (at most kChunkSize) for compression as stream
    // streamNumber of the run. Its block is written once it is sealed. entryName names the
    // entry in the error of a failed compression.
    void Compress(Chunk& chunk, uint32_t length, uint64_t streamNumber,
                  const std::string& entryName);
    // The block of chunk may be written: last tells whether it ends its entry. Writes out what
    // is ready at the front of the queue without waiting.
    void Seal(Chunk& chunk, bool last);

    // Queues an entry header; a later PatchHeader changes bytes of the last header queued.
    void QueueHeader(std::vector<uint8_t> bytes);
    // Queues bytes written as they are (an entry's checksum).
    void QueueWrite(const void* data, uint32_t length);
    // Queues an overwrite of the bytes at offset in the last entry header queued.
    void QueuePatchHeader(uint32_t offset, const void* data, uint32_t length);

    // The output channel to use while the pipeline runs: message lines and log-file lines are
    // queued and reach the real one in order; opening a log file first writes out the whole
    // queue.
    CLogMan& Output() { return m_deferredOutput; }

    // Writes out the whole queue, waiting for the compressions. Every chunk must be sealed.
    // Raises the first failure (CWriteExcept, CDecompExcept).
    void Finish();

    // After the calling thread failed: writes out what a one-thread run would have written
    // before the failure (everything up to the first block not yet sealed) and raises the
    // first failure among it, including that of the unsealed block's compression, which a
    // one-thread run would have met before its next read. Does nothing once a failure was
    // raised.
    void Settle();

private:
    // The deferring output channel (Output()).
    class DeferredOutput : public CLogMan {
    public:
        DeferredOutput(ChunkPipeline& pipeline, CLogMan& target)
            : m_pipeline(pipeline), m_target(target) {}
        void Print(const std::string& text) override;
        void PrintInfo(const CUserInfo& info) override;
        int OpenLogFile(const std::string& fileName) override;
        bool WriteLogFile(int index, const std::string& text) override;

    private:
        ChunkPipeline& m_pipeline;
        CLogMan& m_target;
    };

    enum class ItemKind { Header, Bytes, PatchHeader, Block, Call };
    struct Item {
        ItemKind kind;
        std::vector<uint8_t> bytes; // Header, Bytes, PatchHeader
        uint32_t offset = 0;        // PatchHeader
        Chunk* chunk = nullptr;     // Block
        bool sealed = false;        // Block
        bool last = false;          // Block
        std::string entryName;      // Block
        std::function<void()> call; // Call
    };

    ChunkPipeline(ArchiveWriter& archive, CLogMan& output, std::vector<int> handles,
                  uint32_t option);

    void WorkerLoop(int handle);
    // Compresses chunk on handle and marks it done (any thread; the chunk is its alone).
    void CompressOn(int handle, Chunk& chunk);
    // Stops and joins the workers (what they have not taken is dropped) and gives their
    // handles back.
    void StopWorkers() noexcept;
    // Queues an item behind the others; keeps the queue bounded.
    void Queue(Item item);
    // Writes out the front item if it can be: with wait, waits for its compression. Returns
    // false when the queue is empty or its front is a block not yet sealed (or, without wait,
    // not yet compressed).
    bool WriteFront(bool wait);
    // Returns once chunk's compression is done; until then, compresses the chunks no worker
    // has taken yet, oldest first, on the calling thread's handle, and waits only when there
    // are none.
    void WaitFor(Chunk& chunk);
    bool IsDone(Chunk& chunk);
    // Runs one item against the archive or the output; marks the pipeline failed when that
    // raises.
    void Execute(Item& item);

    ArchiveWriter& m_archive;
    CLogMan& m_output;
    DeferredOutput m_deferredOutput;
    uint32_t m_option;
    std::vector<int> m_handles; // the first is the calling thread's, the others the workers'

    // The calling thread's own.
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::vector<Chunk*> m_free;
    std::deque<Item> m_items;
    uint64_t m_headerPosition = 0;
    bool m_failed = false;

    // Shared with the workers.
    std::mutex m_lock;
    std::condition_variable m_workReady;
    std::condition_variable m_chunkDone;
    std::deque<Chunk*> m_pending;
    bool m_stopping = false;

    std::vector<std::thread> m_workers; // last: started once everything above exists
};

} // namespace torvak
