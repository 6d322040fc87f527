#include "legacy/LegacyExtractor.h"

#include "base/NameUtils.h"
#include "compress/ArchiveChecksum.h"
#include "compress/CsLib.h"
#include "legacy/LegacyError.h"
#include "legacy/LegacyFile.h"
#include "legacy/LegacyHeader.h"
#include "legacy/LegacyNames.h"
#include "legacy/LegacyOptions.h"
#include "legacy/LegacyOutput.h"
#include "platform/Files.h"
#include "platform/SystemError.h"
#include "platform/UniqueFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace torvak {

namespace {

constexpr uint64_t kLargestArchive = 0x80000000ull; // archives of 2 GiB and more are refused
constexpr uint32_t kPermissionBits = 0777;
constexpr uint32_t kOwnerAll = 0700;
constexpr const char* kLinkInTheWay = "the path leads through a symbolic link";

[[noreturn]] void ThrowCantDecompress(const LegacyStream& stream) {
    throw LegacyError(LEGACY_E_DECOMPRESS, "can't decompress", stream.entryName);
}

[[noreturn]] void ThrowCorrupt(const LegacyStream& stream) {
    throw LegacyError(LEGACY_E_CORRUPT,
                      "Archive seems to be corrupt (more bytes requested for decompress than "
                      "are left in the archive); archive is",
                      stream.archive);
}

// Fails unless the archive still holds the rest of the stream: compressedSize - consumed bytes
// from offset + consumed on.
void CheckRemaining(const LegacyStream& stream, uint64_t fileSize, uint64_t consumed) {
    const uint64_t position = stream.offset + consumed;
    const uint64_t wanted = stream.compressedSize - consumed;
    if (position > fileSize || fileSize - position < wanted)
        ThrowCorrupt(stream);
}

std::string JoinPath(const std::string& base, const std::string& relative) {
    if (base.empty())
        return relative;
    if (base.back() == '/')
        return base + relative;
    return base + "/" + relative;
}

// Makes sure the base directory exists, creating what is missing of it. The base is the
// user's choice: symbolic links on the way to it are followed.
void EnsureBase(const std::string& base) {
    if (base.empty())
        return;
    size_t pos = 0;
    for (;;) {
        pos = base.find('/', pos + 1);
        const std::string prefix = base.substr(0, pos);
        const bool isDrive = prefix.size() == 2 && prefix[1] == ':';
        if (!prefix.empty() && prefix != "/" && !isDrive) {
            platform::FileStatus status;
            if (platform::GetFileStatus(prefix, status)) {
                if (!status.IsDirectory())
                    throw LegacyError(LEGACY_E_CREATE_DIR, "can't create directory", prefix,
                                      platform::ErrorText(ENOTDIR));
            } else if (!platform::MakeDirectory(prefix) && platform::LastErrorCode() != EEXIST) {
                ThrowLegacySystemError(LEGACY_E_CREATE_DIR, "can't create directory", prefix);
            }
        }
        if (pos == std::string::npos)
            return;
    }
}

// Creates the directories of relative below base, up to but not including its last
// component. None of them may be a symbolic link: the tree below the base may hold links
// planted by someone else, and following one would write outside the base.
void EnsureParentsBelow(const std::string& base, const std::string& relative) {
    size_t pos = 0;
    while ((pos = relative.find('/', pos)) != std::string::npos) {
        const std::string path = JoinPath(base, relative.substr(0, pos));
        ++pos;
        platform::FileStatus status;
        if (platform::GetLinkStatus(path, status)) {
            if (status.IsSymbolicLink())
                throw LegacyError(LEGACY_E_CREATE_DIR, "can't create directory", path,
                                  kLinkInTheWay);
            if (!status.IsDirectory())
                throw LegacyError(LEGACY_E_CREATE_DIR, "can't create directory", path,
                                  platform::ErrorText(ENOTDIR));
            continue;
        }
        if (!platform::MakeDirectory(path))
            ThrowLegacySystemError(LEGACY_E_CREATE_DIR, "can't create directory", path);
    }
}

// A directory entry: an existing directory is made accessible to its owner (the entries
// below it are written into it); a missing one is created.
void PrepareDirectory(const std::string& path) {
    platform::FileStatus status;
    if (!platform::GetLinkStatus(path, status)) {
        if (!platform::MakeDirectory(path))
            ThrowLegacySystemError(LEGACY_E_CREATE_DIR, "can't create directory", path);
        return;
    }
    if (status.IsSymbolicLink())
        throw LegacyError(LEGACY_E_CREATE_DIR, "can't create directory", path, kLinkInTheWay);
    if (!status.IsDirectory())
        throw LegacyError(LEGACY_E_CREATE_DIR, "can't create directory", path,
                          platform::ErrorText(ENOTDIR));
    if (!platform::ChangeMode(path, (status.mode & 07777) | kOwnerAll))
        ThrowLegacySystemError(LEGACY_E_CREATE_DIR, "can't create directory", path);
}

// Deletes a temporary file unless it has been handed over.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string name) : m_name(std::move(name)) {}
    ~TemporaryFile() {
        if (!m_name.empty())
            platform::DeleteFile(m_name);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& Name() const { return m_name; }
    void Release() { m_name.clear(); }

private:
    std::string m_name;
};

bool ChecksumAccepted(const LegacyEntry& entry, bool verify, uint32_t computed) {
    return !verify || entry.checksum == 0 || entry.checksum == computed;
}

[[noreturn]] void ThrowChecksumError(const LegacyEntry& entry) {
    throw LegacyError(LEGACY_E_CHECKSUM, "checksum error", entry.name);
}

// Extracts one file: the data goes to a temporary file next to the target, which takes the
// target's place once it is complete and accepted. An existing file or link at the target is
// replaced, never written through.
void ExtractFile(const LegacyEntry& entry, const LegacyStream& stream, bool verify) {
    const std::string& target = entry.target;
    std::string tempName = target + "XXXXXX";
    const int descriptor = platform::CreateUniqueFile(tempName);
    if (descriptor < 0)
        ThrowLegacySystemError(LEGACY_E_OPEN_WRITE, "can't open for writing:", target);
    platform::CloseDescriptor(descriptor);
    TemporaryFile temp(tempName);

    LegacyFile output;
    if (!output.OpenWrite(temp.Name()))
        ThrowLegacySystemError(LEGACY_E_OPEN_WRITE, "can't open for writing:", target);
    const uint32_t checksum = DecompressLegacyStream(stream, &output, target);
    if (!output.Close())
        ThrowLegacySystemError(LEGACY_E_IO, "can't write to", target);

    if (!ChecksumAccepted(entry, verify, checksum)) {
        // Files of the predecessor program may have been checksummed as text; read it back
        // with line ends translated before calling it an error.
        uint32_t textChecksum = 0;
        if (!LegacyTextModeChecksum(temp.Name(), textChecksum) || textChecksum != entry.checksum)
            ThrowChecksumError(entry);
    }

    if (!platform::SetAccessAndWriteTime(temp.Name(), entry.date))
        ThrowLegacySystemError(LEGACY_E_FILE_DATE, "can't change date of file", target);
    if (!platform::ChangeMode(temp.Name(), entry.mode & kPermissionBits))
        ThrowLegacySystemError(LEGACY_E_FILE_MODE, "can't change permission of file", target);

    platform::FileStatus existing;
    if (platform::GetLinkStatus(target, existing)) {
        if (existing.IsDirectory())
            throw LegacyError(LEGACY_E_OPEN_WRITE, "can't open for writing:", target,
                              platform::ErrorText(EISDIR));
        if (!platform::DeleteFile(target))
            ThrowLegacySystemError(LEGACY_E_OPEN_WRITE, "can't open for writing:", target);
    }
    if (!platform::RenameFile(temp.Name(), target))
        ThrowLegacySystemError(LEGACY_E_OPEN_WRITE, "can't open for writing:", target);
    temp.Release();
}

void TestFile(const LegacyEntry& entry, const LegacyStream& stream, bool verify) {
    const uint32_t checksum = DecompressLegacyStream(stream, nullptr, std::string());
    if (!ChecksumAccepted(entry, verify, checksum))
        ThrowChecksumError(entry);
}

} // namespace

void DescrambleLegacyPiece(uint8_t* piece, size_t length, uint64_t pos) {
    for (size_t i = 10 - static_cast<size_t>(pos % 10); i < length; i += 10)
        piece[i] = static_cast<uint8_t>(~piece[i]);
}

uint32_t DecompressLegacyStream(const LegacyStream& stream, LegacyFile* output,
                                const std::string& outputName) {
    if (stream.compressedSize == 0) {
        if (stream.size == 0)
            return 0;
        ThrowCantDecompress(stream);
    }

    LegacyFile archive;
    uint64_t fileSize = 0;
    if (!archive.OpenRead(stream.archive) || !archive.Size(fileSize))
        ThrowLegacySystemError(LEGACY_E_IO, "can't open for reading:", stream.archive);
    if (fileSize >= kLargestArchive)
        throw LegacyError(LEGACY_E_TOO_LARGE, "file is larger than 2 GB", stream.archive);
    CheckRemaining(stream, fileSize, 0);
    if (stream.compressedSize < CS_HEADER_SIZE)
        ThrowCantDecompress(stream);

    uint8_t header[CS_HEADER_SIZE];
    uint32_t got = 0;
    if (!archive.Seek(stream.offset) || !archive.Read(header, CS_HEADER_SIZE, got))
        ThrowLegacySystemError(LEGACY_E_IO, "can't read from", stream.archive);
    if (got != CS_HEADER_SIZE)
        ThrowCorrupt(stream); // the archive shrank meanwhile
    if (CsInitDecompr(header, __FILE__, __LINE__) < 0)
        ThrowCantDecompress(stream);

    // Input: what the decoder left unread, then the next piece. Output: one piece at a time.
    std::vector<uint8_t> in(2 * kLegacyPieceSize);
    std::vector<uint8_t> out(kLegacyPieceSize);
    size_t carry = 0;
    uint64_t consumed = CS_HEADER_SIZE;
    uint64_t produced = 0;
    uint32_t checksum = 0;
    for (;;) {
        const uint32_t piece = static_cast<uint32_t>(
            std::min<uint64_t>(kLegacyPieceSize, stream.compressedSize - consumed));
        if (piece > 0) {
            CheckRemaining(stream, fileSize, consumed);
            if (!archive.Read(in.data() + carry, piece, got))
                ThrowLegacySystemError(LEGACY_E_IO, "can't read from", stream.archive);
            if (got != piece)
                ThrowCorrupt(stream);
            if (stream.scrambled)
                DescrambleLegacyPiece(in.data() + carry, piece, consumed);
            consumed += piece;
        }

        const uint8_t* next = in.data();
        size_t available = carry + piece;
        int rc;
        do {
            uint32_t read = 0;
            uint32_t written = 0;
            rc =
                CsDecompr(next, static_cast<int32_t>(available), out.data(),
                          static_cast<int32_t>(out.size()), 0, &read, &written, __FILE__, __LINE__);
            if (rc < 0 || read > available || written > out.size())
                ThrowCantDecompress(stream);
            if (written > 0) {
                if (produced + written > stream.size)
                    ThrowCantDecompress(stream); // more data than the header announced
                if (output != nullptr && !output->Write(out.data(), written))
                    ThrowLegacySystemError(LEGACY_E_IO, "can't write to", outputName);
                checksum = UpdateArchiveChecksum(checksum, out.data(), written);
                produced += written;
            }
            next += read;
            available -= read;
            if (rc != CS_END && rc != CS_NEED_INPUT && read == 0 && written == 0)
                ThrowCantDecompress(stream); // no progress
        } while (rc == CS_OUTPUT_FULL || rc == CS_STOPPED_IN_INPUT);
        if (rc == CS_END)
            break;
        // The decoder wants more input: there must be some, and what it left unread is
        // offered again in front of it.
        if (piece == 0 || available > kLegacyPieceSize)
            ThrowCantDecompress(stream);
        std::memmove(in.data(), next, available);
        carry = available;
    }
    if (produced != stream.size)
        ThrowCantDecompress(stream);
    return checksum;
}

bool LegacyTextModeChecksum(const std::string& path, uint32_t& checksum) {
    LegacyFile file;
    if (!file.OpenRead(path))
        return false;
    std::vector<uint8_t> in(kLegacyPieceSize);
    std::vector<uint8_t> text;
    text.reserve(kLegacyPieceSize + 1);
    bool pendingReturn = false;
    checksum = 0;
    for (;;) {
        uint32_t got = 0;
        if (!file.Read(in.data(), kLegacyPieceSize, got))
            return false;
        if (got == 0)
            break;
        text.clear();
        for (uint32_t i = 0; i < got; ++i) {
            const uint8_t byte = in[i];
            if (pendingReturn) {
                pendingReturn = false;
                if (byte != '\n')
                    text.push_back('\r');
            }
            if (byte == '\r')
                pendingReturn = true;
            else
                text.push_back(byte);
        }
        checksum = UpdateArchiveChecksum(checksum, text.data(), text.size());
    }
    if (pendingReturn) {
        const uint8_t lastReturn = '\r';
        checksum = UpdateArchiveChecksum(checksum, &lastReturn, 1);
    }
    return true;
}

LegacyExtractCounts ExtractLegacyEntries(const LegacyOptions& options, const LegacyHeader& header,
                                         LegacyOutput& out) {
    const bool extract = options.command == 'x';
    const std::string base = NormalizeLegacyName(LegacyBaseDirectory(options));
    LegacyExtractCounts counts;
    std::vector<const LegacyEntry*> directories;

    for (const LegacyEntry& entry : header.entries) {
        if (!LegacyPathSelected(options.names, entry.target))
            continue;
        if (options.verbose)
            out.Write(std::string(1, options.command) + " " + PrintableName(entry.name) + "\n");

        // A name with nothing left after validation ("." or "a/..") stands for the base
        // itself: such an entry has no place of its own and is not written. Extraction says
        // so and the run ends as one that could not extract every file.
        const std::string relative = LegacyRelativeName(entry.name);
        if (extract && relative.empty()) {
            out.Write("TORVAK: " + PrintableName(entry.name) +
                      " not extracted: no path is left after path validation\n");
            ++counts.unplaced;
            continue;
        }
        if (extract) {
            EnsureBase(base);
            EnsureParentsBelow(base, relative);
        }
        if (entry.IsDirectory()) {
            if (extract) {
                PrepareDirectory(entry.target);
                directories.push_back(&entry);
            }
            continue;
        }

        LegacyStream stream;
        stream.archive = options.archiveName;
        stream.scrambled = options.key.has_value();
        stream.offset = header.dataStart + entry.dataOffset;
        stream.size = entry.size;
        stream.compressedSize = entry.compressedSize;
        stream.entryName = entry.name;
        if (extract) {
            ExtractFile(entry, stream, options.verify);
            ++counts.processed;
        } else {
            TestFile(entry, stream, options.verify);
            ++counts.processed;
        }
    }

    for (const LegacyEntry* directory : directories) {
        platform::FileStatus status;
        if (platform::GetLinkStatus(directory->target, status) && status.IsSymbolicLink())
            throw LegacyError(LEGACY_E_DIR_MODE, "can't change permission of directory",
                              directory->target, kLinkInTheWay);
        if (!platform::ChangeMode(directory->target, directory->mode & kPermissionBits))
            ThrowLegacySystemError(LEGACY_E_DIR_MODE, "can't change permission of directory",
                                   directory->target);
    }
    return counts;
}

} // namespace torvak
