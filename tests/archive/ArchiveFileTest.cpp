// Property: ArchiveFile walks any archive entry by entry, EntryWalk builds the right entry object
// for each type, presents names as the options ask, hands out blocks and checksums, skips unread
// data, and turns every malformed length into an error instead of reading or allocating
// beyond it.
#include "archive/ArchiveFile.h"

#include "archive/EntryDataReader.h"
#include "archive/ReadProgress.h"
#include "base/CExcept.h"
#include "base/CLogMan.h"
#include "base/COptions.h"
#include "base/RunContext.h"
#include "compress/ArchiveChecksum.h"
#include "entries/CDirEntry.h"
#include "entries/CLink.h"
#include "entries/EntryWalk.h"
#include "format/ArchiveFormat.h"
#include "io/CFileStream.h"
#include "support/SilentLogMan.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace torvak {
namespace {

using test::SilentLogMan;

// Builds archive bytes with the format's own encoders.
class Bytes {
public:
    // Every archive starts with the magic and version text as given. The defaults make a standard
    // 2.01 archive, while ("MU", "") gives a header too short to read.
    explicit Bytes(std::string_view magic = "MUB ", std::string_view version = "2.01") {
        m_data.insert(m_data.end(), magic.begin(), magic.end());
        m_data.insert(m_data.end(), version.begin(), version.end());
    }
    // Appends one entry encoded by EncodeEntry, with the name and extra bytes; backup is passed
    // through unchanged. The date is fixed so that every run writes the same bytes.
    Bytes& Entry(EntryType type, const std::string& name, uint32_t mode, uint64_t size,
                 std::vector<uint8_t> extra = {}, bool backup = false) {
        EntryHeader header;
        header.type = type;
        header.mode = mode;
        header.SetSize(size);
        header.date = 1700000000;
        const std::vector<uint8_t> encoded =
            EncodeEntry(header, backup, name, extra.data(), extra.size());
        // An empty encoding means the encoder refused the entry. The test is marked failed but
        // nothing is appended, so the archive simply lacks that entry.
        EXPECT_FALSE(encoded.empty()) << name;
        m_data.insert(m_data.end(), encoded.begin(), encoded.end());
        return *this;
    }
    // A block is a header of kBlockHeaderSize bytes carrying the tag and payload length, followed
    // by the payload. The length is narrowed to 32 bits, which these payloads never exceed.
    Bytes& Block(BlockTag tag, const std::string& payload) {
        uint8_t head[kBlockHeaderSize];
        EncodeBlockHeader(head, tag, static_cast<uint32_t>(payload.size()));
        m_data.insert(m_data.end(), head, head + kBlockHeaderSize);
        m_data.insert(m_data.end(), payload.begin(), payload.end());
        return *this;
    }
    // Little-endian 32-bit value, used here for the checksum that follows an entry's final
    // StoredEnd or End block.
    Bytes& U32(uint32_t value) {
        uint8_t b[4];
        StoreLE32(b, value);
        m_data.insert(m_data.end(), b, b + 4);
        return *this;
    }
    // Appends bytes as given, for headers and blocks the encoders would not produce.
    Bytes& Raw(const std::vector<uint8_t>& raw) {
        m_data.insert(m_data.end(), raw.begin(), raw.end());
        return *this;
    }
    const std::vector<uint8_t>& Data() const { return m_data; }

private:
    std::vector<uint8_t> m_data;
};

class ArchiveFileTest : public ::testing::Test {
protected:
    // The silent log manager keeps the errors these tests provoke out of the test output.
    ArchiveFileTest() { context.SetLogMan(std::make_unique<SilentLogMan>()); }

    // Writes the bytes to name inside the temporary directory and returns the path. Tests that
    // keep several archives open pass distinct names, and a later Save under the same name
    // replaces the file.
    std::string Save(const Bytes& bytes, const std::string& name = "a.ORX") {
        const std::string path = dir / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.Data().data()),
                  static_cast<std::streamsize>(bytes.Data().size()));
        return path;
    }

    // The names of all entries, walking with FirstEntry and NextEntry.
    std::vector<std::string> Walk(ArchiveFile& archive) {
        // The presentation is set before the walk builds any entry, since it decides the names
        // GetName returns.
        archive.SetNamePresentation(presentation);
        EntryWalk walk(archive, context);
        std::vector<std::string> names;
        for (CDirEntry* e = walk.FirstEntry(); e != nullptr; e = walk.NextEntry())
            names.push_back(e->GetName());
        return names;
    }

    RunContext context;
    NamePresentation presentation; // how Walk presents names
    test::TempDir dir;
};

TEST_F(ArchiveFileTest, OpenFailureRaisesTheOpenError) {
    try {
        ArchiveFile archive(dir / "missing.ORX", OPEN_READ);
        // Reached only if the constructor returns; a missing file must make the constructor itself
        // throw COpenExcept.
        FAIL() << "opened a missing file";
    } catch (const COpenExcept& e) {
        EXPECT_EQ(e.Number(), 6);
        // rfind from position 0 matches only at the start, so this checks that the text begins
        // with the message and path, whatever system text follows.
        EXPECT_EQ(e.GetText().rfind("TORVAK: error opening " + (dir / "missing.ORX") +
                                        " (error 6). No such file",
                                    0),
                  0u)
            << e.GetText();
    }
}

TEST_F(ArchiveFileTest, HeaderIsCheckedOnceUntilRewind) {
    const std::string path = Save(Bytes());
    ArchiveFile archive(path, OPEN_READ);
    EntryWalk walk(archive, context);
    // The first CheckHeader reads the header and caches the result; Version and ChunkLength are
    // checked after it succeeded.
    EXPECT_TRUE(archive.CheckHeader());
    EXPECT_EQ(archive.Version(), "2.01");
    EXPECT_EQ(archive.ChunkLength(), 65536u);
    // The cached result stands even when the file changes underneath.
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites the magic in place; the already open archive keeps its cached result.
        f.write("JUNK", 4);
    }
    EXPECT_TRUE(archive.CheckHeader());
    archive.Rewind();
    // Rewind drops the cached result, so the header is read again with the junk magic, and the
    // walk then finds no entry.
    EXPECT_FALSE(archive.CheckHeader());
    EXPECT_EQ(walk.FirstEntry(), nullptr);
}

TEST_F(ArchiveFileTest, HeaderVariantsAndVersions) {
    {
        ArchiveFile archive(Save(Bytes("MUB ", "2.00"), "v200.ORX"), OPEN_READ);
        EXPECT_TRUE(archive.CheckHeader());
        // Version 2.00 of the standard archive uses chunks of 1 << 30 bytes, where 2.01 uses
        // 65536.
        EXPECT_EQ(archive.ChunkLength(), 1u << 30);
        EXPECT_FALSE(archive.BackupVariant());
    }
    {
        ArchiveFile archive(Save(Bytes(std::string_view("MUB\0", 4), "2.00"), "b.ORX"), OPEN_READ);
        EXPECT_TRUE(archive.CheckHeader());
        // A NUL instead of the trailing space marks the backup variant, which uses 65536-byte
        // chunks even at version 2.00.
        EXPECT_TRUE(archive.BackupVariant());
        EXPECT_EQ(archive.ChunkLength(), 65536u);
    }
    {
        // A standard archive read after a backup-variant one is read as standard.
        ArchiveFile archive(Save(Bytes(), "s.ORX"), OPEN_READ);
        // A fresh ArchiveFile carries nothing over from the backup-variant archive read before it.
        EXPECT_TRUE(archive.CheckHeader());
        EXPECT_FALSE(archive.BackupVariant());
    }
    {
        // Version 3.00 must be refused with CUnsupportedArchiveException rather than read.
        ArchiveFile archive(Save(Bytes("MUB ", "3.00"), "v3.ORX"), OPEN_READ);
        try {
            archive.CheckHeader();
            FAIL() << "version 3.00 accepted";
        } catch (const CUnsupportedArchiveException& e) {
            EXPECT_EQ(e.GetText(), "TORVAK: unsupported archive: archive version 3.00 is not "
                                   "supported by this release; to extract this archive you "
                                   "need to use a newer TORVAK release\n");
            EXPECT_EQ(e.Number(), 1);
        }
    }
    {
        // Only the two bytes "MU" are saved, so reading the header runs out of data.
        ArchiveFile archive(Save(Bytes("MU", ""), "short.ORX"), OPEN_READ);
        EXPECT_THROW(archive.CheckHeader(), CReadExcept);
        // The header counts as unchecked again: the next call reads (and fails) again.
        EXPECT_THROW(archive.CheckHeader(), CReadExcept);
    }
}

TEST_F(ArchiveFileTest, BuildsTheEntryObjectOfEachType) {
    Bytes bytes;
    // The chain holds a directory whose size 99 is kept as given, a regular file with three extra
    // bytes, and a link whose name holds its target after "|". It then holds a shortcut, an "SM"
    // signature entry, and a sized kSignatureMode entry followed by its block "abc" and checksum
    // 0. It ends with the same name and mode at size 0.
    bytes.Entry(kTypeDirectory, "dir", 0x41ED, 99)
        .Entry(kTypeRegular, "dir/f", 0x81A4, 0, {1, 2, 3})
        .Entry(kTypeLink, "x|C:/y", 0xA1FF, 0)
        .Entry(kTypeShortcut, "s.lnk", 0x11A4, 0)
        .Entry(kTypeSignature, "whatever", 0x81A4, 0)
        .Entry(kTypeRegular, "SIGNATURE.SMF", kSignatureMode, 3)
        .Block(BlockTag::StoredEnd, "abc")
        .U32(0)
        .Entry(kTypeRegular, "SIGNATURE.SMF", kSignatureMode, 0);
    ArchiveFile archive(Save(bytes), OPEN_READ);
    EntryWalk walk(archive, context);

    CDirEntry* e = walk.FirstEntry();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->IsDirectory());
    EXPECT_EQ(e->GetName(), "dir");
    EXPECT_EQ(e->Header().Size(), 99u);

    e = walk.NextEntry();
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->IsDirectory());
    EXPECT_EQ(e->GetName(), "dir/f");
    EXPECT_EQ(e->GetOutputName(), "dir/f");
    EXPECT_EQ(e->ExtraData(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(e->Header().extraLength, 3);
    EXPECT_EQ(e->Header().mode, 0x81A4u);

    e = walk.NextEntry();
    ASSERT_NE(e, nullptr);
    auto* link = dynamic_cast<CLink*>(e);
    ASSERT_NE(link, nullptr);
    // The stored name "x|C:/y" is split at "|" into the link's name and its target.
    EXPECT_EQ(link->GetName(), "x");
    EXPECT_EQ(link->Target(), "C:/y");

    e = walk.NextEntry();
    // A shortcut entry is built as a CLink as well.
    ASSERT_NE(dynamic_cast<CLink*>(e), nullptr);
    EXPECT_EQ(e->GetName(), "s.lnk");
    EXPECT_FALSE(archive.CurrentIsSignature());

    e = walk.NextEntry();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(archive.CurrentIsSignature()); // "SM", whatever its name or size
    // An "SM" entry is the current signature but leaves SignatureSeen unset; the sized signature
    // entry after it sets it.
    EXPECT_FALSE(archive.SignatureSeen());

    e = walk.NextEntry();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(archive.CurrentIsSignature());
    EXPECT_TRUE(archive.SignatureSeen());

    // Without a size the "RG" entry is an ordinary file of that name.
    e = walk.NextEntry();
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(archive.CurrentIsSignature());
    EXPECT_EQ(walk.NextEntry(), nullptr);
}

TEST_F(ArchiveFileTest, SignatureEntryTakesTheManifestName) {
    presentation.manifestName = "my.manifest";
    Bytes bytes;
    // The signature entry is presented under presentation.manifestName instead of its stored name,
    // while the following entry keeps its own.
    bytes.Entry(kTypeRegular, "SIGNATURE.SMF", kSignatureMode, 1)
        .Block(BlockTag::StoredEnd, "m")
        .U32(0)
        .Entry(kTypeRegular, "other", 0x81A4, 0);
    ArchiveFile archive(Save(bytes), OPEN_READ);
    EXPECT_EQ(Walk(archive), (std::vector<std::string>{"my.manifest", "other"}));
}

TEST_F(ArchiveFileTest, FirstEntryOfUnknownTypeEndsTheWalkLaterOnesFail) {
    {
        Bytes bytes;
        // An unknown type as the very first entry ends the walk instead of raising an error.
        bytes.Entry({'Z', 'Z'}, "z", 0, 0);
        ArchiveFile archive(Save(bytes, "first.ORX"), OPEN_READ);
        EntryWalk walk(archive, context);
        EXPECT_EQ(walk.FirstEntry(), nullptr);
    }
    // After a valid entry, an unknown type and kTypeReserved both raise the same error text.
    for (const EntryType& type : {EntryType{'Z', 'Z'}, kTypeReserved}) {
        Bytes bytes;
        bytes.Entry(kTypeRegular, "a", 0x81A4, 0).Entry(type, "z", 0, 0);
        ArchiveFile archive(Save(bytes, "later.ORX"), OPEN_READ);
        EntryWalk walk(archive, context);
        ASSERT_NE(walk.FirstEntry(), nullptr);
        try {
            walk.NextEntry();
            FAIL() << "unknown type accepted";
        } catch (const CExcept& e) {
            EXPECT_EQ(e.GetText(), "TORVAK: unknown entry type encountered (error 100). ");
        }
    }
    {
        Bytes bytes;
        // kTypeReserved raises an error even as the first entry, unlike an unknown type.
        bytes.Entry(kTypeReserved, "sv", 0, 0);
        ArchiveFile archive(Save(bytes, "sv.ORX"), OPEN_READ);
        EntryWalk walk(archive, context);
        EXPECT_THROW(walk.FirstEntry(), CExcept);
    }
}

TEST_F(ArchiveFileTest, NameLengthLimit) {
    // 261 bytes with the NUL are read; 262 are refused before anything is read.
    const std::string longest(260, 'n');
    Bytes ok;
    ok.Entry(kTypeRegular, longest, 0x81A4, 0);
    ArchiveFile good(Save(ok, "ok.ORX"), OPEN_READ);
    EntryWalk goodWalk(good, context);
    ASSERT_NE(goodWalk.FirstEntry(), nullptr);
    EXPECT_EQ(goodWalk.FirstEntry()->GetName(), longest);

    // The header is built by hand, zero except the type "RG" and a name length of 262, because
    // Entry goes through the encoder. The 262 name bytes follow, so the refusal comes from the
    // length check and not from reaching the end of the file.
    std::vector<uint8_t> header(kEntryHeaderSize, 0);
    header[0] = 'R';
    header[1] = 'G';
    StoreLE16(header.data() + kEntryNameLengthOffset, 262);
    Bytes bad;
    bad.Raw(header).Raw(std::vector<uint8_t>(262, 'n'));
    ArchiveFile archive(Save(bad, "bad.ORX"), OPEN_READ);
    EntryWalk walk(archive, context);
    try {
        walk.FirstEntry();
        FAIL() << "name length 262 accepted";
    } catch (const CExcept& e) {
        EXPECT_EQ(e.GetText(), "TORVAK: violation of data integrity - value of "
                               "entry-name-length exceeds allocated buffer size! (error 100). ");
    }
}

TEST_F(ArchiveFileTest, LowerAndFlatChangeThePresentedNames) {
    Bytes bytes;
    bytes.Entry(kTypeRegular, "DIR/A.TXT", 0x81A4, 0)
        .Entry(kTypeRegular, "dir/sub/file.txt", 0x81A4, 0)
        .Entry(kTypeDirectory, "top/", 0x41ED, 0)
        .Entry(kTypeRegular, "plain", 0x81A4, 0);
    const std::string path = Save(bytes);
    // lowerCase lowers the whole path, directory parts included, and keeps a trailing slash.
    presentation.lowerCase = true;
    {
        ArchiveFile archive(path, OPEN_READ);
        EXPECT_EQ(Walk(archive),
                  (std::vector<std::string>{"dir/a.txt", "dir/sub/file.txt", "top/", "plain"}));
    }
    presentation.lowerCase = false;
    // flat keeps only the last path component and drops a trailing slash, so "top/" becomes "top".
    presentation.flat = true;
    {
        ArchiveFile archive(path, OPEN_READ);
        EXPECT_EQ(Walk(archive), (std::vector<std::string>{"A.TXT", "file.txt", "top", "plain"}));
    }
}

TEST_F(ArchiveFileTest, BlocksChecksumsAndSkipping) {
    Bytes bytes;
    // Entry "f" spans three blocks: stored "01234", Data-tagged "zz" and the final stored "56789",
    // followed by its checksum. "g" has one End block with checksum 7, and "h" has no data.
    bytes.Entry(kTypeRegular, "f", 0x81A4, 10)
        .Block(BlockTag::StoredData, "01234")
        .Block(BlockTag::Data, "zz")
        .Block(BlockTag::StoredEnd, "56789")
        .U32(0xDEADBEEF)
        .Entry(kTypeRegular, "g", 0x81A4, 3)
        .Block(BlockTag::End, "abc")
        .U32(7)
        .Entry(kTypeRegular, "h", 0x81A4, 0);
    ArchiveFile archive(Save(bytes), OPEN_READ);
    EntryWalk walk(archive, context);
    ASSERT_NE(walk.FirstEntry(), nullptr);
    uint8_t* block = archive.Buffers().Block();
    uint32_t length = 0;
    uint32_t checksum = 0;
    bool compressed = true;
    // GetEntryData returns true while more blocks of the entry follow, and sets compressed from
    // the tag: StoredData and StoredEnd are uncompressed, Data is compressed.
    EXPECT_TRUE(archive.GetEntryData(block, length, checksum, compressed));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), length), "01234");
    EXPECT_FALSE(compressed);
    EXPECT_TRUE(archive.GetEntryData(block, length, checksum, compressed));
    EXPECT_TRUE(compressed);
    EXPECT_EQ(length, 2u);
    // The final block returns false and also delivers the checksum stored after it.
    EXPECT_FALSE(archive.GetEntryData(block, length, checksum, compressed));
    EXPECT_EQ(checksum, 0xDEADBEEFu);
    EXPECT_FALSE(compressed);

    // "g" is never read: NextEntry skips its block and checksum.
    CDirEntry* e = walk.NextEntry();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetName(), "g");
    e = walk.NextEntry();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetName(), "h");
    EXPECT_EQ(walk.NextEntry(), nullptr);

    // Partly read: the rest of "f" is skipped too.
    archive.Rewind();
    ASSERT_NE(walk.FirstEntry(), nullptr);
    // Only the first of f's three blocks is read before NextEntry moves on.
    EXPECT_TRUE(archive.GetEntryData(block, length, checksum, compressed));
    e = walk.NextEntry();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetName(), "g");
}

TEST_F(ArchiveFileTest, MalformedBlocks) {
    // Each case pairs an archive with the expected CExcept text; an empty text marks a case that
    // must end in a CReadExcept.
    struct Case {
        const char* label;
        Bytes bytes;
        std::string message;
    };
    std::vector<Case> cases;
    {
        Bytes b;
        b.Entry(kTypeRegular, "f", 0x81A4, 5).Block(BlockTag::End, "x");
        // A block whose tag is none of the known ones, followed by a small payload.
        std::vector<uint8_t> tag = {'Q', 'Q', 1, 0, 0, 0, 'x'};
        Bytes c;
        c.Entry(kTypeRegular, "f", 0x81A4, 5).Raw(tag);
        cases.push_back({"unknown tag", c,
                         "TORVAK: error in GetEntryData(); unknown block type (error 100). "});
        Bytes d;
        // A block header whose length is larger than the block buffer. No payload follows, so only
        // a length check made before reading gives this message rather than a read error.
        std::vector<uint8_t> huge = {'E', 'D', 0x01, 0x00, 0x02, 0x00};
        d.Entry(kTypeRegular, "f", 0x81A4, 5).Raw(huge);
        cases.push_back({"over the buffer", d,
                         "TORVAK: violation of data integrity - value of block length exceeds "
                         "allocated buffer size! (error 100). "});
        // b ends with an End block "x" and no checksum after it, so reading the checksum runs out
        // of data.
        cases.push_back({"missing checksum", b, ""});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        ArchiveFile archive(Save(c.bytes), OPEN_READ);
        EntryWalk walk(archive, context);
        ASSERT_NE(walk.FirstEntry(), nullptr);
        uint32_t length = 0;
        uint32_t checksum = 0;
        bool compressed = false;
        try {
            archive.GetEntryData(archive.Buffers().Block(), length, checksum, compressed);
            FAIL() << "accepted";
        } catch (const CReadExcept& e) {
            // CReadExcept is caught before the general CExcept so a read error is told apart; it
            // passes only for the case whose expected text is empty.
            EXPECT_EQ(c.message, "") << e.GetText();
        } catch (const CExcept& e) {
            EXPECT_EQ(e.GetText(), c.message);
        }
    }
}

TEST_F(ArchiveFileTest, SkipsThatWouldPassTheEndAreReadErrors) {
    Bytes bytes;
    // The entry declares 100 bytes, but its only block is a 50-byte Data block with no checksum
    // after it.
    bytes.Entry(kTypeRegular, "f", 0x81A4, 100).Block(BlockTag::Data, std::string(50, 'x'));
    std::vector<uint8_t> data = bytes.Data();
    // Removing the last 10 bytes cuts into the payload, so the skip made by NextEntry would pass
    // the end of the file.
    data.erase(data.end() - 10, data.end()); // cut inside the payload
    Bytes cut;
    // The Bytes constructor writes the header again, so the first 8 bytes, "MUB " and "2.01", are
    // dropped to avoid a second copy.
    cut.Raw(std::vector<uint8_t>(data.begin() + 8, data.end()));
    ArchiveFile archive(Save(cut), OPEN_READ);
    EntryWalk walk(archive, context);
    ASSERT_NE(walk.FirstEntry(), nullptr);
    EXPECT_THROW(walk.NextEntry(), CReadExcept);

    // A block cut exactly at its end is the end of a walk.
    Bytes exact;
    exact.Entry(kTypeRegular, "f", 0x81A4, 100).Block(BlockTag::Data, std::string(50, 'x'));
    ArchiveFile whole(Save(exact, "exact.ORX"), OPEN_READ);
    EntryWalk wholeWalk(whole, context);
    ASSERT_NE(wholeWalk.FirstEntry(), nullptr);
    // The skip ends exactly at the end of the file, which NextEntry treats as the end of the walk,
    // not as an error.
    EXPECT_EQ(wholeWalk.NextEntry(), nullptr);
}

// The progress count of an archive being read: every byte once, whether the entries' data are
// read, skipped, or decoded ahead by the read-ahead thread.
TEST_F(ArchiveFileTest, ProgressCountsEveryByteOnce) {
    // A long first entry and a short second one. The stored helper cuts each into pieces of at
    // most kChunkSize bytes.
    const std::string first(150000, 'a');
    const std::string second = "second entry";
    auto stored = [](Bytes& bytes, const std::string& data) {
        // Stored blocks of at most one chunk each, the last followed by the data's checksum.
        for (size_t at = 0; at < data.size(); at += kChunkSize) {
            // A block is the last when the next chunk would start at or past the end, so data no
            // longer than one chunk becomes a single StoredEnd block.
            const bool last = at + kChunkSize >= data.size();
            bytes.Block(last ? BlockTag::StoredEnd : BlockTag::StoredData,
                        data.substr(at, kChunkSize));
        }
        // The checksum covers the whole data, starting from 0, rather than each block.
        bytes.U32(UpdateArchiveChecksum(0, data.data(), data.size()));
    };
    Bytes bytes;
    bytes.Entry(kTypeDirectory, "d", 0x41ED, 0).Entry(kTypeRegular, "d/f", 0x81A4, first.size());
    stored(bytes, first);
    bytes.Entry(kTypeRegular, "g", 0x81A4, second.size());
    stored(bytes, second);
    const std::string path = Save(bytes);
    // The expected total is the whole file, header included.
    const uint64_t size = bytes.Data().size();

    enum class Way { Skip, Read, ReadAhead };
    for (const Way way : {Way::Skip, Way::Read, Way::ReadAhead}) {
        SCOPED_TRACE(static_cast<int>(way));
        ProgressCounter counter;
        ArchiveFile archive(path, OPEN_READ);
        // CountProgress adds this archive's size to the counter's total.
        archive.CountProgress(counter);
        archive.CountProgress(counter); // counted once however often it is asked
        EXPECT_EQ(counter.Total(), size);
        ASSERT_TRUE(archive.CheckHeader());
        if (way == Way::ReadAhead)
            archive.EnablePrefetch(3); // the walker and several workers
        std::string data;
        for (const ArchiveEntry* entry = archive.FirstEntry(); entry != nullptr;
             entry = archive.NextEntry()) {
            // Done must never pass the file size at any point of the walk, however the data are
            // handled.
            EXPECT_LE(counter.Done(), size);
            if (way != Way::Skip)
                ReadEntryData(archive, entry->header, entry->name,
                              [&](const uint8_t* d, uint32_t n) {
                                  data.append(reinterpret_cast<const char*>(d), n);
                              });
        }
        // Skipping collects no data, yet the counter still reaches the file size at the end.
        EXPECT_EQ(data, way == Way::Skip ? std::string() : first + second);
        EXPECT_EQ(counter.Done(), size);
        EXPECT_EQ(counter.Total(), size);
    }
}

TEST(ReadProgress, ThreadsReachingPositionsCountTheFurthestOnce) {
    ProgressCounter counter;
    counter.AddDone(5); // what other archives already counted
    {
        ReadProgress progress(counter);
        std::vector<std::thread> readers;
        for (uint64_t step = 1; step <= 4; ++step)
            readers.emplace_back([&progress, step] {
                for (uint64_t position = 0; position <= 100000; position += step)
                    progress.Reach(position);
                progress.Reach(7); // going back counts nothing
            });
        for (std::thread& reader : readers)
            reader.join();
    }
    // Only the furthest position, 100000, is counted, and only once, on top of the 5 added before,
    // giving 100005; repeated and backward positions add nothing.
    EXPECT_EQ(counter.Done(), 100005u);
}

} // namespace
} // namespace torvak
