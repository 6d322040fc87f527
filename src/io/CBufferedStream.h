#pragma once
// A byte stream in memory: Write appends to a heap block the stream owns, Read copies out of
// it from a read position the owner sets. Used for the signed manifest, whose text is built
// or read back in memory (at most a few tens of kilobytes per archive).

#include "io/IByteStream.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace torvak {

class CBufferedStream : public IByteStream {
public:
    CBufferedStream() = default;
    // Frees the buffer (buffer null, size 0) before the base destructor runs.
    ~CBufferedStream() override;

    // Copies n = min(remaining, count) bytes from the read position and advances it; done
    // (may be null) receives n. At or past the end: 0 bytes, true. Without a read position
    // (never set): 0 bytes, false, whatever was written.
    bool Read(void* buffer, uint32_t count, uint32_t* done) override;

    // Appends count bytes: the first write allocates exactly count bytes, later ones a new
    // block of size + count bytes that receives the old contents and then the new bytes. The
    // read position keeps its offset. done (may be null) receives count. Writing 0 bytes to an
    // empty stream leaves it empty. False (done 0, nothing changed) when the size would pass
    // 2^32 - 1 or buffer is null with a non-zero count.
    bool Write(const void* buffer, uint32_t count, uint32_t* done) override;

    // Always true: memory is always "open".
    bool IsOpen() const override { return true; }

    // Does nothing.
    void Open(const std::string& path, uint32_t flags) override;

    // Sets the read position to the start of the buffer (also when it is empty).
    void Rewind() { m_readOffset = 0; }
    // Sets the read position to an offset from the start (past the end reads 0 bytes).
    void SetReadOffset(uint32_t offset) { m_readOffset = offset; }
    // Forgets the read position, so that Read fails until it is set again.
    void ClearReadPosition() { m_readOffset.reset(); }
    bool HasReadPosition() const { return m_readOffset.has_value(); }

    // Takes over a block of size bytes as the stream's contents (the old buffer is freed);
    // the read position is cleared.
    void TakeBuffer(std::unique_ptr<uint8_t[]> buffer, uint32_t size);
    // Frees the buffer: empty again, read position cleared.
    void Clear();

    const uint8_t* Data() const { return m_buffer.get(); }
    uint32_t Size() const { return m_size; }

private:
    std::optional<uint32_t> m_readOffset; // the read position, as an offset into the buffer
    std::unique_ptr<uint8_t[]> m_buffer;  // null while empty
    uint32_t m_size = 0;
};

} // namespace torvak
