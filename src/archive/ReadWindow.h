#pragma once
// A read buffer in front of a file that is read from front to back with short forward skips,
// as an archive is walked: entry headers, names and the payloads of small files come out of
// one large read instead of a read (and a seek) each. Walking an archive of many small files
// then costs one system call per buffer, not several per entry.
//
// The window keeps the logical position (where the next byte is taken from) apart from the
// source's own position, which is ahead of it by the bytes still buffered. Reads of at least
// half a buffer go straight into the caller's memory once the buffered bytes are used up, so
// large payloads are not copied twice. A skip or a move inside the buffered bytes costs
// nothing; any other move drops the buffer and moves the source.
//
// Source is a type with
//   bool Read(void* buffer, uint32_t count, uint32_t& done);  // one read; false on failure
//   bool Seek(uint64_t position);                             // absolute move; false on failure
// used by this class only while it owns the source's position (see Drop).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace torvak {

template <typename Source> class ReadWindow {
public:
    // capacity: the buffer's size (allocated on first use). position: the source's position.
    ReadWindow(uint32_t capacity, uint64_t position) : m_capacity(capacity), m_start(position) {}

    // Where the next byte is taken from.
    uint64_t Position() const { return m_start + m_used; }

    // Reads up to count bytes; done < count only at the end of the file. False when a read of
    // the source fails (done then holds what was read before).
    bool Read(Source& source, void* out, uint32_t count, uint32_t& done) {
        auto* dest = static_cast<uint8_t*>(out);
        done = 0;
        while (done < count) {
            if (m_used == m_filled) {
                const uint32_t rest = count - done;
                if (rest >= m_capacity / 2) {
                    // Large: straight into the caller's memory.
                    uint32_t got = 0;
                    const bool ok = source.Read(dest + done, rest, got);
                    m_start += m_filled + got;
                    m_used = m_filled = 0;
                    done += got;
                    if (!ok)
                        return false;
                    if (got == 0)
                        return true;
                    continue;
                }
                if (!Fill(source))
                    return false;
                if (m_filled == 0)
                    return true; // end of file
            }
            const uint32_t take = std::min(count - done, m_filled - m_used);
            std::memcpy(dest + done, m_buffer.get() + m_used, take);
            m_used += take;
            done += take;
        }
        return true;
    }

    // Moves to position. Inside the buffered bytes only the logical position changes;
    // otherwise the buffer is dropped and the source moved. False when that move fails.
    bool SeekTo(Source& source, uint64_t position) {
        if (position >= m_start && position <= m_start + m_filled) {
            m_used = static_cast<uint32_t>(position - m_start);
            return true;
        }
        m_start = position;
        m_used = m_filled = 0;
        return source.Seek(position);
    }

    // Gives the source's position back to the caller: moves the source to the logical
    // position and forgets the buffer. False when the move fails.
    bool Drop(Source& source) {
        const uint64_t position = Position();
        // With nothing buffered the source is at the logical position already.
        const bool moved = m_used == m_filled || source.Seek(position);
        Reset(position);
        return moved;
    }

    // The source was moved to position by someone else: forgets the buffer.
    void Reset(uint64_t position) {
        m_start = position;
        m_used = m_filled = 0;
    }

private:
    bool Fill(Source& source) {
        if (!m_buffer)
            m_buffer = std::make_unique_for_overwrite<uint8_t[]>(m_capacity);
        m_start += m_filled;
        m_used = m_filled = 0;
        uint32_t got = 0;
        const bool ok = source.Read(m_buffer.get(), m_capacity, got);
        m_filled = got;
        return ok;
    }

    uint32_t m_capacity;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint64_t m_start;      // the source's offset of m_buffer[0]
    uint32_t m_used = 0;   // bytes of the buffer taken
    uint32_t m_filled = 0; // bytes in the buffer
};

} // namespace torvak
