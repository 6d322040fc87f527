#pragma once
// The byte-stream interface. Every byte the archiver reads from or writes to a file passes
// through a stream of this family: CFileStream (an operating-system file), CBufferedStream (a
// block of memory) and CNullStream (reads and writes nothing). Code that only reads or writes
// an entry's data (the compression strategies, extraction) sees this interface alone, so an
// entry's data can come from a file, from memory or from nowhere without it knowing.
//
// Failures of Open, Read and Write are reported by results, never by exceptions.

#include <cstdint>
#include <string>

namespace torvak {

// Open flags (a bit set).
inline constexpr uint32_t OPEN_READ = 0x80000000;   // open an existing file for reading
inline constexpr uint32_t OPEN_WRITE = 0x40000000;  // existing file, reading and writing
inline constexpr uint32_t OPEN_CREATE = 0x20000000; // create or truncate; reading and writing
inline constexpr uint32_t OPEN_APPEND = 0x10000000; // after opening, position at the end
inline constexpr uint32_t OPEN_UPDATE = 0x02000000; // existing file, reading and writing
inline constexpr uint32_t OPEN_KEEP = 0x01000000;   // with OPEN_CREATE: keep an existing file's
                                                    // bytes (no truncation at open)

class IByteStream {
public:
    IByteStream() = default;
    virtual ~IByteStream() = default;

    IByteStream(const IByteStream&) = delete;
    IByteStream& operator=(const IByteStream&) = delete;

    // Reads up to count bytes; done (may be null) receives the number read. True when the
    // read succeeded, also for a short read at the end of the data.
    virtual bool Read(void* buffer, uint32_t count, uint32_t* done) = 0;

    // Writes count bytes; done (may be null) receives the number written. True when the write
    // succeeded; callers compare done with count.
    virtual bool Write(const void* buffer, uint32_t count, uint32_t* done) = 0;

    // True when the stream can be read or written.
    virtual bool IsOpen() const = 0;

    // Opens path with the OPEN_* flags (only a file stream has anything to open); callers test
    // IsOpen afterwards.
    virtual void Open(const std::string& path, uint32_t flags) = 0;
};

} // namespace torvak
