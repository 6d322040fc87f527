// The manifest digest as the entries feed it: while a file is archived every byte stored goes
// into the digest, in order, under the file's archive name; while an entry is read back every
// byte delivered does, and a file the manifest does not list is not read at all. The
// signature entry is archived with its data although its mode has the directory bits.
#include "archive/ArchiveFile.h"
#include "archive/ArchiveWriter.h"
#include "base/COptions.h"
#include "base/RunContext.h"
#include "entries/CEntryWriter.h"
#include "entries/CFile.h"
#include "entries/CNormalCompress.h"
#include "entries/CSignedManifest.h"
#include "entries/EntryWalk.h"
#include "entries/IFileDigest.h"
#include "format/ArchiveFormat.h"
#include "io/CFileStream.h"
#include "support/SilentLogMan.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace torvak {
namespace {

std::string RandomBytes(size_t n) {
    std::mt19937 rng(11);
    std::string out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(rng() % 7); // compressible, so blocks are compressed
    return out;
}

// Records what it is fed; Begin and Finish answer as told.
class RecordingDigest : public IFileDigest {
public:
    bool Begin(const std::string& name) override {
        names.push_back(name);
        data.clear();
        return beginResult;
    }
    bool Update(const uint8_t* bytes, uint32_t length) override {
        data.append(reinterpret_cast<const char*>(bytes), length);
        ++updates;
        return true;
    }
    bool Finish() override {
        ++finished;
        return finishResult;
    }
    [[noreturn]] void RaiseHashError(const std::string& text, bool withDetail) override {
        throw std::runtime_error(text + (withDetail ? " +detail" : ""));
    }

    std::vector<std::string> names;
    std::string data;
    int updates = 0;
    int finished = 0;
    bool beginResult = true;
    bool finishResult = true;
};

class EntryDigestTest : public ::testing::Test {
protected:
    EntryDigestTest() {
        context.SetLogMan(std::make_unique<test::SilentLogMan>());
        context.EditOptions().verifySignature = true; // files need a hash
    }

    // Archives the file name into "out.orx" with digest; returns whether its hash is valid.
    bool ArchiveFile(const std::string& name, RecordingDigest& digest) {
        ArchiveWriter archive("out.orx", OPEN_WRITE | OPEN_CREATE, false);
        archive.WriteArchiveHeader();
        CNormalCompress strategy;
        CEntryWriter writer(context, archive, strategy);
        writer.SetDigest(&digest);
        CFile file(context, name, nullptr);
        EXPECT_TRUE(file.NeedsHash());
        writer.AddEntry(file);
        archive.Close();
        return file.IsHashValid();
    }

    RunContext context;
    test::TempDir dir{true};
};

TEST_F(EntryDigestTest, ArchivingFeedsEveryStoredByteInOrder) {
    const std::string data = RandomBytes(2 * kChunkSize + 1234);
    dir.WriteFile("src", data);
    RecordingDigest digest;
    EXPECT_TRUE(ArchiveFile("src", digest));
    EXPECT_EQ(digest.names, std::vector<std::string>{"src"});
    EXPECT_EQ(digest.data, data);
    EXPECT_EQ(digest.updates, 3);
    EXPECT_EQ(digest.finished, 1);
}

TEST_F(EntryDigestTest, EmptyFileHasTheDigestOfNoBytes) {
    dir.WriteFile("empty", std::string());
    RecordingDigest digest;
    EXPECT_TRUE(ArchiveFile("empty", digest));
    EXPECT_EQ(digest.names, std::vector<std::string>{"empty"});
    EXPECT_EQ(digest.updates, 0);
    EXPECT_EQ(digest.finished, 1);
    digest.finishResult = false;
    EXPECT_FALSE(ArchiveFile("empty", digest));
}

TEST_F(EntryDigestTest, DigestFailuresWhileArchivingAreRaised) {
    dir.WriteFile("src", std::string("data"));
    struct Case {
        bool begin;
        bool finish;
        bool verbose;
        std::string message;
    };
    const Case cases[] = {
        {false, true, false, "TORVAK: Cannot hash file src"},
        {true, false, false, "TORVAK: Manifest file hash creation invalid for src"},
        {true, false, true, "TORVAK: Manifest file hash creation invalid for src +detail"},
    };
    for (const Case& c : cases) {
        RecordingDigest digest;
        digest.beginResult = c.begin;
        digest.finishResult = c.finish;
        context.EditOptions().verbose = c.verbose;
        try {
            ArchiveFile("src", digest);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST_F(EntryDigestTest, ReadingFeedsTheDeliveredBytesAndSkipsUnlistedFiles) {
    const std::string data = RandomBytes(kChunkSize + 99);
    dir.WriteFile("src", data);
    RecordingDigest written;
    ASSERT_TRUE(ArchiveFile("src", written));

    struct Case {
        bool begin;
        bool finish;
        bool valid;
        std::string fed;
    };
    const Case cases[] = {
        {true, true, true, data},           // listed, digest equal
        {true, false, false, data},         // listed, digest differs
        {false, true, false, std::string()} // not listed: the data are not read
    };
    for (const Case& c : cases) {
        RecordingDigest digest;
        digest.beginResult = c.begin;
        digest.finishResult = c.finish;
        torvak::ArchiveFile archive("out.orx", OPEN_READ);
        ASSERT_TRUE(archive.CheckHeader());
        EntryWalk walk(archive, context);
        walk.SetDigest(&digest);
        CDirEntry* entry = walk.FirstEntry();
        ASSERT_NE(entry, nullptr);
        entry->Process(archive, true);
        EXPECT_EQ(entry->IsHashValid(), c.valid);
        EXPECT_EQ(digest.names, std::vector<std::string>{"src"});
        EXPECT_EQ(digest.data, c.fed);
        EXPECT_EQ(digest.finished, c.begin ? 1 : 0);
        // The walk goes on behind the entry whatever was read of it.
        EXPECT_EQ(walk.NextEntry(), nullptr);
    }
}

TEST_F(EntryDigestTest, SignatureEntryIsArchivedWithItsText) {
    const std::string text = "QIM-MANIFEST\n" + RandomBytes(kChunkSize + 10);
    {
        ArchiveWriter archive("out.orx", OPEN_WRITE | OPEN_CREATE, false);
        archive.WriteArchiveHeader();
        CNormalCompress strategy;
        CEntryWriter writer(context, archive, strategy);
        CSignedManifest manifest(context, std::string(kSignatureName));
        manifest.SetText(text);
        EXPECT_FALSE(manifest.NeedsHash());
        EXPECT_EQ(writer.AddEntry(manifest), AddResult::Written);
        archive.Close();
    }
    torvak::ArchiveFile archive("out.orx", OPEN_READ);
    ASSERT_TRUE(archive.CheckHeader());
    const ArchiveEntry* entry = archive.FirstEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->signature);
    EXPECT_EQ(entry->name, kSignatureName);
    EXPECT_EQ(entry->header.mode, kSignatureMode);
    EXPECT_EQ(entry->header.Size(), text.size());
    EXPECT_TRUE(archive.SignatureSeen());

    // Read back through the walk: the signature entry, which needs no hash.
    EntryWalk walk(archive, context);
    CDirEntry* read = walk.FirstEntry();
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->IsManifest());
    EXPECT_FALSE(read->NeedsHash());
}

} // namespace
} // namespace torvak
