#pragma once
// An archive being read: checks the archive header, walks the entries one by one (handing out
// each entry's decoded header, presented name and extra data as a plain record; the entry
// objects are built from it in entries/EntryWalk.h) and hands out the data blocks of the
// current entry. Listing, extraction and verification read archives through it.
//
// Walking:   FirstEntry -> NextEntry -> ... -> none (end of file at an entry boundary).
//            NextEntry skips whatever data blocks of the current entry were not read, with one
//            6-byte read and one relative seek per block; payloads are never read to be
//            skipped.
// Data:      GetEntryData reads one block of the current entry into a block buffer;
//            EntryDataReader (EntryDataReader.h) runs the whole protocol for one entry
//            (chunks, decompression, checksum).
//
// Hostile input: every length read from the file is checked before it is used. A name longer
// than 261 bytes, a block payload longer than the block buffer and a skip past the end of the
// file raise errors; no allocation depends on the file except the extra data, whose length is
// a 16-bit field.

#include "archive/ReadWindow.h"
#include "format/ArchiveFormat.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torvak {

class CFileStream;
class EntryPrefetcher;
class ProgressCounter;
class ReadProgress;

// How the reader presents entry names: -lower (ASCII letters made lower case), -flat (the last
// component only), and the -manifest name under which the signature entry appears.
struct NamePresentation {
    bool lowerCase = false;
    bool flat = false;
    const char* manifestName = nullptr; // not owned; null: the signature entry keeps its name
};

// One entry as the reader found it: the decoded 34-byte header, the name as presented (local
// code page, -lower and -flat applied; the signature entry under the -manifest name when one
// was given), the extra data, and whether it is the signature entry.
struct ArchiveEntry {
    EntryHeader header;
    std::string name;
    std::vector<uint8_t> extra;
    bool signature = false;
    // The name as stored (in the local form), before -lower and -flat changed it for
    // presentation: the name the signed manifest lists the file under.
    std::string archiveName;
};

// The data buffers of one reading command, allocated once per run and shared by every archive
// it reads: the chunk buffer receives decompressed data (65536 bytes, with room for a 6-byte
// block header in front), the block buffer receives one block's payload.
struct ReadBuffers {
    ReadBuffers();
    uint8_t* Chunk() { return chunkBuffer.get() + kBlockHeaderSize; }
    uint8_t* Block() { return blockBuffer.get(); }

    std::unique_ptr<uint8_t[]> chunkBuffer; // kChunkBufferSize bytes
    std::unique_ptr<uint8_t[]> blockBuffer; // kBlockBufferSize bytes
};

// The archive stream as the source of the reader's read window.
struct ArchiveStreamSource {
    CFileStream* stream = nullptr;
    bool Read(void* buffer, uint32_t count, uint32_t& done);
    bool Seek(uint64_t position);
};

class ArchiveFile {
public:
    // Opens the archive name (as given on the command line; used in every message) with the
    // OPEN_* flags (OPEN_READ for readers). Raises COpenExcept with name when it cannot be
    // opened. The header is not checked yet.
    ArchiveFile(const std::string& name, uint32_t openFlags);
    // Closes the stream.
    ~ArchiveFile();

    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    const std::string& Name() const { return m_name; }

    // How entry names are presented from the next entry on (by default: as stored).
    void SetNamePresentation(const NamePresentation& presentation) {
        m_presentation = presentation;
    }

    // Reads and checks the 8-byte archive header once (later calls return the first result).
    // False when the magic is not this format's. Raises CReadExcept when fewer than 8 bytes
    // can be read (the header then counts as unchecked), CUnsupportedArchiveException for a
    // version other than "2.00" and "2.01". BackupVariant tells the variant afterwards.
    bool CheckHeader();

    // The four version characters as read.
    std::string Version() const;
    // True once a backup-variant header has been read.
    bool BackupVariant() const { return m_backupVariant; }
    // The chunk length entries' sizes are divided by: 65536 for "2.01" and the backup
    // variant, 2^30 for "2.00" in the standard variant.
    uint32_t ChunkLength() const;

    // Moves back to offset 0 and forgets the header check, so that the next FirstEntry
    // checks it again. Forgets the current entry.
    void Rewind();

    // The first entry, or null: for an archive that is not of this format, an empty archive
    // (the 8 header bytes only), or a first entry whose type is none of the six known codes.
    // Raises CReadExcept on a truncated header, name or extra data, and the errors of
    // building an entry (see NextEntry).
    const ArchiveEntry* FirstEntry();

    // Skips what is left of the current entry's data blocks and returns the next entry, or
    // null at the end of the file. The record returned before is invalid afterwards.
    // A data block after an entry that has none (a directory, a size of 0) raises CExcept
    // (100) with the integrity message "data blocks after an entry without data".
    // Raises CReadExcept on a truncated header, name, extra data or block (also a block whose
    // skip would end beyond the end of the file), CExcept "TORVAK: error in second
    // MoveFlPtr()" when a skip fails, CExcept with the integrity message for a name longer
    // than 261 bytes, CConversionExcept for a name that is not valid UTF-8 or does not fit
    // the local code page, CExcept "TORVAK: unknown entry type encountered" for an unknown
    // type.
    const ArchiveEntry* NextEntry();

    // Forgets the current entry without reading further. The pointer returned by FirstEntry
    // or NextEntry is invalid afterwards.
    void ReleaseEntry();

    // True when the current entry is the signature entry ("RG" with mode 0x4180, the name
    // "SIGNATURE.SMF" and a size, or type "SM"); it is then presented under the -manifest
    // name when one was given.
    bool CurrentIsSignature() const { return m_currentIsSignature; }
    // True once an "RG" signature entry has been built.
    bool SignatureSeen() const { return m_signatureSeen; }

    // Reads the next data block of the current entry: the 6-byte block header, then its
    // payload into block (kBlockBufferSize bytes). length receives the payload length,
    // compressed whether it is "DA"/"ED"; for "ED"/"UE" the 4-byte checksum that follows is
    // read into checksum. Returns true when more blocks of the entry follow ("DA", "UD").
    // Raises CReadExcept on a short read, CExcept "TORVAK: error in GetEntryData(); unknown
    // block type" for an unknown tag, and CExcept with the integrity message when the payload
    // is longer than the block buffer.
    bool GetEntryData(uint8_t* block, uint32_t& length, uint32_t& checksum, bool& compressed);

    // Reads a 4-byte checksum; true when all 4 bytes were read.
    bool ReadChecksum(uint32_t& value);

    // The buffers data passes use: the command's (SetBuffers), or the archive's own, made on
    // first use.
    ReadBuffers& Buffers();
    // Lends the command's buffers to the archive; they must outlive it.
    void SetBuffers(ReadBuffers* buffers) { m_buffers = buffers; }

    // The archive stream itself, positioned where the reader is. The reader buffers what it
    // reads (ReadWindow.h); handing out the stream gives its position back to the caller, and
    // the reader's next step starts from wherever the caller left it.
    CFileStream& Stream();

    // The stream position, and an absolute move (the stream's errors on failure).
    uint64_t Position();
    void SeekTo(uint64_t position);

    // Starts the read-ahead that decodes entry data on workers threads ahead of the reader
    // (EntryPrefetcher.h) after a valid header check. Results and errors are those of reading
    // without it.
    // selected (may be empty: every entry's data is read ahead) tells, on the read-ahead's own
    // thread and for every entry in archive order, whether the reader will read its data: it
    // gets the entry's name as stored (UTF-8) with -lower and -flat applied, and whether the
    // entry is a directory. The data of the other entries are passed over. The signature entry
    // is always read ahead.
    using EntrySelection = std::function<bool(const std::string& storedName, bool isDirectory)>;
    void EnablePrefetch(unsigned workers, EntrySelection selected = {});
    EntryPrefetcher* Prefetcher() { return m_prefetcher.get(); }

    // Counts this archive into counter for the progress line: its size is added to the total
    // now, and from then on every byte the reader (or its read-ahead) has passed, once, to the
    // bytes done. Call before EnablePrefetch; later calls change nothing. counter must outlive
    // the archive.
    void CountProgress(ProgressCounter& counter);

private:
    // Reads count bytes; returns the number read (short only at end of file); raises
    // CReadExcept when the read itself fails.
    uint32_t ReadSome(void* buffer, uint32_t count);
    // Reads exactly count bytes or raises CReadExcept.
    void ReadExact(void* buffer, uint32_t count);
    // Reads the name and the extra data after a complete 34-byte header and makes the record.
    const ArchiveEntry* ReadEntryBody();
    // Reads the stored name and presents it (conversion, -lower, -flat); archiveName receives
    // the converted name before -lower and -flat.
    std::string ReadEntryName(uint16_t nameLength, std::string& storedName,
                              std::string& archiveName);
    // Makes the record of the current entry; raises for an unknown entry type.
    const ArchiveEntry* BuildEntry(const EntryHeader& header, const std::string& name,
                                   const std::string& storedName, std::string archiveName,
                                   std::vector<uint8_t> extra);
    // Skips length bytes forward; raises when the skip fails or would pass the end of file.
    void SkipForward(uint64_t length);
    // After Stream() was handed out: takes the stream's position as the reader's.
    void Reclaim();
    // Tells the progress count (when there is one) the position reached.
    void NoteProgress();

    std::string m_name;
    NamePresentation m_presentation;
    std::unique_ptr<CFileStream> m_stream;
    ArchiveStreamSource m_source;
    ReadWindow<ArchiveStreamSource> m_window;
    bool m_streamLent = false; // Stream() was handed out since the last step
    std::array<uint8_t, kArchiveHeaderSize> m_archiveHeader{};
    bool m_headerChecked = false;
    bool m_headerValid = false;
    bool m_backupVariant = false;
    uint64_t m_fileSize = 0;
    std::array<uint8_t, kEntryHeaderSize> m_entryHeader{};

    std::optional<ArchiveEntry> m_current;
    bool m_currentIsSignature = false;
    // The entry built last may be followed by data blocks (not a directory, size not 0).
    bool m_currentHasData = false;
    bool m_signatureSeen = false;

    ReadBuffers* m_buffers = nullptr;
    std::unique_ptr<ReadBuffers> m_ownBuffers;
    std::unique_ptr<ReadProgress> m_progress;
    // Declared last: stopped before anything else goes.
    std::unique_ptr<EntryPrefetcher> m_prefetcher;
};

} // namespace torvak
