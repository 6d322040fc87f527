/*
 * Keeps the handle table's slots and builds each context's codec objects on demand. Every table
 * call except FindFree goes through WithSlot, which maps the handle to a slot and holds the one
 * mutex while the body runs; FindFree takes the same lock itself before it scans. MarkSlot creates
 * a slot's context the first time and counts markings. Release clears the in-use mark and may drop
 * the context. Lookup hands out the raw context only while the slot is in use. Short memory and
 * lock failures come back as CS_E_MEMORY and CS_E_LOCK.
 */
#include "compress/CsContextTable.h"

#include "compress/CsBlockCrc.h"
#include "compress/CsSelfCheck.h"
#include "compress/DeflateDecompressor.h"
#include "compress/LzwCompressor.h"
#include "compress/LzwDecompressor.h"

#if __has_include("compress/DeflateCompressor.h")
#include "compress/DeflateCompressor.h"
#endif

#include <new>
#include <system_error>
#include <utility>

namespace torvak {

namespace {

// Creates *object if it does not exist yet; false when memory is short.
template <class T> bool Create(std::unique_ptr<T>& object) {
    // An object made by an earlier stream is kept, so later streams of the same kind allocate
    // nothing.
    if (object)
        return true;
    try {
        // The nothrow form yields null when memory is short; reset then leaves object empty and
        // the function reports false.
        object.reset(new (std::nothrow) T());
    } catch (...) {
        // A codec whose constructor allocates may throw; the library reports codes only.
    }
    return object != nullptr;
}

template <class T> uint32_t SizeOf(const std::unique_ptr<T>& object) {
    // sizeof counts only the object itself, not memory the object allocates on its own.
    return object ? static_cast<uint32_t>(sizeof(T)) : 0;
}

// lock() reports failure as std::system_error; turning it into false keeps the table's calls
// returning codes.
bool TakeLock(std::unique_lock<std::mutex>& guard) {
    try {
        guard.lock();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace

CsContext::CsContext() = default;
CsContext::~CsContext() = default;

int CsContext::Prepare(CsAlgorithm newAlgorithm, bool newDecompress, bool newBlockCrc,
                       bool newSelfCheck) {
    bool ok = true;
    if (newAlgorithm == CsAlgorithm::Lzw)
        ok = newDecompress ? Create(lzwDecompressor) : Create(lzwCompressor);
    else if (newAlgorithm == CsAlgorithm::Deflate)
        ok = newDecompress ? Create(deflateDecompressor) : Create(deflateCompressor);
    // Prepare(Deflate, decompress true, blockCrc true) creates deflateDecompressor and crcReader;
    // with algorithm None no codec is made, but the framing object still can be.
    if (ok && newBlockCrc)
        ok = newDecompress ? Create(crcReader) : Create(crcWriter);
    if (ok && newSelfCheck)
        ok = Create(selfCheck);
    // Objects created before a failure stay in the context and are reused by the next Prepare.
    return ok ? 0 : CS_E_MEMORY;
}

uint32_t CsContext::Bytes() const {
    return static_cast<uint32_t>(sizeof(CsContext)) + SizeOf(lzwCompressor) +
           SizeOf(lzwDecompressor) + SizeOf(deflateCompressor) + SizeOf(deflateDecompressor) +
           SizeOf(crcWriter) + SizeOf(crcReader) + SizeOf(selfCheck);
}

CsContextTable& CsContextTable::Instance() {
    static CsContextTable table;
    return table;
}

// Runs with the lock held. Marking handle 300 twice without a release gives useCount 2 and
// streamsOpened_ +2, but handlesInUse_ only +1, since that counter moves only when the mark goes
// from clear to set.
int CsContextTable::MarkSlot(int slot) {
    Slot& entry = slots_[slot];
    if (!entry.context) {
        entry.context.reset(new (std::nothrow) CsContext());
        if (!entry.context)
            return CS_E_MEMORY;
    }
    if (!entry.inUse) {
        entry.inUse = true;
        ++handlesInUse_;
    }
    ++entry.useCount;
    ++streamsOpened_;
    return 0;
}

template <typename Body> int CsContextTable::WithSlot(int handle, Body body) {
    // Handle 300 maps to slot 0 and 799 to slot 499; 800 maps to 500 and is refused before the
    // lock is taken.
    int slot = handle - CS_FIRST_HANDLE;
    if (slot < 0 || slot >= CS_HANDLE_COUNT)
        return CS_E_HANDLE;
    std::unique_lock<std::mutex> guard(lock_, std::defer_lock);
    if (!TakeLock(guard))
        return CS_E_LOCK;
    return body(slot);
}

int CsContextTable::MarkInUse(int handle) {
    return WithSlot(handle, [this](int slot) { return MarkSlot(slot); });
}

int CsContextTable::FindFree(int* handle) {
    std::unique_lock<std::mutex> guard(lock_, std::defer_lock);
    if (!TakeLock(guard))
        return CS_E_LOCK;
    // The scan starts at slot 2, so handles 300 and 301 are never handed out here.
    for (int slot = kFirstSearchSlot; slot < CS_HANDLE_COUNT; ++slot) {
        if (!slots_[slot].inUse) {
            int rc = MarkSlot(slot);
            if (rc < 0)
                return rc;
            *handle = CS_FIRST_HANDLE + slot;
            return 0;
        }
    }
    return CS_E_NO_HANDLE;
}

int CsContextTable::Release(int handle) {
    // Declared outside the lambda so the context is destroyed after WithSlot's guard unlocks.
    std::unique_ptr<CsContext> freed; // destroyed after the lock is given back
    return WithSlot(handle, [&](int slot) {
        Slot& entry = slots_[slot];
        // Contexts of handles taken from the free search stay allocated while they are used
        // often; seldom used ones are given back to keep the table small.
        if (slot >= kFirstSearchSlot && entry.context &&
            (!slots_[slot - 1].context || entry.useCount < 10 ||
             (streamsOpened_ > 256 && entry.useCount < streamsOpened_ / 128)))
            freed = std::move(entry.context);
        // Releasing a handle that is not in use returns 0 and leaves the counters alone.
        if (entry.inUse) {
            entry.inUse = false;
            --handlesInUse_;
        }
        return 0;
    });
}

int CsContextTable::Stats(int handle, CsHandleStats* stats) {
    // A null stats pointer gives CS_E_HANDLE before the handle is checked.
    if (stats == nullptr)
        return CS_E_HANDLE;
    return WithSlot(handle, [&](int slot) {
        const Slot& entry = slots_[slot];
        stats->streamsOpened = streamsOpened_;
        stats->handlesInUse = handlesInUse_;
        stats->useCount = entry.useCount;
        stats->hasContext = entry.context != nullptr;
        stats->contextBytes = entry.context ? entry.context->Bytes() : 0;
        return 0;
    });
}

int CsContextTable::SetStreamNumber(int handle, int64_t number) {
    return WithSlot(handle, [&](int slot) -> int {
        Slot& entry = slots_[slot];
        // The handle need not be in use; a context is created so the number waits for the next
        // stream.
        if (!entry.context) {
            entry.context.reset(new (std::nothrow) CsContext());
            if (!entry.context)
                return CS_E_MEMORY;
        }
        entry.context->nextStreamNumber = number;
        return 0;
    });
}

int CsContextTable::Lookup(int handle, CsContext** context) {
    return WithSlot(handle, [&](int slot) -> int {
        const Slot& entry = slots_[slot];
        // A released slot that kept its context is refused, so a released handle cannot reach that
        // context.
        if (!entry.context || !entry.inUse)
            return CS_E_HANDLE;
        *context = entry.context.get();
        return 0;
    });
}

} // namespace torvak
