/*
 * Reads an archive through a buffered read window over one file stream. The constructor opens the
 * file and records its size, and CheckHeader reads and classifies the 8-byte header once.
 * FirstEntry and NextEntry read each entry header, name and extra data into the single current
 * record, and NextEntry skips unread data blocks by seeking. GetEntryData reads one block of the
 * current entry at a time. Stream() lends the raw stream out, and every later reading step first
 * calls Reclaim, so the window resumes from wherever the borrower left the stream.
 */
#include "archive/ArchiveFile.h"

#include "archive/EntryPrefetcher.h"
#include "archive/ReadProgress.h"
#include "base/CExcept.h"
#include "base/ExitCodes.h"
#include "io/CFileStream.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/SystemError.h"

#include <cstring>
#include <optional>
#include <utility>

namespace torvak {

namespace {

constexpr const char* kNameTooLong =
    "TORVAK: violation of data integrity - value of entry-name-length exceeds allocated buffer "
    "size!";
constexpr const char* kBlockWithoutData =
    "TORVAK: violation of data integrity - data blocks after an entry without data!";
constexpr const char* kBlockTooLong =
    "TORVAK: violation of data integrity - value of block length exceeds allocated buffer size!";

[[noreturn]] void ThrowRead(const std::string& name) {
    throw CReadExcept(name);
}

// -flat: the part after the last '/'. A name that ends in '/' (a directory written with its
// separator) keeps its last component rather than becoming empty.
std::string FlatName(std::string name) {
    // The size check keeps a name made only of slashes from being emptied by the loop; "a/b/"
    // becomes "a/b" and then "b".
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// An internal error (number 100) about the archive's content: no system error belongs to it.
[[noreturn]] void ThrowIntegrity(const char* text) {
    throw CExcept(text, kExitInternal, true, 0);
}

// Only A to Z change; bytes outside ASCII, such as those of a local code page, are left as they
// are.
void LowerAscii(std::string& name) {
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

// A name as the reader presents it: -lower and -flat applied.
std::string Presented(std::string name, bool lower, bool flat) {
    if (lower)
        LowerAscii(name);
    return flat ? FlatName(std::move(name)) : name;
}

// Entry headers, names and small payloads are taken from reads of this size.
constexpr uint32_t kReadWindowSize = 64 * 1024;

} // namespace

// The buffers are left uninitialised, because only reads ever fill them.
ReadBuffers::ReadBuffers()
    : chunkBuffer(std::make_unique_for_overwrite<uint8_t[]>(kChunkBufferSize)),
      blockBuffer(std::make_unique_for_overwrite<uint8_t[]>(kBlockBufferSize)) {}

bool ArchiveStreamSource::Read(void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    return stream->Read(buffer, count, &done);
}

bool ArchiveStreamSource::Seek(uint64_t position) {
    return stream->SetPosition(position);
}

// m_source can take m_stream.get() here because m_stream is declared before m_source and so is
// built first.
ArchiveFile::ArchiveFile(const std::string& name, uint32_t openFlags)
    : m_name(name), m_stream(std::make_unique<CFileStream>()), m_source{m_stream.get()},
      m_window(kReadWindowSize, 0) {
    m_stream->Open(name, openFlags);
    if (!m_stream->IsOpen()) {
        throw COpenExcept(name, static_cast<int>(m_stream->LastError()));
    }
    // The size tells a skip past the end of a truncated archive from a good one; a file
    // whose size cannot be read is simply not checked that way.
    platform::FileStatus status;
    // UINT64_MAX marks an unknown size: SkipForward's end-of-file comparison can then never fire,
    // and CountProgress adds no total.
    m_fileSize = platform::GetFileStatus(name, status) ? status.size : UINT64_MAX;
}

ArchiveFile::~ArchiveFile() {
    // The read-ahead is stopped before the current record is released.
    m_prefetcher.reset();
    ReleaseEntry();
}

void ArchiveFile::Reclaim() {
    if (!m_streamLent)
        return;
    // While the stream was lent, its position may have moved, so the buffered window no longer
    // matches it and restarts at the stream's current position.
    m_streamLent = false;
    uint64_t position = 0;
    m_stream->GetPosition(position);
    m_window.Reset(position);
}

CFileStream& ArchiveFile::Stream() {
    Reclaim();
    // Dropping the window makes the stream stand where the reader is, not where buffering left it;
    // the flag makes the next step Reclaim.
    m_window.Drop(m_source);
    m_streamLent = true;
    return *m_stream;
}

uint64_t ArchiveFile::Position() {
    Reclaim();
    return m_window.Position();
}

void ArchiveFile::SeekTo(uint64_t position) {
    Reclaim();
    m_window.SeekTo(m_source, position);
    NoteProgress();
}

void ArchiveFile::EnablePrefetch(unsigned workers, EntrySelection selected) {
    // It starts at most once, and only when a header check found this format.
    if (m_prefetcher != nullptr || !m_headerValid)
        return;
    EntryPrefetcher::EntryFilter filter;
    if (selected) {
        // lower and flat are copied now, so a later SetNamePresentation does not change what the
        // read-ahead's thread sees; an empty selected leaves the filter empty.
        filter = [selected = std::move(selected), lower = m_presentation.lowerCase,
                  flat = m_presentation.flat](const EntryHeader& header, const std::string& name) {
            if (header.type == kTypeSignature ||
                (header.type == kTypeRegular && IsSignatureEntry(header, name)))
                return true;
            return selected(Presented(name, lower, flat), header.type == kTypeDirectory);
        };
    }
    // The read-ahead is given the archive name and the offset of the first entry.
    m_prefetcher = std::make_unique<EntryPrefetcher>(m_name, kArchiveHeaderSize, ChunkLength(),
                                                     workers, m_progress.get(), std::move(filter));
}

void ArchiveFile::CountProgress(ProgressCounter& counter) {
    // Only the first call counts; without a known file size the archive still reports progress but
    // adds nothing to the total.
    if (m_progress != nullptr)
        return;
    if (m_fileSize != UINT64_MAX)
        counter.AddTotal(m_fileSize);
    m_progress = std::make_unique<ReadProgress>(counter);
    // Reports the current position at once, so bytes already passed count as done.
    NoteProgress();
}

void ArchiveFile::NoteProgress() {
    if (m_progress != nullptr)
        m_progress->Reach(Position());
}

uint32_t ArchiveFile::ReadSome(void* buffer, uint32_t count) {
    // Every read goes through Reclaim first, so a lent stream's position is honoured.
    Reclaim();
    uint32_t done = 0;
    if (!m_window.Read(m_source, buffer, count, done))
        ThrowRead(m_name);
    return done;
}

void ArchiveFile::ReadExact(void* buffer, uint32_t count) {
    if (ReadSome(buffer, count) != count)
        ThrowRead(m_name);
}

bool ArchiveFile::CheckHeader() {
    if (m_headerChecked)
        return m_headerValid;
    // A read failure below clears this flag again, so a later call retries the read. An
    // unsupported version leaves the flag set with m_headerValid false, so a later call returns
    // false instead of raising again.
    m_headerChecked = true;
    m_headerValid = false;
    Reclaim();
    uint32_t done = 0;
    const bool ok = m_window.Read(m_source, m_archiveHeader.data(), kArchiveHeaderSize, done);
    if (!ok || done != kArchiveHeaderSize) {
        m_headerChecked = false;
        ThrowRead(m_name);
    }
    const ArchiveHeaderInfo info = ParseArchiveHeader(m_archiveHeader);
    switch (info.kind) {
    case ArchiveHeaderInfo::Kind::NotThisFormat:
        // The result is cached like a valid one, so FirstEntry returns null each time for a
        // foreign file.
        return false;
    case ArchiveHeaderInfo::Kind::UnsupportedVersion:
        throw CUnsupportedArchiveException(
            "archive version " + info.version +
            " is not supported by this release; to extract this archive you need to use a "
            "newer TORVAK release\n");
    case ArchiveHeaderInfo::Kind::Valid:
        break;
    }
    m_headerValid = true;
    m_backupVariant = info.backupVariant;
    return true;
}

std::string ArchiveFile::Version() const {
    return std::string(reinterpret_cast<const char*>(m_archiveHeader.data()) +
                           kArchiveVersionOffset,
                       kArchiveVersionSize);
}

uint32_t ArchiveFile::ChunkLength() const {
    return ReaderChunkLength(Version(), m_backupVariant);
}

void ArchiveFile::Rewind() {
    ReleaseEntry();
    // Read everything again from the file: it may have changed since it was buffered.
    Reclaim();
    // The stream is moved directly and the window reset, so nothing buffered before is reused; the
    // next FirstEntry checks the header again.
    m_stream->SetPosition(0);
    m_window.Reset(0);
    m_headerChecked = false;
    m_headerValid = false;
}

void ArchiveFile::ReleaseEntry() {
    m_current.reset();
    m_currentIsSignature = false;
}

const ArchiveEntry* ArchiveFile::FirstEntry() {
    ReleaseEntry();
    if (!CheckHeader())
        return nullptr;
    // The seek is needed because CheckHeader may answer from its cached result without reading,
    // leaving the position anywhere.
    SeekTo(kArchiveHeaderSize);
    const uint32_t done = ReadSome(m_entryHeader.data(), kEntryHeaderSize);
    if (done == 0)
        return nullptr; // the 8 header bytes only: an empty archive
    if (done != kEntryHeaderSize)
        ThrowRead(m_name);
    const EntryType type = {static_cast<char>(m_entryHeader[0]),
                            static_cast<char>(m_entryHeader[1])};
    // An unknown first type ends the walk quietly, whereas in NextEntry an unknown type reaches
    // BuildEntry and raises.
    if (!IsKnownEntryType(type))
        return nullptr;
    return ReadEntryBody();
}

void ArchiveFile::SkipForward(uint64_t length) {
    // Lengths from 2^31 on are not skipped (a valid archive never has such a block).
    Reclaim();
    // The length is checked before anything is used, so a huge length field cannot be turned into
    // a seek.
    const uint64_t position = m_window.Position() + length;
    if (length >= kMaxSkipLength || !m_window.SeekTo(m_source, position)) {
        throw CExcept("TORVAK: error in second MoveFlPtr()", kExitInternal, true,
                      static_cast<int>(m_stream->LastError()));
    }
    // A window seek alone may not detect a target past the end, so the recorded size does. For
    // example, a 1000-byte file and a skip to 1200 raises CReadExcept.
    if (position > m_fileSize) {
        // The block runs past the end of the file: the archive is truncated.
        throw CReadExcept(m_name);
    }
}

const ArchiveEntry* ArchiveFile::NextEntry() {
    ReleaseEntry();
    // One 6-byte read per step: either a block header to skip, or the first 6 bytes of the
    // next entry header.
    for (;;) {
        uint8_t head[kBlockHeaderSize];
        const uint32_t done = ReadSome(head, kBlockHeaderSize);
        if (done == 0) {
            NoteProgress();
            return nullptr;
        }
        // At least the 2 tag bytes are needed to tell a block from an entry header.
        if (done < 2)
            ThrowRead(m_name);
        const std::optional<BlockTag> tag = ParseBlockTag(head);
        if (tag) {
            // A directory or an empty file has no data: a block after it belongs to nothing
            // and would hide what the archive really holds.
            if (!m_currentHasData)
                ThrowIntegrity(kBlockWithoutData);
            if (done != kBlockHeaderSize)
                ThrowRead(m_name);
            SkipForward(BlockSkipLength(*tag, LoadLE32(head + kBlockLengthOffset)));
            continue;
        }
        std::memcpy(m_entryHeader.data(), head, done);
        if (done != kBlockHeaderSize)
            ThrowRead(m_name);
        // The first 6 bytes of the 34-byte header are already in place, so only the remainder is
        // read.
        ReadExact(m_entryHeader.data() + kBlockHeaderSize, kEntryHeaderSize - kBlockHeaderSize);
        return ReadEntryBody();
    }
}

const ArchiveEntry* ArchiveFile::ReadEntryBody() {
    // Header, name and extra data are read in the order they lie in the file.
    const EntryHeader header = DecodeEntryHeader(m_entryHeader.data(), m_backupVariant);
    std::string storedName;
    std::string archiveName;
    const std::string name = ReadEntryName(header.nameLength, storedName, archiveName);
    std::vector<uint8_t> extra;
    if (header.extraLength != 0) {
        extra.resize(header.extraLength);
        ReadExact(extra.data(), header.extraLength);
    }
    return BuildEntry(header, name, storedName, std::move(archiveName), std::move(extra));
}

std::string ArchiveFile::ReadEntryName(uint16_t nameLength, std::string& storedName,
                                       std::string& archiveName) {
    // Checked before the read, because field is a fixed stack buffer of kMaxStoredNameLength
    // bytes.
    if (nameLength > kMaxStoredNameLength)
        ThrowIntegrity(kNameTooLong);
    uint8_t field[kMaxStoredNameLength];
    ReadExact(field, nameLength);
    storedName = NameFromField(field, nameLength);

    std::string name;
    // The converted name must also leave room for a terminator within the same limit, so a local
    // form may grow past the stored bytes and still be refused.
    if (!platform::Utf8ToLocal(storedName, name) || name.size() + 1 > kMaxStoredNameLength)
        throw CConversionExcept();
    archiveName = name;
    return Presented(std::move(name), m_presentation.lowerCase, m_presentation.flat);
}

const ArchiveEntry* ArchiveFile::BuildEntry(const EntryHeader& header, const std::string& name,
                                            const std::string& storedName, std::string archiveName,
                                            std::vector<uint8_t> extra) {
    const EntryType& type = header.type;
    bool signature = false;
    // Detection uses the stored UTF-8 name, so -lower and -flat cannot hide or fake the signature
    // entry; only this "RG" form sets m_signatureSeen.
    if (type == kTypeRegular && IsSignatureEntry(header, storedName)) {
        m_signatureSeen = true;
        signature = true;
    } else if (type == kTypeSignature) {
        signature = true;
    } else if (type != kTypeRegular && type != kTypeDirectory && type != kTypeLink &&
               type != kTypeShortcut) {
        ThrowIntegrity("TORVAK: unknown entry type encountered");
    }
    // The signature entry is presented under the -manifest name when one was given.
    const std::string presented = signature && m_presentation.manifestName != nullptr
                                      ? std::string(m_presentation.manifestName)
                                      : name;
    // Replacing the record invalidates the pointer handed out for the previous entry.
    m_current.emplace(
        ArchiveEntry{header, presented, std::move(extra), signature, std::move(archiveName)});
    // NextEntry relies on this flag: after a directory or a size of 0, any block header raises the
    // integrity error.
    m_currentHasData = type != kTypeDirectory && header.Size() != 0;
    m_currentIsSignature = signature;
    NoteProgress();
    return &*m_current;
}

bool ArchiveFile::ReadChecksum(uint32_t& value) {
    uint8_t bytes[kChecksumSize];
    // A short read, such as at end of file, returns false; a failing read raises in ReadSome.
    if (ReadSome(bytes, kChecksumSize) != kChecksumSize)
        return false;
    value = LoadLE32(bytes);
    return true;
}

bool ArchiveFile::GetEntryData(uint8_t* block, uint32_t& length, uint32_t& checksum,
                               bool& compressed) {
    uint8_t head[kBlockHeaderSize];
    ReadExact(head, kBlockHeaderSize);
    const BlockHeader blockHeader = DecodeBlockHeader(head);
    if (!blockHeader.tag)
        ThrowIntegrity("TORVAK: error in GetEntryData(); unknown block type");
    // Checked before reading, so block never receives more than kBlockBufferSize bytes.
    if (blockHeader.payloadLength > kBlockBufferSize)
        ThrowIntegrity(kBlockTooLong);
    ReadExact(block, blockHeader.payloadLength);
    length = blockHeader.payloadLength;
    compressed = IsCompressedBlock(*blockHeader.tag);
    // checksum is left unchanged for blocks that are not last.
    if (!IsLastBlock(*blockHeader.tag)) {
        NoteProgress();
        return true;
    }
    if (!ReadChecksum(checksum))
        ThrowRead(m_name);
    NoteProgress();
    return false;
}

ReadBuffers& ArchiveFile::Buffers() {
    // Own buffers are made only when none were lent; a later SetBuffers replaces the pointer,
    // while m_ownBuffers stays allocated.
    if (m_buffers == nullptr) {
        m_ownBuffers = std::make_unique<ReadBuffers>();
        m_buffers = m_ownBuffers.get();
    }
    return *m_buffers;
}

} // namespace torvak
