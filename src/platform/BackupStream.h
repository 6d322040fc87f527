#pragma once
// The backup-stream interface: reading and writing a file as a Windows backup stream (the
// file's data interleaved with its security information and other streams, in the format
// BackupStreamParser.h describes). The data of an entry in a backup-variant archive is such a
// stream.
//
// POSIX has no backup streams and no Windows security information, so here:
// - Writing (extracting a backup-variant entry) parses the stream and writes only the file's
//   data (the file-data streams, and sparse blocks at their offsets) to the file; security
//   descriptors, alternate data streams and every other stream are skipped. A malformed
//   stream fails with EBADMSG, and so does finishing a write whose stream ended inside a
//   stream (a truncated backup stream), so corrupt data never passes as a file.
// - Reading (archiving in backup mode, which no command of this system selects) produces a
//   well-formed backup stream holding one file-data stream: a 20-byte header with id 1,
//   attributes 0, the file's size at the first read and no name, followed by the file's
//   bytes. No security stream is produced. A file that shrinks while it is read fails with
//   ENODATA instead of yielding a stream shorter than its header promised; bytes added after
//   the first read are not included.
//
// A context carries one backup stream across calls. It is created by the first read or
// write and must be released with FinishBackup in the direction of the last call.

#include "platform/FileHandle.h"

#include <cstdint>

namespace torvak::platform {

struct BackupContext;

// Reads up to count bytes of the file's backup stream; done receives the number produced
// (less than count only at the end of the stream).
bool BackupRead(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t& done,
                BackupContext*& context);

// Consumes count bytes of a backup stream and writes the file data they hold to the file;
// done receives count on success and 0 on failure. After a failure the context stays failed.
bool BackupWrite(FileHandle handle, const uint8_t* buffer, uint32_t count, uint32_t& done,
                 BackupContext*& context);

// Starts the write direction of context when it has not started (handle as for BackupWrite)
// and bounds the file the stream may describe to limit bytes (BackupStreamParser's
// SetFileSizeLimit). False with EINVAL for a context of the read direction.
bool LimitBackupFileSize(FileHandle handle, uint64_t limit, BackupContext*& context);

// Releases the context (null afterwards; a null context is fine). For the write direction,
// fails with EBADMSG when the stream written so far was malformed or ended inside a stream.
// The read direction always succeeds.
bool FinishBackup(BackupContext*& context, bool writeDirection);

} // namespace torvak::platform
