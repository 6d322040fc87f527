// Fuzzes the archive reader with arbitrary archive files: walks every entry, verifies its data
// through the entry's own data pass (decompression, size and checksum checks, no output), prints
// its listing line into nowhere, and walks the archive a second time without reading any data
// (the listing path, which skips blocks). Every defect must end as an error object of the
// program; any other exception, a crash, a hang or unbounded memory is a finding. After a data
// pass that succeeded, exactly the entry's size must have been read.
//
// Input: one byte of options (0x40 -lower, 0x80 -flat), then the bytes of the archive file
// (written to a temporary file, since archives are read from files).

#include "archive/ArchiveFile.h"
#include "archive/EntryDataReader.h"
#include "base/CExcept.h"
#include "base/CLogMan.h"
#include "base/CUserInfo.h"
#include "base/RunContext.h"
#include "entries/CDirEntry.h"
#include "entries/EntryWalk.h"
#include "io/CFileStream.h"
#include "platform/UniqueFile.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace torvak;

// Formats every line (so that listing code runs) and prints nothing.
class NullLogMan : public CLogMan {
public:
    void Print(const std::string& text) override { m_chars += text.size(); }
    void PrintInfo(const CUserInfo& info) override { Print(info.GetText()); }

private:
    size_t m_chars = 0;
};

const std::string& ArchivePath() {
    static const std::string path = [] {
        std::string name = "/tmp/torvak-fuzz-walk-XXXXXX";
        const int descriptor = platform::CreateUniqueFile(name);
        if (descriptor < 0)
            std::abort();
        platform::CloseDescriptor(descriptor);
        return name;
    }();
    return path;
}

void RemoveArchive() {
    std::remove(ArchivePath().c_str());
}

RunContext& Context() {
    static RunContext* context = nullptr;
    if (context == nullptr) {
        context = new RunContext(); // lives as long as the process
        context->SetLogMan(std::make_unique<NullLogMan>());
        context->SetCommand(2); // verify: data passes read and check, never write
        std::atexit(RemoveArchive);
    }
    return *context;
}

// How this input asks the reader to present names (-lower, -flat).
NamePresentation g_presentation;

// Opens the archive the current input was written to, as a reading command does.
void Prepare(ArchiveFile& archive) {
    archive.SetNamePresentation(g_presentation);
    if (archive.CheckHeader())
        Context().SetBackupArchive(archive.BackupVariant());
}

void VerifyAndList(ArchiveFile& archive) {
    EntryWalk walk(archive, Context());
    for (CDirEntry* entry = walk.FirstEntry(); entry != nullptr; entry = walk.NextEntry()) {
        entry->PrintListing();
        entry->Process(archive);
    }
}

void CountData(ArchiveFile& archive) {
    archive.Rewind();
    EntryWalk walk(archive, Context());
    for (CDirEntry* entry = walk.FirstEntry(); entry != nullptr; entry = walk.NextEntry()) {
        if (!HasDataBlocks(entry->Header()) || entry->IsDirectory())
            continue;
        uint64_t total = 0;
        ReadEntryData(archive, entry->Header(), entry->GetName(),
                      [&](const uint8_t*, uint32_t length) {
                          if (length == 0 || length > kChunkSize)
                              std::abort();
                          total += length;
                      });
        if (total != entry->Header().Size())
            std::abort();
    }
}

// What a data walk saw: per entry the name, the byte count and a checksum of the bytes, then
// the text of the error that ended it (if any).
struct Seen {
    std::vector<std::string> names;
    std::vector<uint64_t> totals;
    std::vector<uint64_t> hashes;
    std::string error;
    bool operator==(const Seen&) const = default;
};

// selective: the data of only some entries are read (those whose name's length is not a
// multiple of 3), and a read-ahead is told to read ahead those whose name's length is even,
// so that it reads ahead entries the reader passes over and misses entries the reader reads.
Seen ReadAllData(bool prefetch, bool selective) {
    Seen seen;
    try {
        ArchiveFile archive(ArchivePath(), OPEN_READ);
        Prepare(archive);
        if (!archive.CheckHeader())
            return seen;
        // Several workers: order and errors must not change.
        if (prefetch && selective)
            archive.EnablePrefetch(
                3, [](const std::string& name, bool) { return name.size() % 2 == 0; });
        else if (prefetch)
            archive.EnablePrefetch(3);
        EntryWalk walk(archive, Context());
        for (CDirEntry* entry = walk.FirstEntry(); entry != nullptr; entry = walk.NextEntry()) {
            seen.names.push_back(entry->GetName());
            uint64_t total = 0;
            uint64_t hash = 0;
            const bool wanted = !selective || entry->GetName().size() % 3 != 0;
            if (wanted && HasDataBlocks(entry->Header()) && !entry->IsDirectory())
                ReadEntryData(archive, entry->Header(), entry->GetName(),
                              [&](const uint8_t* data, uint32_t length) {
                                  for (uint32_t i = 0; i < length; ++i)
                                      hash = hash * 1000003 + data[i];
                                  total += length;
                              });
            seen.totals.push_back(total);
            seen.hashes.push_back(hash);
        }
    } catch (const CExcept& error) {
        seen.error = error.GetText();
    }
    return seen;
}

void WalkOnly(ArchiveFile& archive) {
    archive.Rewind();
    EntryWalk walk(archive, Context());
    for (CDirEntry* entry = walk.FirstEntry(); entry != nullptr; entry = walk.NextEntry()) {
        (void)entry->GetName();
    }
}

template <typename Step> void Run(Step step) {
    try {
        ArchiveFile archive(ArchivePath(), OPEN_READ);
        Prepare(archive);
        step(archive);
    } catch (const CExcept&) {
        // A defect of the archive, reported the program's way.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Context();
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    {
        std::ofstream out(ArchivePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    g_presentation.lowerCase = (flags & 0x40) != 0;
    g_presentation.flat = (flags & 0x80) != 0;
    Run(VerifyAndList);
    Run(CountData);
    Run(WalkOnly);
    // Reading ahead on other threads changes nothing that can be seen, whatever it is told
    // to read ahead.
    if (!(ReadAllData(false, false) == ReadAllData(true, false)))
        std::abort();
    if (!(ReadAllData(false, true) == ReadAllData(true, true)))
        std::abort();
    return 0;
}
