// The byte streams: the memory and null streams' edge cases, the file stream's open flags on
// existing and missing files, positions, Skip, Truncate, closed-stream errors, and the
// backup-mode data path through the file stream.

#include "base/CExcept.h"
#include "io/CBufferedStream.h"
#include "io/CFileStream.h"
#include "io/CNullStream.h"
#include "platform/BackupStreamParser.h"
#include "support/ServicesFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace torvak {
namespace {

using test::ServicesTest;

// ---------------------------------------------------------------------------------------
// Memory stream.

TEST(CBufferedStream, ReadWithoutReadPositionFailsEvenWithData) {
    // A newly written CBufferedStream has no read position, so Read fails even though five bytes
    // are stored. Rewind or SetReadOffset is needed before any read.
    CBufferedStream s;
    uint32_t done = 77;
    ASSERT_TRUE(s.Write("hello", 5, &done));
    EXPECT_EQ(done, 5u);
    char buffer[8];
    done = 77;
    EXPECT_FALSE(s.Read(buffer, 8, &done));
    // A failed read still sets done to 0, overwriting the 77 placed there beforehand.
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(s.Read(buffer, 8, nullptr)); // done may be null
}

TEST(CBufferedStream, TenBytesReadInFours) {
    CBufferedStream s;
    ASSERT_TRUE(s.Write("0123456789", 10, nullptr));
    s.Rewind();
    std::string got;
    // 10 bytes in reads of 4 give 4, 4 and 2. Then two more reads each succeed with 0, so end of
    // data is not an error.
    const uint32_t expected[] = {4, 4, 2, 0, 0};
    for (uint32_t want : expected) {
        char buffer[4] = {'x', 'x', 'x', 'x'};
        uint32_t done = 99;
        EXPECT_TRUE(s.Read(buffer, 4, &done));
        EXPECT_EQ(done, want);
        // The buffer is prefilled with 'x' so that only the done bytes are appended, never stale
        // ones.
        got.append(buffer, done);
    }
    EXPECT_EQ(got, "0123456789");
}

TEST(CBufferedStream, LargeCountReturnsOnlyWhatRemains) {
    CBufferedStream s;
    ASSERT_TRUE(s.Write("abcdef", 6, nullptr));
    // Offset 2 of six bytes leaves 4, so a 1000-byte request returns just "cdef".
    s.SetReadOffset(2);
    std::vector<char> buffer(1000, 'z');
    uint32_t done = 0;
    ASSERT_TRUE(s.Read(buffer.data(), 1000, &done));
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(std::string(buffer.data(), 4), "cdef");
    EXPECT_EQ(buffer[4], 'z'); // nothing written past what was copied
    s.SetReadOffset(100);      // past the end: end of data
    ASSERT_TRUE(s.Read(buffer.data(), 10, &done));
    EXPECT_EQ(done, 0u);
}

TEST(CBufferedStream, ZeroByteWriteToEmptyStreamLeavesItEmpty) {
    CBufferedStream s;
    uint32_t done = 5;
    EXPECT_TRUE(s.Write("ignored", 0, &done));
    // A zero-byte write succeeds with done set to 0 and allocates nothing, so Data() stays null.
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(s.Size(), 0u);
    EXPECT_EQ(s.Data(), nullptr);
    s.Rewind();
    char c;
    EXPECT_TRUE(s.Read(&c, 1, &done));
    EXPECT_EQ(done, 0u);
    // A null source with a nonzero count fails and leaves done at 0.
    EXPECT_FALSE(s.Write(nullptr, 3, &done)); // no bytes to take
    EXPECT_EQ(done, 0u);
}

// Appending reallocates the buffer; a read position set before keeps its offset.
TEST(CBufferedStream, WritesAppendAndKeepTheReadPosition) {
    CBufferedStream s;
    ASSERT_TRUE(s.Write("abcd", 4, nullptr));
    s.Rewind();
    char buffer[16];
    uint32_t done = 0;
    // Reading 2 moves the read position to offset 2. The append keeps that position, so the next
    // read returns "cdefgh".
    ASSERT_TRUE(s.Read(buffer, 2, &done));
    ASSERT_TRUE(s.Write("efgh", 4, &done));
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(s.Size(), 8u);
    ASSERT_TRUE(s.Read(buffer, 16, &done));
    EXPECT_EQ(std::string(buffer, done), "cdefgh");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Data()), s.Size()), "abcdefgh");
}

TEST(CBufferedStream, TakeBufferAndClear) {
    CBufferedStream s;
    std::unique_ptr<uint8_t[]> block(new uint8_t[3]{'x', 'y', 'z'});
    // TakeBuffer adopts the block as the whole contents, without copying, and without a read
    // position, so Rewind is still needed.
    s.TakeBuffer(std::move(block), 3);
    EXPECT_FALSE(s.HasReadPosition());
    s.Rewind();
    char buffer[3];
    uint32_t done = 0;
    ASSERT_TRUE(s.Read(buffer, 3, &done));
    EXPECT_EQ(std::string(buffer, done), "xyz");
    // After Clear the size is 0 and Read fails again, as on a fresh stream.
    s.Clear();
    EXPECT_EQ(s.Size(), 0u);
    EXPECT_FALSE(s.Read(buffer, 3, &done));
}

TEST(MemoryAndNullStreams, AreAlwaysOpenAndIgnoreOpen) {
    CBufferedStream memory;
    CNullStream null;
    for (IByteStream* s : {static_cast<IByteStream*>(&memory), static_cast<IByteStream*>(&null)}) {
        EXPECT_TRUE(s->IsOpen());
        // Open with any path and flags leaves both streams open; neither reports a failure.
        s->Open("/no/such/file", OPEN_READ);
        EXPECT_TRUE(s->IsOpen());
    }
}

TEST(CNullStream, PretendsToReadAndWrite) {
    CNullStream s;
    char buffer[8] = {'u', 'n', 't', 'o', 'u', 'c', 'h', 'd'};
    uint32_t done = 0;
    // Read reports the full count as done but leaves the buffer untouched, so the original letters
    // remain.
    EXPECT_TRUE(s.Read(buffer, 8, &done));
    EXPECT_EQ(done, 8u);
    EXPECT_EQ(std::string(buffer, 8), "untouchd");
    // Since nothing is copied, a null buffer with a count of 123456 still succeeds.
    EXPECT_TRUE(s.Read(nullptr, 123456, &done)); // the buffer is never touched
    EXPECT_EQ(done, 123456u);
    EXPECT_TRUE(s.Write("data", 4, &done));
    EXPECT_EQ(done, 4u);
    EXPECT_TRUE(s.Write(nullptr, 0, nullptr));
}

// Callers see only the byte-stream interface.
TEST(ByteStreams, WorkThroughTheInterface) {
    std::unique_ptr<IByteStream> s = std::make_unique<CBufferedStream>();
    uint32_t done = 0;
    ASSERT_TRUE(s->Write("xy", 2, &done));
    // Rewind is called through the concrete type; Write and Read go through the IByteStream
    // pointer.
    static_cast<CBufferedStream&>(*s).Rewind();
    char buffer[2];
    ASSERT_TRUE(s->Read(buffer, 2, &done));
    EXPECT_EQ(std::string(buffer, 2), "xy");
    s = std::make_unique<CNullStream>();
    EXPECT_TRUE(s->Read(buffer, 2, &done));
}

// ---------------------------------------------------------------------------------------
// File stream.

class FileStreamTest : public ServicesTest {
protected:
    // GetPosition's return value is discarded here, so the result is 0 if the call leaves p
    // unchanged.
    uint64_t Position(CFileStream& s) {
        uint64_t p = 0;
        s.GetPosition(p);
        return p;
    }
};

TEST_F(FileStreamTest, OpenFlagsOnExistingAndMissingFiles) {
    struct Case {
        uint32_t flags;
        bool opensExisting;
        uint64_t positionOnExisting; // of a 100-byte file
        bool truncates;
        bool opensMissing; // and creates it
        bool writable;
    };
    const Case cases[] = {
        {OPEN_READ, true, 0, false, false, false},
        {OPEN_WRITE, true, 0, false, false, true},
        {OPEN_READ | OPEN_WRITE, true, 0, false, false, true},
        {OPEN_WRITE | OPEN_CREATE, true, 0, true, true, true},
        {OPEN_WRITE | OPEN_APPEND, true, 100, false, false, true},
        {OPEN_UPDATE, true, 0, false, false, true},
        {OPEN_READ | OPEN_WRITE | OPEN_APPEND, true, 100, false, false, true},
        {OPEN_CREATE, true, 0, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags);
        // Each case rewrites the file as 100 'e' bytes, opens it, writes one 'W', and checks the
        // open result, the position, the write and the final contents.
        dir.WriteFile("existing", std::string(100, 'e'));
        {
            CFileStream s;
            EXPECT_FALSE(s.IsOpen());
            s.Open("existing", c.flags);
            ASSERT_EQ(s.IsOpen(), c.opensExisting);
            EXPECT_EQ(Position(s), c.positionOnExisting);
            uint32_t done = 0;
            // A write counts only if it succeeds and reports one byte done.
            bool wrote = s.Write("W", 1, &done) && done == 1;
            EXPECT_EQ(wrote, c.writable);
            if (!c.writable) {
                EXPECT_EQ(s.LastError(), static_cast<uint32_t>(EBADF));
            }
        }
        std::string after = dir.ReadFile("existing");
        // Sizes: a truncating open leaves 1 byte, an appending open leaves 101 with 'W' at offset
        // 100, and any other writable open overwrites offset 0 and keeps 100. A failed write
        // leaves the file at 100.
        size_t expectedSize = c.truncates ? 1 : (c.positionOnExisting == 100 ? 101 : 100);
        if (!c.writable)
            expectedSize = 100;
        EXPECT_EQ(after.size(), expectedSize);
        if (c.writable) {
            EXPECT_EQ(after[c.truncates ? 0 : c.positionOnExisting], 'W');
        }

        CFileStream missing;
        // Only flag sets containing OPEN_CREATE open a missing file, and they create it on disk.
        // The others fail with ENOENT and leave no file behind.
        missing.Open("missing", c.flags);
        EXPECT_EQ(missing.IsOpen(), c.opensMissing);
        EXPECT_EQ(test::TempDir::Exists(dir / "missing"), c.opensMissing);
        if (!c.opensMissing) {
            EXPECT_EQ(missing.LastError(), static_cast<uint32_t>(ENOENT));
        }
        // The created file is closed and removed so the next case starts with "missing" absent
        // again.
        missing.Close();
        std::filesystem::remove(dir / "missing");
    }
}

TEST_F(FileStreamTest, ReadsAreShortOnlyAtEndOfFile) {
    dir.WriteFile("f", "0123456789");
    CFileStream s;
    s.Open("f", OPEN_READ);
    ASSERT_TRUE(s.IsOpen());
    char buffer[8];
    uint32_t done = 0;
    ASSERT_TRUE(s.Read(buffer, 8, &done));
    EXPECT_EQ(done, 8u);
    EXPECT_EQ(s.LastError(), 0u);
    // A short read records whatever error code is current, so EAGAIN is set first to make that
    // visible in LastError.
    platform::SetLastErrorCode(EAGAIN); // whatever is current is what a short read records
    ASSERT_TRUE(s.Read(buffer, 8, &done));
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(s.LastError(), static_cast<uint32_t>(EAGAIN));
    // Once at end of file a read succeeds with 0 bytes.
    ASSERT_TRUE(s.Read(buffer, 8, &done));
    EXPECT_EQ(done, 0u);
}

TEST_F(FileStreamTest, PositionsSkipAndTruncate) {
    dir.WriteFile("f", std::string(1000, 'a'));
    CFileStream s;
    s.Open("f", OPEN_UPDATE);
    ASSERT_TRUE(s.IsOpen());
    // 10 plus a skip of 90 puts the position at 100.
    EXPECT_TRUE(s.SetPosition(10));
    EXPECT_TRUE(s.Skip(90, 0));
    EXPECT_EQ(Position(s), 100u);
    // A negative half refuses at once and moves nothing.
    EXPECT_FALSE(s.Skip(-1, 0));
    EXPECT_FALSE(s.Skip(5, -1));
    EXPECT_FALSE(s.Skip(INT32_MIN, INT32_MIN));
    EXPECT_EQ(Position(s), 100u);
    // The high half counts in units of 2^32 (a seek past the end is allowed).
    EXPECT_TRUE(s.Skip(3, 1));
    EXPECT_EQ(Position(s), 100u + (1ull << 32) + 3);
    // INT32_MAX in the low half is the largest forward move that half takes without a high part.
    EXPECT_TRUE(s.Skip(INT32_MAX, 0));
    EXPECT_TRUE(s.SetPosition(400));
    // Truncate cuts the file at the current position, so the file is 400 bytes after Close.
    EXPECT_TRUE(s.Truncate());
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(dir.ReadFile("f").size(), 400u);
}

// On a stream that was never opened, GetPosition and SetPosition throw CInvalidHandle, with number
// 50 and a fixed text. Skip, Truncate, Close, Read and Write return false instead of throwing.
TEST_F(FileStreamTest, ClosedStreamErrors) {
    CFileStream s;
    uint64_t p = 0;
    try {
        s.GetPosition(p);
        FAIL() << "GetPosition on a closed stream must raise";
    } catch (const CInvalidHandle& e) {
        EXPECT_EQ(e.GetText(), "TORVAK: invalid file handle specified");
        EXPECT_EQ(e.Number(), 50);
    }
    EXPECT_THROW(s.SetPosition(0), CInvalidHandle);
    EXPECT_FALSE(s.Skip(0, 0));
    EXPECT_FALSE(s.Truncate());
    EXPECT_FALSE(s.Close());
    uint32_t done = 9;
    char c;
    EXPECT_FALSE(s.Read(&c, 1, &done));
    // Read on a closed stream sets done to 0 and LastError to EBADF.
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(s.LastError(), static_cast<uint32_t>(EBADF));
    EXPECT_FALSE(s.Write("x", 1, &done));

    dir.WriteFile("f", "x");
    s.Open("f", OPEN_READ);
    ASSERT_TRUE(s.IsOpen());
    EXPECT_TRUE(s.Close());
    EXPECT_FALSE(s.IsOpen());
    // A second Close fails, and the stream then behaves as never opened, so GetPosition throws
    // again.
    EXPECT_FALSE(s.Close()); // closed once only
    EXPECT_THROW(s.GetPosition(p), CInvalidHandle);
}

TEST_F(FileStreamTest, FailedMoveRaisesWithItsMessage) {
    dir.WriteFile("f", "x");
    CFileStream s;
    s.Open("f", OPEN_READ);
    try {
        // SetPosition throws CSetFilePointerExcept on failure instead of returning false.
        s.SetPosition(~0ull); // beyond the largest file offset
        FAIL() << "must raise";
    } catch (const CSetFilePointerExcept& e) {
        // rfind with position 0 is a starts-with test: only the prefix is fixed, and the text
        // after it is not compared.
        EXPECT_EQ(
            e.GetText().rfind("TORVAK: could not set position of file pointer. (error 52). ", 0),
            0u)
            << e.GetText();
    }
}

// Close followed by destruction closes the handle once: the handle number, reused by a later
// open, stays with its new owner.
TEST_F(FileStreamTest, CloseThenDestructionClosesOnce) {
    dir.WriteFile("a", "a");
    auto first = std::make_unique<CFileStream>();
    // "first" is closed explicitly and destroyed only after "second" has opened. Its destructor
    // must not close the descriptor again, or the write to "second" would fail.
    first->Open("a", OPEN_READ);
    ASSERT_TRUE(first->Close());
    CFileStream second;
    second.Open("b", OPEN_WRITE | OPEN_CREATE);
    ASSERT_TRUE(second.IsOpen());
    first.reset();
    uint32_t done = 0;
    EXPECT_TRUE(second.Write("still open", 10, &done));
    EXPECT_EQ(done, 10u);
    EXPECT_TRUE(second.Close());
    EXPECT_EQ(dir.ReadFile("b"), "still open");
}

TEST_F(FileStreamTest, ReopenAfterCloseAndOpenOverAnOpenStream) {
    dir.WriteFile("a", "first");
    dir.WriteFile("b", "second");
    CFileStream s;
    s.Open("a", OPEN_READ);
    // Opening over an open stream closes the earlier handle first; reads then come from "b".
    s.Open("b", OPEN_READ); // the first handle is closed, not leaked
    char buffer[16];
    uint32_t done = 0;
    ASSERT_TRUE(s.Read(buffer, 16, &done));
    EXPECT_EQ(std::string(buffer, done), "second");
    ASSERT_TRUE(s.Close());
    // A closed stream can be opened again and reads from the start of the new file.
    s.Open("a", OPEN_READ);
    ASSERT_TRUE(s.Read(buffer, 16, &done));
    EXPECT_EQ(std::string(buffer, done), "first");
}

TEST_F(FileStreamTest, DirectoriesAndOverlongNamesDoNotOpen) {
    CFileStream s;
    // Opening a directory fails with EISDIR, and a 5000-character name with ENAMETOOLONG. An empty
    // path also fails, and its error code is not checked.
    s.Open(dir.Path(), OPEN_READ);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.LastError(), static_cast<uint32_t>(EISDIR));
    s.Open(std::string(5000, 'n'), OPEN_WRITE | OPEN_CREATE);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.LastError(), static_cast<uint32_t>(ENAMETOOLONG));
    s.Open("", OPEN_READ);
    EXPECT_FALSE(s.IsOpen());
}

TEST_F(FileStreamTest, SetLastWriteTimeTakesAFileTime) {
    dir.WriteFile("f", "x");
    CFileStream s;
    s.Open("f", OPEN_READ);
    // 2001-09-09 01:46:40 UTC = 1000000000 s after 1970.
    const uint64_t ticks = (1000000000ull + 11644473600ull) * 10000000ull;
    ASSERT_TRUE(
        s.SetLastWriteTime(static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)));
    s.Close();
    EXPECT_EQ(test::TempDir::ModificationTime(dir / "f"), 1000000000);
}

// ---------------------------------------------------------------------------------------
// Backup-mode data path.

std::vector<uint8_t> BackupStreamOf(const std::string& data) {
    std::vector<uint8_t> out;
    // Each record is a backup stream header, then its name bytes, then its data. The header takes
    // the stream id, a zero, the data size and the name size.
    auto add = [&out](uint32_t id, const std::vector<uint8_t>& name, const std::string& bytes) {
        uint8_t header[platform::kBackupStreamHeaderSize];
        platform::EncodeBackupStreamHeader(header, id, 0, bytes.size(),
                                           static_cast<uint32_t>(name.size()));
        out.insert(out.end(), header, header + sizeof header);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    // Three records in order: 60 bytes of security data, the file data, and an alternate data
    // stream named ":a" in two-byte characters.
    add(platform::kBackupSecurityData, {}, std::string(60, 'S'));
    add(platform::kBackupData, {}, data);
    add(platform::kBackupAlternateData, {':', 0, 'a', 0}, "alternate");
    return out;
}

TEST_F(FileStreamTest, WriteBackupStoresOnlyTheFileData) {
    auto stream = BackupStreamOf("file data");
    CFileStream s;
    s.Open("out", OPEN_WRITE | OPEN_CREATE);
    uint32_t done = 0;
    // In two pieces, as consecutive calls of one backup stream.
    ASSERT_TRUE(s.WriteBackup(stream.data(), 30, &done));
    EXPECT_EQ(done, 30u);
    ASSERT_TRUE(
        s.WriteBackup(stream.data() + 30, static_cast<uint32_t>(stream.size() - 30), &done));
    // FinishBackup succeeds here because the stream ended on a record boundary.
    EXPECT_TRUE(s.FinishBackup());
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(dir.ReadFile("out"), "file data");
}

TEST_F(FileStreamTest, WriteBackupOfCorruptStreamIsAnError) {
    const std::string plain = "these bytes are not a backup stream";
    CFileStream s;
    s.Open("out", OPEN_WRITE | OPEN_CREATE);
    uint32_t done = 0;
    // Bytes that do not parse as a backup stream are rejected at once: done is 0, LastError is
    // EBADMSG, and nothing is written.
    EXPECT_FALSE(s.WriteBackup(plain.data(), static_cast<uint32_t>(plain.size()), &done));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(s.LastError(), static_cast<uint32_t>(EBADMSG));
    EXPECT_FALSE(s.FinishBackup());
    s.Close();
    EXPECT_EQ(dir.ReadFile("out"), "");

    // Truncated: well-formed so far, but it ends inside the data stream.
    auto stream = BackupStreamOf("0123456789");
    CFileStream t;
    t.Open("out2", OPEN_WRITE | OPEN_CREATE);
    // The first 85 bytes are accepted. The incomplete record is reported only by FinishBackup,
    // with EBADMSG.
    ASSERT_TRUE(t.WriteBackup(stream.data(), 85, &done));
    EXPECT_FALSE(t.FinishBackup());
    EXPECT_EQ(t.LastError(), static_cast<uint32_t>(EBADMSG));
}

TEST_F(FileStreamTest, ReadBackupRoundTripsThroughWriteBackup) {
    std::string content(150000, 'q');
    // Every seventh byte is set from its index so that the copy is not uniform and misplaced bytes
    // would show up.
    for (size_t i = 0; i < content.size(); i += 7)
        content[i] = static_cast<char>(i);
    dir.WriteFile("in", content);
    CFileStream in;
    in.Open("in", OPEN_READ);
    CFileStream out;
    out.Open("out", OPEN_WRITE | OPEN_CREATE);
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        uint32_t got = 0;
        // ReadBackup produces a backup stream of the file in 65536-byte pieces, and WriteBackup
        // must take each piece whole.
        ASSERT_TRUE(in.ReadBackup(chunk.data(), 65536, &got));
        uint32_t put = 0;
        ASSERT_TRUE(out.WriteBackup(chunk.data(), got, &put));
        ASSERT_EQ(put, got);
        // A short piece ends the loop. If the stream length were a multiple of 65536, one more
        // read would return 0, which WriteBackup accepts with a count of 0.
        if (got < 65536)
            break;
    }
    EXPECT_TRUE(in.FinishBackup());
    // Both sides are finished before Close so each can confirm its stream ended on a record
    // boundary.
    EXPECT_TRUE(out.FinishBackup());
    out.Close();
    EXPECT_EQ(dir.ReadFile("out"), content);
}

} // namespace
} // namespace torvak
