#pragma once
// The table of stream contexts behind the handles of the compressed-stream library, and the
// context itself. Internal to src/compress; callers use CsLib.h.
//
// 500 slots, slot = handle - 300. A slot holds its context (created when the handle is first
// marked in use and kept until the handle is released with the freeing rule of
// CsReleaseHandle, or the process ends), an in-use mark and a use count. The slots and the
// two stream counters change only under the table's lock. A context is not locked: one
// stream is driven by one thread at a time, and different handles share nothing.

#include "compress/CsLib.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace torvak {

class LzwCompressor;
class LzwDecompressor;
class DeflateCompressor;
class DeflateDecompressor;
class CsBlockCrcWriter;
class CsBlockCrcReader;
class CsSelfCheck;

enum class CsAlgorithm : uint8_t {
    None, // no stream started on the context
    Lzw,
    Deflate,
};

// State of the stream running on one handle. The codec objects are created on the first
// stream that needs them and kept for the next ones.
struct CsContext {
    CsContext();
    ~CsContext();
    CsContext(const CsContext&) = delete;
    CsContext& operator=(const CsContext&) = delete;

    // Creates the objects a stream of this algorithm, direction and mode needs. Returns 0
    // or CS_E_MEMORY.
    int Prepare(CsAlgorithm algorithm, bool decompress, bool blockCrc, bool selfCheck);

    // Bytes held by the context and the objects it owns.
    uint32_t Bytes() const;

    // The current stream.
    CsAlgorithm algorithm = CsAlgorithm::None;
    bool decompress = false;
    bool blockCrc = false;
    int lastRc = 0; // code of the previous call of the stream; 0 before the first
    // Place of the next compressed stream in its sequence (filler bits), -1: none given.
    int64_t nextStreamNumber = -1;

    std::unique_ptr<LzwCompressor> lzwCompressor;
    std::unique_ptr<LzwDecompressor> lzwDecompressor;
    std::unique_ptr<DeflateCompressor> deflateCompressor;
    std::unique_ptr<DeflateDecompressor> deflateDecompressor;
    std::unique_ptr<CsBlockCrcWriter> crcWriter;
    std::unique_ptr<CsBlockCrcReader> crcReader;
    std::unique_ptr<CsSelfCheck> selfCheck; // only with the self-check trace flag
};

class CsContextTable {
public:
    static CsContextTable& Instance();

    // See CsMarkHandleInUse, CsGetFreeHandle, CsReleaseHandle and CsGetHandleStats.
    int MarkInUse(int handle);
    int FindFree(int* handle);
    int Release(int handle);
    int Stats(int handle, CsHandleStats* stats);
    int SetStreamNumber(int handle, int64_t number);

    // The context of a handle that is in use, or CS_E_HANDLE.
    int Lookup(int handle, CsContext** context);

private:
    struct Slot {
        std::unique_ptr<CsContext> context;
        bool inUse = false;
        uint32_t useCount = 0;
    };

    static constexpr int kFirstSearchSlot = 2; // slots 0 and 1 belong to the wrappers

    int MarkSlot(int slot);

    // Runs body(slot) for the slot of handle with the table locked and returns its code;
    // CS_E_HANDLE when handle is not one of the table's, CS_E_LOCK when the lock fails.
    template <typename Body> int WithSlot(int handle, Body body);

    std::mutex lock_;
    Slot slots_[CS_HANDLE_COUNT];
    uint64_t streamsOpened_ = 0;
    uint32_t handlesInUse_ = 0;
};

} // namespace torvak
