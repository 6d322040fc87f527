#pragma once
// The archive being written by create and append: the archive file's stream, its name for
// messages, and the variant the entries take. Every write goes through Write, which moves a
// whole header or block with one call of the stream and raises on a short write, so a caller
// never has to check a count itself.
//
// The writer keeps track of its own position (the start position plus every byte written), so
// that entries can record where their header lies without asking the operating system.

#include <cstdint>
#include <memory>
#include <string>

namespace torvak {

class CFileStream;

// Raises CExcept (number 6) "TORVAK: NAME is being written by another run; nothing was
// written", for an archive whose lock another run holds.
[[noreturn]] void ThrowArchiveInUse(const std::string& name);

class ArchiveWriter {
public:
    // Opens the archive file name with the OPEN_* flags (CFileStream.h): OPEN_WRITE |
    // OPEN_CREATE | OPEN_KEEP for a new archive (emptied with CutBack(0) once the run may
    // begin), OPEN_WRITE | OPEN_APPEND to add to the end of an existing one. Then takes an
    // exclusive lock on it, so that no other run writes it meanwhile. backupVariant: whether
    // entries are written in the backup variant. Raises COpenExcept with name when the file
    // cannot be opened, and ThrowArchiveInUse's error when another run holds the lock (the
    // file is left as it was).
    ArchiveWriter(const std::string& name, uint32_t openFlags, bool backupVariant);
    ~ArchiveWriter();

    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // The archive name as given (used in every message about the archive).
    const std::string& Name() const { return m_name; }

    // True when entries are written in the backup variant.
    bool BackupVariant() const { return m_backupVariant; }

    // Writes the 8-byte archive header: the standard or backup-variant magic, then "2.01".
    // Raises CWriteExcept on a short write.
    void WriteArchiveHeader();

    // Writes length bytes with one write of the stream. Raises CWriteExcept with the archive
    // name when fewer bytes were written.
    void Write(const void* data, uint32_t length);

    // The position the next Write writes at.
    uint64_t Position() const { return m_position; }

    // Overwrites length bytes at an earlier position and moves back to Position(). Used to
    // correct the size field of an entry header once the entry's data length is known. Raises
    // CWriteExcept on a short write, the stream's position errors when a move fails.
    void Patch(uint64_t position, const void* data, uint32_t length);

    // Moves the write position back to an earlier position without shortening the file: the
    // next writes overwrite what lies there. Raises the stream's position errors.
    void MoveTo(uint64_t position);

    // Reads length bytes at position (an earlier part of the archive) into data and moves
    // back to Position(). False when they cannot all be read.
    bool ReadBack(uint64_t position, void* data, uint32_t length);

    // Cuts the archive back to length bytes (its length before the run, for an append that
    // fails) and continues writing there. Raises CWriteExcept when the cut fails.
    void CutBack(uint64_t length);

    // Closes the archive file; raises CWriteExcept when the close fails (the system may report
    // a failed delayed write only then). Called once at the end of a successful run; the
    // destructor closes without checking.
    void Close();

    CFileStream& Stream() { return *m_stream; }

private:
    std::string m_name;
    std::unique_ptr<CFileStream> m_stream;
    uint64_t m_position = 0;
    bool m_backupVariant = false;
};

} // namespace torvak
