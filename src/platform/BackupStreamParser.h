#pragma once
// Reader of the Windows backup stream format, the data of a backup-variant archive entry.
//
// A backup stream is a sequence of streams, each a 20-byte header followed by a name and data:
//
//   offset  size  field
//   0       4     stream id (1 file data, 2 extended attributes, 3 security descriptor,
//                 4 alternate data stream, 5 hard link, 6 property data, 7 object id,
//                 8 reparse data, 9 sparse block, 10 transactional data)
//   4       4     stream attributes
//   8       8     data size
//   16      4     name size in bytes (UTF-16, so even)
//   20      name size   the stream name
//   ...     data size   the data
//
// All integers are little-endian. A sparse block's data begins with the 64-bit file offset
// of the bytes that follow it.
//
// The parser is fed the stream in pieces of any size (one byte at a time works) and hands the
// file's own data to a sink: the bytes of every file-data stream (id 1), in order, at
// consecutive file offsets from 0, and the bytes of every sparse block at the offset the block
// names. Everything else (security information, alternate data streams, attributes, links,
// ...) is skipped. A stream id outside 1-10, an odd name size, a sparse block shorter than its
// offset, or offsets beyond 2^63 make the input malformed; the parser then stays failed and
// takes no more input. Finish tells whether the input ended exactly at a stream boundary.
//
// The parser does no I/O and never reads or keeps more than a stream header of its own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace torvak::platform {

inline constexpr size_t kBackupStreamHeaderSize = 20;

enum BackupStreamId : uint32_t {
    kBackupData = 1,
    kBackupEaData = 2,
    kBackupSecurityData = 3,
    kBackupAlternateData = 4,
    kBackupLink = 5,
    kBackupPropertyData = 6,
    kBackupObjectId = 7,
    kBackupReparseData = 8,
    kBackupSparseBlock = 9,
    kBackupTxfsData = 10,
};

// The 20 header bytes of one stream.
void EncodeBackupStreamHeader(uint8_t* out, uint32_t id, uint32_t attributes, uint64_t size,
                              uint32_t nameSize);

class BackupStreamParser {
public:
    // Receives file data: length bytes at file offset. A zero length asks that the file be at
    // least offset bytes long (a sparse block without data). Returns false to stop parsing.
    using DataSink = std::function<bool(uint64_t offset, const uint8_t* data, size_t length)>;

    enum class Status {
        Ok,         // everything fed so far was well-formed and delivered
        Malformed,  // the input is not a backup stream (see Error)
        SinkFailed, // the sink refused data
    };

    explicit BackupStreamParser(DataSink sink);

    // Bounds the file the stream describes: a sparse block whose offset and length reach
    // beyond limit bytes makes the input malformed. (An archive entry's stream restores a file
    // no larger than the stream itself, so a few bytes can never ask for a huge sparse file.)
    void SetFileSizeLimit(uint64_t limit) { m_sizeLimit = limit; }

    // Parses length more bytes. Once the status is not Ok, returns it without looking at data.
    Status Feed(const uint8_t* data, size_t length);

    // Ends the input: Ok when it ended at a stream boundary, Malformed when it stopped inside a
    // header, a name or a stream's data (a truncated backup stream), otherwise the status.
    Status Finish();

    Status GetStatus() const { return m_status; }
    // Why the input is malformed ("" while it is not).
    const std::string& Error() const { return m_error; }
    // Number of bytes accepted so far.
    uint64_t Consumed() const { return m_consumed; }

private:
    enum class State {
        Header,       // collecting the 20 header bytes
        Name,         // skipping the stream name
        SparseOffset, // collecting the 8-byte offset of a sparse block
        Data,         // passing on or skipping the stream's data
    };

    Status Fail(Status status, std::string error);
    Status StartStream();
    Status AfterName();

    DataSink m_sink;
    Status m_status = Status::Ok;
    std::string m_error;
    State m_state = State::Header;
    uint8_t m_buffer[kBackupStreamHeaderSize] = {};
    size_t m_filled = 0;
    uint32_t m_id = 0;
    uint64_t m_left = 0;         // bytes of the current part (name or data) still to come
    uint64_t m_dataLeft = 0;     // data bytes of the current stream after the name
    uint64_t m_fileOffset = 0;   // where the next delivered byte goes
    uint64_t m_streamOffset = 0; // next offset of consecutive file-data streams
    bool m_deliver = false;      // the current data goes to the sink
    uint64_t m_consumed = 0;
    uint64_t m_sizeLimit = UINT64_MAX;
};

} // namespace torvak::platform
