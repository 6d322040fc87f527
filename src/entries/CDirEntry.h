#pragma once
// Entry objects: every file, directory and shortcut the archiver handles, whether it is being
// put into an archive (create, append) or taken out of one (extract, verify, list), is an
// object of the CDirEntry family. An entry carries its names, its entry-header record, its data
// source or sink, and the operations that differ between files, directories and links.
//
// Life of an entry being archived (CEntryWriter drives it):
//   built (name, listing record) -> named (PrepareEntryName) -> Resolve -> Stat ->
//   WriteEntryHeader -> data blocks written by the compression strategy -> destroyed.
// Life of an entry read from an archive (the archive reader builds it):
//   built from the header -> PrepareOutput -> Process (data pass) -> metadata restored ->
//   destroyed.
//
// The archiving side is defined in CDirEntry.cpp, CFile.cpp, CDirectory.cpp and CLink.cpp; the
// extraction side (Process, PrepareOutput) in CDirEntryExtract.cpp.
//

#include "format/ArchiveFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace torvak {

class ArchiveFile;
class ArchiveWriter;
class CFileStream;
class ExtractionDirectories;
class IByteStream;
class ExtractionOutput;
class RunContext;
class IFileDigest;

namespace platform {
struct ListingRecord;
}

class CDirEntry {
public:
    // context: the run the entry belongs to (options, log manager, statistics); must outlive
    // the entry. name: the path under which the file system is accessed (archiving) or the decoded
    // entry name (reading). listing: the directory-search record the entry was built from, or null
    // (entries read from an archive); not owned, must outlive the entry. Name, output name and
    // archive name all start as name; the data stream is the entry's own (closed) stream; the
    // header record is zeroed.
    CDirEntry(RunContext& context, const std::string& name, const platform::ListingRecord* listing);

    CDirEntry(const CDirEntry&) = delete;
    CDirEntry& operator=(const CDirEntry&) = delete;

    // Frees the extra data and closes the entry's own stream.
    virtual ~CDirEntry();

    // The data pass with hash-only false.
    virtual void Process(ArchiveFile& archive);
    // The data pass: reads the entry's data from the archive, checks its checksum,
    // hashes it when needed and writes it to the data stream when extracting. Raises on
    // failure.
    virtual void Process(ArchiveFile& archive, bool hashOnly);

    // The name.
    virtual const std::string& GetName() const;
    // The file that extraction actually writes (a temporary file for regular files).
    virtual const std::string& GetOutputName() const;

    // Makes the place on disk and opens the data stream for writing (file variant
    // here, directory variant in CDirectory). Raises on failure.
    virtual void PrepareOutput();

    // Prints the listing line (CEntryInfo) through the log manager.
    virtual void PrintListing() const;

    // True only for the signature entry.
    virtual bool IsManifest() const;
    // The manifest digest was computed (creation) or found correct (verification).
    virtual bool IsHashValid() const;
    // The entry's data goes into the manifest digest.
    virtual bool NeedsHash() const;

    // Fills type, mode, size, date fields and name length of header from the file
    // system (standard mode: stat on the name; backup mode: the listing record). False when
    // the file cannot be queried.
    virtual bool Stat(EntryHeader& header) = 0;

    // Writes the entry header, the UTF-8 archive name and the extra data with one
    // write. In backup mode records the header position first. Raises CConversionExcept when
    // the archive name cannot be converted to UTF-8, CWriteExcept on a short write.
    virtual void WriteEntryHeader(ArchiveWriter& archive);

    // The bytes WriteEntryHeader writes: the entry header of the standard or backup variant,
    // the UTF-8 archive name and the extra data. Raises CConversionExcept when the archive name
    // cannot be converted to UTF-8, CExcept (47) when the name cannot be stored.
    std::vector<uint8_t> EncodeEntryHeader(bool backupVariant) const;

    // Shortcut resolution; true for everything but links.
    virtual bool Resolve();

    // True for directories.
    virtual bool IsDirectory() const;

    // The manifest digest the entry's data go into; null except for regular files that were
    // given one.
    virtual IFileDigest* GetHashHandle();
    // Gives a regular file the manifest digest its data go into (not owned; ignored by every
    // other kind of entry).
    virtual void SetHashHandle(IFileDigest* digest);

    // Fields.
    const std::string& ArchiveName() const { return m_archiveName; }
    void SetArchiveName(const std::string& name) { m_archiveName = name; }
    void SetName(const std::string& name) { m_name = name; }
    void SetOutputName(const std::string& name) { m_outputName = name; }

    EntryHeader& Header() { return m_header; }
    const EntryHeader& Header() const { return m_header; }

    // The stream data is read from or written to: the entry's own file stream unless
    // SetDataStream pointed it elsewhere (a memory or null stream, not owned; null points it
    // back at the own stream).
    IByteStream& DataStream() { return *m_dataStream; }
    void SetDataStream(IByteStream* stream);
    CFileStream& OwnStream() { return *m_ownStream; }
    // The own file stream while it is the data stream, for what only a file has (closing,
    // the backup-mode data path, times and mode); null while the data go elsewhere.
    CFileStream* DataFile();

    // Extra data (a security descriptor); its length is also stored in the header record.
    const std::vector<uint8_t>& ExtraData() const { return m_extraData; }
    void SetExtraData(std::vector<uint8_t> data);

    uint64_t HeaderPosition() const { return m_headerPosition; }
    void SetHeaderPosition(uint64_t position) { m_headerPosition = position; }

    void SetHashValid(bool valid) { m_hashValid = valid; }
    bool Existed() const { return m_existed; }
    void SetExisted(bool existed) { m_existed = existed; }

    // Where extraction writes this entry (set by PrepareOutput for a file being extracted;
    // null otherwise). Destroying the entry removes a temporary file that was not committed.
    ExtractionOutput* Extraction() { return m_extraction.get(); }
    // The directories kept open from one extracted file to the next (not owned; may be null).
    void SetExtractionDirectories(ExtractionDirectories* directories) {
        m_directories = directories;
    }

protected:
    // The common stat of files, directories and links: fills header from the file system
    // (see Stat) and applies the -p permission override. False when the file cannot be
    // queried.
    bool CommonStat(EntryHeader& header);

    RunContext& m_context;
    std::string m_name;
    std::string m_outputName;
    std::string m_archiveName;
    EntryHeader m_header;
    IByteStream* m_dataStream = nullptr;
    std::vector<uint8_t> m_extraData;
    const platform::ListingRecord* m_listing = nullptr;
    uint64_t m_headerPosition = 0;
    bool m_hashValid = false;
    bool m_existed = false;
    std::unique_ptr<CFileStream> m_ownStream;
    std::unique_ptr<ExtractionOutput> m_extraction;
    ExtractionDirectories* m_directories = nullptr;
};

} // namespace torvak
