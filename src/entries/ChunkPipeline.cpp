#include "entries/ChunkPipeline.h"

#include "archive/ArchiveWriter.h"
#include "base/CExcept.h"
#include "base/CUserInfo.h"
#include "base/ExitCodes.h"
#include "compress/CsLib.h"
#include "entries/ChunkBlocks.h"
#include "format/ArchiveFormat.h"
#include "platform/SignalCleanup.h"

#include <cassert>
#include <cstring>

namespace torvak {

namespace {

// Chunk buffers per thread (and two more): enough to keep every thread busy while the calling
// thread reads one chunk and writes another.
constexpr size_t kChunksPerThread = 2;
constexpr size_t kSpareChunks = 2;

// Items other than blocks the queue holds before the calling thread writes some out (entry
// headers of empty files and directories, message lines).
constexpr size_t kMaxQueuedItems = 4096;

} // namespace

ChunkPipeline::Chunk::Chunk()
    : m_input(std::make_unique<uint8_t[]>(kChunkSize)),
      m_output(std::make_unique<uint8_t[]>(kChunkBufferSize)) {}

std::unique_ptr<ChunkPipeline> ChunkPipeline::Start(ArchiveWriter& archive, CLogMan& output,
                                                    unsigned threads, uint32_t option) {
    std::vector<int> handles;
    for (unsigned i = 0; i < threads; ++i) {
        int handle = 0;
        if (CsGetFreeHandle(&handle) < 0)
            break;
        handles.push_back(handle);
    }
    if (handles.empty())
        return nullptr;
    return std::unique_ptr<ChunkPipeline>(
        new ChunkPipeline(archive, output, std::move(handles), option));
}

ChunkPipeline::ChunkPipeline(ArchiveWriter& archive, CLogMan& output, std::vector<int> handles,
                             uint32_t option)
    : m_archive(archive), m_output(output), m_deferredOutput(*this, output), m_option(option),
      m_handles(std::move(handles)) {
    const size_t chunks = kChunksPerThread * m_handles.size() + kSpareChunks;
    for (size_t i = 0; i < chunks; ++i) {
        m_chunks.push_back(std::unique_ptr<Chunk>(new Chunk()));
        m_free.push_back(m_chunks.back().get());
    }
    try {
        // The workers are born with SIGINT, SIGTERM and SIGHUP blocked and keep them so: the
        // clean-up handler always runs on the calling thread, never beside one of its gaps.
        const platform::SignalBlock block;
        for (size_t i = 1; i < m_handles.size(); ++i)
            m_workers.emplace_back([this, handle = m_handles[i]] { WorkerLoop(handle); });
    } catch (...) {
        // A thread could not be started: stop those that were, give every handle back.
        StopWorkers();
        throw;
    }
}

ChunkPipeline::~ChunkPipeline() {
    StopWorkers();
}

void ChunkPipeline::StopWorkers() noexcept {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_workReady.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
    for (int handle : m_handles)
        CsReleaseHandle(handle);
    m_handles.clear();
}

void ChunkPipeline::WorkerLoop(int handle) {
    for (;;) {
        Chunk* chunk = nullptr;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_workReady.wait(guard, [this] { return m_stopping || !m_pending.empty(); });
            if (m_stopping)
                return;
            chunk = m_pending.front();
            m_pending.pop_front();
        }
        CompressOn(handle, *chunk);
    }
}

void ChunkPipeline::CompressOn(int handle, Chunk& chunk) {
    uint32_t payload = 0;
    const int rc = CompressChunkOn(handle, chunk.m_input.get(), chunk.m_length,
                                   chunk.m_output.get(), m_option, chunk.m_streamNumber, payload);
    if (rc == 0 && payload == 0) {
        // Does not pay: the block stores the chunk's own bytes.
        std::memcpy(chunk.m_output.get() + kBlockHeaderSize, chunk.m_input.get(), chunk.m_length);
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        chunk.m_rc = rc;
        chunk.m_compressed = payload != 0;
        chunk.m_payload = payload != 0 ? payload : chunk.m_length;
        chunk.m_done = true;
    }
    m_chunkDone.notify_all();
}

ChunkPipeline::Chunk& ChunkPipeline::TakeChunk() {
    while (m_free.empty()) {
        const bool wrote = WriteFront(true);
        // Every buffer is queued, and only the last one handed over can be unsealed.
        assert(wrote);
        if (!wrote)
            throw CExcept("TORVAK: internal error: no chunk buffer is free", kExitInternal, false);
    }
    Chunk* chunk = m_free.back();
    m_free.pop_back();
    return *chunk;
}

void ChunkPipeline::ReturnChunk(Chunk& chunk) {
    m_free.push_back(&chunk);
}

void ChunkPipeline::Compress(Chunk& chunk, uint32_t length, uint64_t streamNumber,
                             const std::string& entryName) {
    chunk.m_length = length;
    chunk.m_streamNumber = streamNumber;
    chunk.m_rc = 0;
    chunk.m_payload = 0;
    chunk.m_compressed = false;
    Item item;
    item.kind = ItemKind::Block;
    item.chunk = &chunk;
    item.entryName = entryName;
    m_items.push_back(std::move(item));
    {
        std::lock_guard<std::mutex> guard(m_lock);
        chunk.m_done = false;
        m_pending.push_back(&chunk);
    }
    m_workReady.notify_one();
}

void ChunkPipeline::Seal(Chunk& chunk, bool last) {
    // The chunk sealed is the last block queued; anything queued after it is not a block.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (it->kind == ItemKind::Block && it->chunk == &chunk) {
            it->sealed = true;
            it->last = last;
            break;
        }
    }
    while (WriteFront(false)) {
    }
}

void ChunkPipeline::QueueHeader(std::vector<uint8_t> bytes) {
    Item item;
    item.kind = ItemKind::Header;
    item.bytes = std::move(bytes);
    Queue(std::move(item));
}

void ChunkPipeline::QueueWrite(const void* data, uint32_t length) {
    Item item;
    item.kind = ItemKind::Bytes;
    const auto* bytes = static_cast<const uint8_t*>(data);
    item.bytes.assign(bytes, bytes + length);
    Queue(std::move(item));
}

void ChunkPipeline::QueuePatchHeader(uint32_t offset, const void* data, uint32_t length) {
    Item item;
    item.kind = ItemKind::PatchHeader;
    item.offset = offset;
    const auto* bytes = static_cast<const uint8_t*>(data);
    item.bytes.assign(bytes, bytes + length);
    Queue(std::move(item));
}

void ChunkPipeline::Queue(Item item) {
    if (m_failed)
        return;
    // Nothing in front to wait for: straight out, in order.
    if (m_items.empty()) {
        Execute(item);
        return;
    }
    m_items.push_back(std::move(item));
    if (m_items.size() > kMaxQueuedItems) {
        while (m_items.size() > kMaxQueuedItems / 2 && WriteFront(true)) {
        }
    }
}

bool ChunkPipeline::IsDone(Chunk& chunk) {
    std::lock_guard<std::mutex> guard(m_lock);
    return chunk.m_done;
}

void ChunkPipeline::WaitFor(Chunk& chunk) {
    std::unique_lock<std::mutex> guard(m_lock);
    while (!chunk.m_done) {
        if (m_pending.empty()) {
            m_chunkDone.wait(guard);
            continue;
        }
        // Rather than wait, compress the oldest chunk still queued: the one waited for when no
        // worker has taken it, else one a worker would have to take after it.
        Chunk* next = m_pending.front();
        m_pending.pop_front();
        guard.unlock();
        CompressOn(m_handles.front(), *next);
        guard.lock();
    }
}

bool ChunkPipeline::WriteFront(bool wait) {
    if (m_failed || m_items.empty())
        return false;
    Item& front = m_items.front();
    if (front.kind == ItemKind::Block) {
        if (!front.sealed)
            return false;
        if (!IsDone(*front.chunk)) {
            if (!wait)
                return false;
            WaitFor(*front.chunk);
        }
    }
    Execute(front);
    m_items.pop_front();
    return true;
}

void ChunkPipeline::Execute(Item& item) {
    try {
        switch (item.kind) {
        case ItemKind::Header:
            m_headerPosition = m_archive.Position();
            m_archive.Write(item.bytes.data(), static_cast<uint32_t>(item.bytes.size()));
            break;
        case ItemKind::Bytes:
            m_archive.Write(item.bytes.data(), static_cast<uint32_t>(item.bytes.size()));
            break;
        case ItemKind::PatchHeader:
            m_archive.Patch(m_headerPosition + item.offset, item.bytes.data(),
                            static_cast<uint32_t>(item.bytes.size()));
            break;
        case ItemKind::Block: {
            Chunk& chunk = *item.chunk;
            if (chunk.m_rc < 0)
                throw CompressionFailure(item.entryName, chunk.m_rc);
            WriteBlock(m_archive, chunk.m_output.get(), chunk.m_compressed, item.last,
                       chunk.m_payload);
            m_free.push_back(&chunk);
            break;
        }
        case ItemKind::Call:
            item.call();
            break;
        }
    } catch (...) {
        m_failed = true;
        throw;
    }
}

void ChunkPipeline::Finish() {
    while (WriteFront(true)) {
    }
    assert(m_failed || m_items.empty());
}

void ChunkPipeline::Settle() {
    while (WriteFront(true)) {
    }
    if (m_failed || m_items.empty())
        return;
    // The front is the block whose next chunk was being read: its compression came first.
    Item& front = m_items.front();
    WaitFor(*front.chunk);
    if (front.chunk->m_rc < 0) {
        m_failed = true;
        throw CompressionFailure(front.entryName, front.chunk->m_rc);
    }
}

void ChunkPipeline::DeferredOutput::Print(const std::string& text) {
    Item item;
    item.kind = ItemKind::Call;
    item.call = [this, text] { m_target.Print(text); };
    m_pipeline.Queue(std::move(item));
}

void ChunkPipeline::DeferredOutput::PrintInfo(const CUserInfo& info) {
    Print(info.GetText());
}

int ChunkPipeline::DeferredOutput::OpenLogFile(const std::string& fileName) {
    // The file appears when a one-thread run would create it: after everything before it.
    m_pipeline.Finish();
    return m_target.OpenLogFile(fileName);
}

bool ChunkPipeline::DeferredOutput::WriteLogFile(int index, const std::string& text) {
    Item item;
    item.kind = ItemKind::Call;
    item.call = [this, index, text] { m_target.WriteLogFile(index, text); };
    m_pipeline.Queue(std::move(item));
    return true;
}

} // namespace torvak
