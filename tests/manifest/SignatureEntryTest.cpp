// Property: the signature entry is the first entry the reader presents as the signature; its
// text is its checked data and its offset that of its header; an archive counts as signed only
// when that text is not empty; the archive position is the same before and after the search.
#include "manifest/SignatureEntry.h"

#include "archive/ArchiveFile.h"
#include "base/CExcept.h"
#include "compress/ArchiveChecksum.h"
#include "format/ArchiveFormat.h"
#include "io/CFileStream.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace torvak {
namespace {

// Archive bytes made with the format's own encoders; data is stored in one "UE" block.
class Bytes {
public:
    // The archive starts with the magic and the version the format writes; passing another magic
    // gives a file of another format.
    explicit Bytes(std::string_view magic = "MUB ") {
        m_data.insert(m_data.end(), magic.begin(), magic.end());
        m_data.insert(m_data.end(), kWrittenVersion.begin(), kWrittenVersion.end());
    }
    // Appends an entry; returns the offset of its header.
    uint64_t Entry(EntryType type, const std::string& name, uint32_t mode, const std::string& data,
                   std::vector<uint8_t> extra = {}, int checksumDelta = 0) {
        // The returned offset is where the entry header starts, the value the reader reports as
        // headerOffset.
        const uint64_t offset = m_data.size();
        EntryHeader header;
        header.type = type;
        header.mode = mode;
        header.SetSize(data.size());
        const std::vector<uint8_t> encoded =
            EncodeEntry(header, false, name, extra.data(), extra.size());
        m_data.insert(m_data.end(), encoded.begin(), encoded.end());
        // An entry whose header needs no data blocks ends after the header.
        if (!HasDataBlocks(header))
            return offset;
        uint8_t head[kBlockHeaderSize];
        // All data goes into a single stored end block, so one block header, the data and one
        // checksum follow the entry header.
        EncodeBlockHeader(head, BlockTag::StoredEnd, static_cast<uint32_t>(data.size()));
        m_data.insert(m_data.end(), head, head + kBlockHeaderSize);
        m_data.insert(m_data.end(), data.begin(), data.end());
        uint8_t sum[kChecksumSize];
        // checksumDelta is added to the real checksum, so any nonzero value stores a wrong sum for
        // the data.
        StoreLE32(sum, UpdateArchiveChecksum(0, data.data(), data.size()) + checksumDelta);
        m_data.insert(m_data.end(), sum, sum + kChecksumSize);
        return offset;
    }
    uint64_t File(const std::string& name, const std::string& data) {
        return Entry(kTypeRegular, name, kModeRegular | 0644, data);
    }
    // A signature entry by name and mode: a regular entry named kSignatureName with
    // kSignatureMode, with extra filling the header's extra field.
    uint64_t Signature(const std::string& text, std::vector<uint8_t> extra = {}) {
        return Entry(kTypeRegular, std::string(kSignatureName), kSignatureMode, text, extra);
    }
    const std::vector<uint8_t>& Data() const { return m_data; }

private:
    std::vector<uint8_t> m_data;
};

// Message passed to CheckSignedState along with the number 53; the tests compare both with the
// raised error.
constexpr const char* kText = "TORVAK: signed archives must not be merged";

class SignatureEntryTest : public ::testing::Test {
protected:
    std::unique_ptr<ArchiveFile> Open(const Bytes& bytes) {
        const std::string path = dir / "a.orx";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.Data().data()),
                  static_cast<std::streamsize>(bytes.Data().size()));
        // Closing flushes the bytes to disk before ArchiveFile opens the same path for reading.
        out.close();
        return std::make_unique<ArchiveFile>(path, OPEN_READ);
    }

    // Whether CheckSignedState expecting an unsigned archive raises, checking the error.
    bool RaisesWhenUnsignedExpected(ArchiveFile& archive) {
        try {
            // When an unsigned archive is expected, the call returns for an unsigned archive and
            // raises for a signed one, using the given number and the text followed by " (error
            // 53). ".
            CheckSignedState(archive, false, kText, 53);
            return false;
        } catch (const CExcept& error) {
            EXPECT_EQ(error.Number(), 53);
            EXPECT_EQ(error.GetText(), std::string(kText) + " (error 53). ");
            return true;
        }
    }

    test::TempDir dir;
};

TEST_F(SignatureEntryTest, SignedArchive) {
    Bytes bytes;
    bytes.File("a.txt", "alpha");
    // The extra bytes show that the header's extra field does not change what is read.
    const uint64_t offset = bytes.Signature("manifest text", {1, 2, 3});
    auto archive = Open(bytes);

    const std::optional<SignatureEntryText> found = ReadSignatureEntry(*archive);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, "manifest text");
    // headerOffset points at the signature entry's header, not at its data.
    EXPECT_EQ(found->headerOffset, offset);

    EXPECT_TRUE(RaisesWhenUnsignedExpected(*archive));
    // Expecting a signed archive passes here.
    EXPECT_NO_THROW(CheckSignedState(*archive, true, kText, 53));
}

TEST_F(SignatureEntryTest, UnsignedArchives) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> build;
    };
    // Each case builds an archive the search must report as unsigned: a missing name or a wrong
    // mode is enough, and so is empty text.
    const Case cases[] = {
        {"no signature entry", [](Bytes& b) { b.File("a", "a"); }},
        {"header only", [](Bytes&) {}},
        {"signature name with a regular mode",
         [](Bytes& b) { b.Entry(kTypeRegular, "SIGNATURE.SMF", kModeRegular | 0600, "text"); }},
        {"signature mode with another name",
         [](Bytes& b) { b.Entry(kTypeRegular, "SIGNATURE.SMX", kSignatureMode, "text"); }},
        {"empty signature entry", [](Bytes& b) { b.Signature(""); }},
        // The search stops at the first signature entry, even when it is empty.
        {"empty SM entry before a real one",
         [](Bytes& b) {
             // An entry of signature type with empty data; the search stops there, so the named
             // signature after it is never reached.
             b.Entry(kTypeSignature, "m", kModeRegular, "");
             b.Signature("text");
         }},
    };
    for (const Case& c : cases) {
        Bytes bytes;
        c.build(bytes);
        auto archive = Open(bytes);
        // Unsigned means that no text is found, that no error is raised when unsigned is expected,
        // and that a CExcept is raised when signed is expected.
        EXPECT_FALSE(ReadSignatureEntry(*archive)) << c.what;
        EXPECT_FALSE(RaisesWhenUnsignedExpected(*archive)) << c.what;
        EXPECT_THROW(CheckSignedState(*archive, true, kText, 53), CExcept) << c.what;
    }
}

TEST_F(SignatureEntryTest, SmEntryWithTextIsTheSignatureWhateverItsName) {
    Bytes bytes;
    bytes.File("a", "a");
    // An entry of signature type with a name other than kSignatureName; it comes before the named
    // signature, so its text is the one found.
    const uint64_t offset = bytes.Entry(kTypeSignature, "other", kModeRegular, "sm text");
    bytes.Signature("later");
    auto archive = Open(bytes);
    const std::optional<SignatureEntryText> found = ReadSignatureEntry(*archive);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, "sm text");
    EXPECT_EQ(found->headerOffset, offset);
    EXPECT_TRUE(RaisesWhenUnsignedExpected(*archive));
}

TEST_F(SignatureEntryTest, FileOfAnotherFormatHasNoSignature) {
    // A magic the format does not know: the search finds no signature and the check raises
    // nothing.
    Bytes bytes("XYZ!");
    auto archive = Open(bytes);
    EXPECT_FALSE(ReadSignatureEntry(*archive));
    EXPECT_FALSE(RaisesWhenUnsignedExpected(*archive));
}

TEST_F(SignatureEntryTest, PositionIsRestored) {
    Bytes bytes;
    bytes.File("a", "alpha");
    bytes.File("b", "beta");
    bytes.Signature("text");
    auto archive = Open(bytes);
    // FirstEntry moves past the archive header, so the position checked is not the start of the
    // file.
    archive->FirstEntry();
    uint64_t before = 0;
    archive->Stream().GetPosition(before);
    ASSERT_GT(before, kArchiveHeaderSize);
    EXPECT_TRUE(ReadSignatureEntry(*archive));
    EXPECT_TRUE(RaisesWhenUnsignedExpected(*archive));
    uint64_t after = 0;
    archive->Stream().GetPosition(after);
    // Both the search and the check leave the stream where they found it.
    EXPECT_EQ(after, before);
}

TEST_F(SignatureEntryTest, DamagedSignatureDataRaises) {
    Bytes bytes;
    // A checksum one off from the data's real sum.
    bytes.Entry(kTypeRegular, std::string(kSignatureName), kSignatureMode, "text", {}, 1);
    auto archive = Open(bytes);
    // A checksum error is passed on rather than taken to mean an unsigned archive, by the search
    // and by the check alike.
    EXPECT_THROW(ReadSignatureEntry(*archive), CChecksumExcept);
    EXPECT_THROW(CheckSignedState(*archive, false, kText, 53), CChecksumExcept);
}

} // namespace
} // namespace torvak
