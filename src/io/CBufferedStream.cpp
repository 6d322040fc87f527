/*
 * Implements the in-memory stream: Write grows the owned block by copying into a larger one, Read
 * copies from the optional read position, and TakeBuffer and Clear replace the contents and drop
 * the position.
 */
#include "io/CBufferedStream.h"

#include <algorithm>
#include <cstring>

namespace torvak {

CBufferedStream::~CBufferedStream() {
    m_buffer.reset();
    m_size = 0;
}

bool CBufferedStream::Read(void* buffer, uint32_t count, uint32_t* done) {
    // Without a read position, reading counts as a failure, unlike reaching the end of the data.
    if (!m_readOffset) {
        if (done)
            *done = 0;
        return false;
    }
    const uint32_t offset = *m_readOffset;
    if (offset >= m_size) {
        if (done)
            *done = 0;
        return true;
    }
    // Example: size 10, offset 7, count 5 gives n = 3, and the position moves to 10.
    const uint32_t n = std::min(m_size - offset, count);
    if (n != 0)
        std::memcpy(buffer, m_buffer.get() + offset, n);
    m_readOffset = offset + n;
    if (done)
        *done = n;
    return true;
}

bool CBufferedStream::Write(const void* buffer, uint32_t count, uint32_t* done) {
    if (done)
        *done = 0;
    if (count == 0) {
        return true;
    }
    // Written as a subtraction so that testing whether m_size + count fits in 32 bits cannot
    // overflow.
    if (buffer == nullptr || count > UINT32_MAX - m_size)
        return false;
    std::unique_ptr<uint8_t[]> block(new uint8_t[m_size + count]);
    if (m_size != 0)
        std::memcpy(block.get(), m_buffer.get(), m_size);
    std::memcpy(block.get() + m_size, buffer, count);
    m_buffer = std::move(block);
    m_size += count;
    if (done)
        *done = count;
    return true;
}

void CBufferedStream::Open(const std::string&, uint32_t) {}

void CBufferedStream::TakeBuffer(std::unique_ptr<uint8_t[]> buffer, uint32_t size) {
    m_buffer = std::move(buffer);
    // A null buffer leaves the stream empty, whatever size says.
    m_size = m_buffer ? size : 0;
    m_readOffset.reset();
}

void CBufferedStream::Clear() {
    m_buffer.reset();
    m_size = 0;
    m_readOffset.reset();
}

} // namespace torvak
