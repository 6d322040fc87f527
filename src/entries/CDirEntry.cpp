/*
 * Holds the archiving side of the entry base class: the entry's own file stream as the default
 * data stream, the default answers of the virtual queries, the common stat shared by files,
 * directories and links, and the encoding and writing of the entry header. CommonStat fills the
 * header record that EncodeEntryHeader later serializes. WriteEntryHeader records where that
 * header starts in the archive before writing it.
 */
#include "entries/CDirEntry.h"

#include "archive/ArchiveWriter.h"
#include "base/CExcept.h"
#include "base/CLogMan.h"
#include "base/COptions.h"
#include "base/NameUtils.h"
#include "base/RunContext.h"
#include "entries/CEntryInfo.h"
#include "io/CFileStream.h"
#include "io/ExtractionOutput.h"
#include "io/FileInfo.h"
#include "platform/CodePage.h"

#include <algorithm>

namespace torvak {

CDirEntry::CDirEntry(RunContext& context, const std::string& name,
                     const platform::ListingRecord* listing)
    : m_context(context), m_name(name), m_outputName(name), m_archiveName(name), m_listing(listing),
      m_ownStream(std::make_unique<CFileStream>()) {
    // Until SetDataStream redirects it, data go to and from the entry's own stream, which the
    // entry owns.
    m_dataStream = m_ownStream.get();
}

CDirEntry::~CDirEntry() = default;

const std::string& CDirEntry::GetName() const {
    return m_name;
}

const std::string& CDirEntry::GetOutputName() const {
    return m_outputName;
}

void CDirEntry::PrintListing() const {
    const bool backup = m_context.BackupArchive();
    m_context.LogMan().PrintInfo(CEntryInfo(m_name, m_header, IsHashValid(), backup));
}

// Base answers for an entry that is not the manifest, has no digest and needs none.
bool CDirEntry::IsManifest() const {
    return false;
}

bool CDirEntry::IsHashValid() const {
    return false;
}

bool CDirEntry::NeedsHash() const {
    return false;
}

bool CDirEntry::Resolve() {
    return true;
}

bool CDirEntry::IsDirectory() const {
    return false;
}

IFileDigest* CDirEntry::GetHashHandle() {
    return nullptr;
}

void CDirEntry::SetHashHandle(IFileDigest*) {}

void CDirEntry::SetDataStream(IByteStream* stream) {
    // A null argument points the data stream back at the own stream, so it is never null once the
    // entry exists.
    m_dataStream = stream != nullptr ? stream : m_ownStream.get();
}

CFileStream* CDirEntry::DataFile() {
    // Returns null whenever the data go through another stream, so the backup strategy reads no
    // backup stream from a memory or null stream.
    return m_dataStream == m_ownStream.get() ? m_ownStream.get() : nullptr;
}

void CDirEntry::SetExtraData(std::vector<uint8_t> data) {
    m_extraData = std::move(data);
    // The length field is 16 bits: a 70000-byte block stores 65535 in the header while the vector
    // keeps all 70000 bytes for EncodeEntry.
    m_header.extraLength = static_cast<uint16_t>(std::min<size_t>(m_extraData.size(), 0xFFFF));
}

bool CDirEntry::CommonStat(EntryHeader& header) {
    if (!GetFileInfo(m_listing, m_name, header, m_context.BackupArchive()))
        return false;
    header.nameLength = static_cast<uint16_t>(std::min<size_t>(m_archiveName.size(), 0xFFFF));
    // A non-zero -p value replaces the permission bits but keeps the type bits, so 0644 on a
    // directory mode yields 0644 plus the directory type bits; 0 leaves the file system's mode.
    const uint32_t permissions = static_cast<uint32_t>(m_context.Options().permissions);
    if (permissions != 0)
        header.mode = permissions | (header.mode & kModeTypeMask);
    return true;
}

void CDirEntry::WriteEntryHeader(ArchiveWriter& archive) {
    // Recorded before the write, so it is the header's first byte. CBackupCompress later patches
    // the size field at this position plus kEntrySizeOffset.
    m_headerPosition = archive.Position();
    const std::vector<uint8_t> bytes = EncodeEntryHeader(archive.BackupVariant());
    archive.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::vector<uint8_t> CDirEntry::EncodeEntryHeader(bool backupVariant) const {
    std::string utf8;
    // The name is converted before encoding, so a failure raises before any byte reaches the
    // archive.
    if (!platform::LocalToUtf8(m_archiveName, utf8))
        throw CConversionExcept(m_archiveName);
    EntryEncodeError error = EntryEncodeError::None;
    std::vector<uint8_t> bytes =
        EncodeEntry(m_header, backupVariant, utf8, m_extraData.data(), m_extraData.size(), &error);
    // An encode error raises CExcept 47 without system text, naming the entry in printable form.
    if (error != EntryEncodeError::None)
        throw CExcept("TORVAK: entry name can not be stored in an archive: " +
                          PrintableName(m_archiveName),
                      47, false);
    return bytes;
}

} // namespace torvak
