/*
 * Implements backup-stream reading and writing over a plain file handle. Per-transfer state lives
 * in a heap BackupContext that the caller holds as a pointer across calls; the first call in
 * either direction allocates it, a context never serves the other direction, and FinishBackup
 * frees it. Reading hands out one encoded stream header followed by the file's bytes. Writing
 * feeds the caller's bytes to a BackupStreamParser whose sink writes the data at offsets in the
 * target handle.
 */
#include "platform/BackupStream.h"

#include "platform/BackupStreamParser.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

namespace torvak::platform {

// One context serves one direction: the write fields are unused while reading, and the read fields
// while writing.
struct BackupContext {
    enum class Direction { Read, Write } direction;

    // Write direction: the parser and the handle its sink writes to.
    FileHandle target = kInvalidFileHandle;
    // The parser reports only SinkFailed, so the sink keeps its errno here for BackupWrite and
    // FinishBackup to restore, using EIO when it is zero.
    int sinkError = 0;
    // Built in NewWriteContext only once the context has its final heap address, because the sink
    // lambda keeps a pointer to it.
    std::optional<BackupStreamParser> parser;

    // Read direction: the synthesised header and how much of the stream was produced.
    uint8_t header[kBackupStreamHeaderSize] = {};
    // produced runs from 0 to kBackupStreamHeaderSize + fileSize; while it is below the header
    // size it also indexes into header.
    uint64_t fileSize = 0;
    uint64_t produced = 0; // header bytes and data bytes handed out

    explicit BackupContext(Direction d) : direction(d) {}
};

// Fills buffer with up to count bytes of the stream, header first, then data read from the
// handle's current position. The size is taken once, at the first call, so the stream ends after
// exactly that many data bytes. True with done below count means the stream is over. Example: with
// header size H, a 10-byte file and a count larger than H + 10, one call copies the header, reads
// 10 bytes and returns done = H + 10; the next call returns done = 0.
bool BackupRead(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t& done,
                BackupContext*& context) {
    done = 0;
    if (context == nullptr) {
        uint64_t size = 0;
        if (!GetFileHandleSize(handle, size))
            return false;
        context = new BackupContext(BackupContext::Direction::Read);
        context->fileSize = size;
        // Encoded once, carrying the size read at this first call.
        EncodeBackupStreamHeader(context->header, kBackupData, 0, size, 0);
    } else if (context->direction != BackupContext::Direction::Read) {
        errno = EINVAL;
        return false;
    }
    BackupContext& ctx = *context;
    const uint64_t total = kBackupStreamHeaderSize + ctx.fileSize;
    while (done < count && ctx.produced < total) {
        if (ctx.produced < kBackupStreamHeaderSize) {
            // A small count can split the header across calls; produced records where the copy
            // stopped.
            size_t n = std::min<uint64_t>(count - done, kBackupStreamHeaderSize - ctx.produced);
            std::copy(ctx.header + ctx.produced, ctx.header + ctx.produced + n, buffer + done);
            done += static_cast<uint32_t>(n);
            ctx.produced += n;
            continue;
        }
        // want never crosses the announced end, so bytes the file gained after the first call are
        // not read.
        uint32_t want =
            static_cast<uint32_t>(std::min<uint64_t>(count - done, total - ctx.produced));
        uint32_t got = 0;
        if (!ReadFileHandle(handle, buffer + done, want, got))
            return false;
        done += got;
        ctx.produced += got;
        if (got < want) {
            errno = ENODATA; // the file shrank below the size its stream header announced
            return false;
        }
    }
    return true;
}

namespace {

// The unique_ptr frees the context if building the parser throws; after that, ownership passes to
// the caller through the raw pointer.
BackupContext* NewWriteContext(FileHandle handle) {
    auto ctx = std::make_unique<BackupContext>(BackupContext::Direction::Write);
    BackupContext* raw = ctx.get();
    raw->target = handle;
    // A zero length asks the sink to make the file at least offset bytes long; any other length
    // writes the data at offset.
    raw->parser.emplace([raw](uint64_t offset, const uint8_t* data, size_t length) {
        if (length == 0) {
            if (ExtendFileHandle(raw->target, offset))
                return true;
            raw->sinkError = errno;
            return false;
        }
        uint32_t written = 0;
        if (WriteFileHandleAt(raw->target, offset, data, static_cast<uint32_t>(length), written))
            return true;
        // A failed write that leaves errno at zero still reports a cause.
        raw->sinkError = errno != 0 ? errno : EIO;
        return false;
    });
    return ctx.release();
}

} // namespace

// May be called before the first BackupWrite: it creates the write context, so the limit is in
// place before any byte is parsed.
bool LimitBackupFileSize(FileHandle handle, uint64_t limit, BackupContext*& context) {
    if (context == nullptr)
        context = NewWriteContext(handle);
    else if (context->direction != BackupContext::Direction::Write) {
        errno = EINVAL;
        return false;
    }
    context->parser->SetFileSizeLimit(limit);
    return true;
}

bool BackupWrite(FileHandle handle, const uint8_t* buffer, uint32_t count, uint32_t& done,
                 BackupContext*& context) {
    done = 0;
    if (context == nullptr) {
        context = NewWriteContext(handle);
    } else if (context->direction != BackupContext::Direction::Write) {
        errno = EINVAL;
        return false;
    }
    BackupContext& ctx = *context;
    // Refreshed on every call, so the sink writes to this call's handle even if it differs from
    // the one the context was made with.
    ctx.target = handle;
    // The whole buffer is accepted or the call fails. On success all count bytes are done; on
    // failure done stays 0.
    switch (ctx.parser->Feed(buffer, count)) {
    case BackupStreamParser::Status::Ok:
        done = count;
        return true;
    case BackupStreamParser::Status::SinkFailed:
        errno = ctx.sinkError != 0 ? ctx.sinkError : EIO;
        return false;
    case BackupStreamParser::Status::Malformed:
        break;
    }
    errno = EBADMSG;
    return false;
}

// Always frees the context and nulls the caller's pointer, even when the last check fails. The
// parser is asked to finish only for a write context closed with writeDirection true. There it can
// report an incomplete stream (EBADMSG) or a failed sink write.
bool FinishBackup(BackupContext*& context, bool writeDirection) {
    if (context == nullptr)
        return true;
    std::unique_ptr<BackupContext> ctx(context);
    context = nullptr;
    if (!writeDirection || ctx->direction != BackupContext::Direction::Write)
        return true;
    switch (ctx->parser->Finish()) {
    case BackupStreamParser::Status::Ok:
        return true;
    case BackupStreamParser::Status::SinkFailed:
        errno = ctx->sinkError != 0 ? ctx->sinkError : EIO;
        return false;
    case BackupStreamParser::Status::Malformed:
        break;
    }
    errno = EBADMSG;
    return false;
}

} // namespace torvak::platform
