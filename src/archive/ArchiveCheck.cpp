#include "archive/ArchiveCheck.h"

#include "archive/ArchiveFile.h"
#include "archive/EntryDataReader.h"
#include "base/CExcept.h"
#include "base/ExitCodes.h"
#include "format/ArchiveFormat.h"
#include "io/CFileStream.h"

#include <cstdint>

namespace torvak {

namespace {

// Another format, or bytes no entry explains.
constexpr int kNotThisFormat = kExitInternal;

// The reason part of an error text: without the "TORVAK: " in front and the " (error N). ..."
// behind, so that it reads as part of the refusal.
std::string Reason(const std::string& text) {
    std::string reason = text;
    const std::string prefix = "TORVAK: ";
    if (reason.starts_with(prefix))
        reason.erase(0, prefix.size());
    const size_t suffix = reason.find(" (error ");
    if (suffix != std::string::npos)
        reason.erase(suffix);
    return reason;
}

// What the walk found wrong, raised inside the walk and turned into the refusal outside it.
struct Defect {
    std::string reason;
    int number;
};

[[noreturn]] void Refuse(const ArchiveFile& archive, const std::string& action,
                         const std::string& reason, int number) {
    throw CExcept("TORVAK: " + action + ": " + archive.Name() +
                      " is not a complete archive of this format (" + reason +
                      "); nothing was written",
                  number, false);
}

// After an entry's data were read: the next bytes must begin another entry, or be the end.
// A block tag there is a block no entry owns.
bool BlockFollows(ArchiveFile& archive) {
    const uint64_t position = archive.Position();
    uint8_t tag[2] = {};
    uint32_t done = 0;
    const bool read = archive.Stream().Read(tag, sizeof tag, &done);
    archive.SeekTo(position);
    return read && done == sizeof tag && ParseBlockTag(tag).has_value();
}

void Walk(ArchiveFile& archive, ArchiveCheckDepth depth) {
    if (!archive.CheckHeader())
        throw Defect{"no archive header of this format", kNotThisFormat};
    const ArchiveEntry* entry = archive.FirstEntry();
    if (entry == nullptr) {
        // Either the header alone (an empty archive), or a first entry of no known type.
        uint8_t next = 0;
        uint32_t done = 0;
        archive.SeekTo(kArchiveHeaderSize);
        if (archive.Stream().Read(&next, 1, &done) && done != 0)
            throw Defect{"unknown entry type after the archive header", kNotThisFormat};
        return;
    }
    // NextEntry returns null only at the end of the file, at an entry boundary.
    for (; entry != nullptr; entry = archive.NextEntry()) {
        if (depth != ArchiveCheckDepth::Data)
            continue;
        const EntryHeader& header = entry->header;
        if (header.type != kTypeDirectory && header.Size() != 0)
            ReadEntryData(archive, header, entry->name, [](const uint8_t*, uint32_t) {});
        if (BlockFollows(archive))
            throw Defect{"data blocks after the end of " + entry->name, kNotThisFormat};
    }
}

} // namespace

void RequireCompleteArchive(ArchiveFile& archive, ArchiveCheckDepth depth,
                            const std::string& action) {
    try {
        Walk(archive, depth);
    } catch (const Defect& defect) {
        Refuse(archive, action, defect.reason, defect.number);
    } catch (const CInvalExcept& error) {
        Refuse(archive, action, Reason(error.GetText()), kNotThisFormat);
    } catch (const CExcept& error) {
        Refuse(archive, action, Reason(error.GetText()), error.Number());
    }
}

} // namespace torvak
