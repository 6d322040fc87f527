// Decompressing one legacy entry: streams at an offset, in many pieces, scrambled; the
// checksum of the output; and the clean failures for truncated, oversized and broken data.
// The text-mode checksum and the descrambling rule are checked against their definitions.

#include "legacy/LegacyExtractor.h"
#include "compress/ArchiveChecksum.h"
#include "compress/CsLib.h"
#include "legacy/LegacyError.h"
#include "legacy/LegacyFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace torvak {
namespace {

std::vector<uint8_t> DeflateStream(const std::string& data) {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> out(65536);
    size_t pos = 0;
    uint32_t option = 0x23;
    for (;;) {
        uint32_t read = 0;
        uint32_t written = 0;
        const int rc = CsCompr(
            static_cast<int32_t>(data.size()), reinterpret_cast<const uint8_t*>(data.data()) + pos,
            static_cast<int32_t>(data.size() - pos), out.data(), static_cast<int32_t>(out.size()),
            option, &read, &written, __FILE__, __LINE__);
        EXPECT_GE(rc, 0);
        if (rc < 0)
            return {};
        option &= ~CS_OPT_FIRST;
        stream.insert(stream.end(), out.begin(), out.begin() + written);
        pos += read;
        if (rc == CS_END)
            return stream;
    }
}

// Text that compresses, with some variety so that the stream runs over several pieces.
std::string SampleText(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon\r\n", "zeta "};
    std::string text;
    while (text.size() < size)
        text += words[rng() % 6];
    text.resize(size);
    return text;
}

// The inverse of DescrambleLegacyPiece applied piece by piece, written independently: the
// scrambled bytes are those whose position in the stream is the next multiple of ten after a
// piece's start, then every tenth.
std::vector<uint8_t> Scramble(std::vector<uint8_t> stream) {
    for (size_t start = 8; start < stream.size(); start += kLegacyPieceSize) {
        const size_t end = std::min(stream.size(), start + kLegacyPieceSize);
        for (size_t pos = (start / 10 + 1) * 10; pos < end; pos += 10)
            stream[pos] = static_cast<uint8_t>(~stream[pos]);
    }
    return stream;
}

class LegacyDecompressTest : public ::testing::Test {
protected:
    // Writes prefix bytes, then the stream, then suffix bytes into an archive file.
    LegacyStream Store(const std::vector<uint8_t>& stream, uint32_t size, size_t prefix = 37,
                       size_t suffix = 5) {
        std::vector<uint8_t> file(prefix, '#');
        file.insert(file.end(), stream.begin(), stream.end());
        file.insert(file.end(), suffix, 'z');
        m_dir.WriteFile("archive", file);
        LegacyStream s;
        s.archive = m_dir / "archive";
        s.offset = prefix;
        s.size = size;
        s.compressedSize = static_cast<uint32_t>(stream.size());
        s.entryName = "entry";
        return s;
    }

    int FailureCode(const LegacyStream& stream) {
        try {
            DecompressLegacyStream(stream, nullptr, "");
        } catch (const LegacyError& error) {
            m_lastText = error.Text();
            return error.code;
        }
        return 0;
    }

    test::TempDir m_dir;
    std::string m_lastText;
};

TEST_F(LegacyDecompressTest, StreamsOfManySizes) {
    for (size_t size : {1u, 100u, 8191u, 8192u, 70000u, 200000u}) {
        const std::string data = SampleText(size, static_cast<uint32_t>(size));
        const LegacyStream stream = Store(DeflateStream(data), static_cast<uint32_t>(size));
        LegacyFile output;
        ASSERT_TRUE(output.OpenWrite(m_dir / "out"));
        const uint32_t checksum = DecompressLegacyStream(stream, &output, "out");
        ASSERT_TRUE(output.Close());
        EXPECT_EQ(checksum, UpdateArchiveChecksum(0, data.data(), data.size())) << size;
        EXPECT_EQ(m_dir.ReadFile("out"), data) << size;
        EXPECT_EQ(DecompressLegacyStream(stream, nullptr, ""), checksum) << size;
    }
}

TEST_F(LegacyDecompressTest, ScrambledStreams) {
    const std::string data = SampleText(300000, 7);
    const std::vector<uint8_t> plain = DeflateStream(data);
    ASSERT_GT(plain.size(), 3 * kLegacyPieceSize) << "the stream should span several pieces";
    LegacyStream stream = Store(Scramble(plain), static_cast<uint32_t>(data.size()));
    stream.scrambled = true;
    EXPECT_EQ(DecompressLegacyStream(stream, nullptr, ""),
              UpdateArchiveChecksum(0, data.data(), data.size()));
    // The same bytes read without -K are not a valid stream (or not the same data).
    stream.scrambled = false;
    try {
        EXPECT_NE(DecompressLegacyStream(stream, nullptr, ""),
                  UpdateArchiveChecksum(0, data.data(), data.size()));
    } catch (const LegacyError& error) {
        EXPECT_EQ(error.code, LEGACY_E_DECOMPRESS);
    }
}

TEST_F(LegacyDecompressTest, DescrambleRule) {
    struct Case {
        uint64_t pos;
        std::vector<size_t> inverted;
    };
    const Case cases[] = {
        {8, {2, 12, 22}}, {10, {10, 20}}, {8200, {10, 20}}, {16392, {8, 18}}, {19, {1, 11, 21}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> piece(25, 0);
        DescrambleLegacyPiece(piece.data(), piece.size(), c.pos);
        std::vector<size_t> inverted;
        for (size_t i = 0; i < piece.size(); ++i)
            if (piece[i] == 0xFF)
                inverted.push_back(i);
            else
                EXPECT_EQ(piece[i], 0) << i;
        EXPECT_EQ(inverted, c.inverted) << "pos " << c.pos;
    }
}

TEST_F(LegacyDecompressTest, EmptyAndMissingData) {
    LegacyStream empty;
    empty.archive = m_dir / "does-not-matter";
    EXPECT_EQ(DecompressLegacyStream(empty, nullptr, ""), 0u);

    LegacyStream noData = empty;
    noData.size = 10;
    noData.entryName = "a.txt";
    EXPECT_EQ(FailureCode(noData), LEGACY_E_DECOMPRESS);
    EXPECT_EQ(m_lastText, "can't decompress a.txt");
}

TEST_F(LegacyDecompressTest, TruncatedArchive) {
    const std::string data = SampleText(50000, 3);
    const std::vector<uint8_t> full = DeflateStream(data);
    // The archive ends inside the stream, or even before its header.
    for (size_t kept : {full.size() - 1, full.size() / 2, size_t{4}, size_t{0}}) {
        LegacyStream stream = Store(std::vector<uint8_t>(full.begin(), full.begin() + kept),
                                    static_cast<uint32_t>(data.size()), 37, 0);
        stream.compressedSize = static_cast<uint32_t>(full.size());
        EXPECT_EQ(FailureCode(stream), LEGACY_E_CORRUPT) << kept;
        EXPECT_EQ(m_lastText, "Archive seems to be corrupt (more bytes requested for decompress "
                              "than are left in the archive); archive is " +
                                  stream.archive);
    }
    // An offset beyond the end of the file.
    LegacyStream beyond = Store(full, static_cast<uint32_t>(data.size()));
    beyond.offset = 1u << 30;
    EXPECT_EQ(FailureCode(beyond), LEGACY_E_CORRUPT);
}

TEST_F(LegacyDecompressTest, BrokenStreams) {
    const std::string data = SampleText(20000, 5);
    const std::vector<uint8_t> good = DeflateStream(data);
    const uint32_t size = static_cast<uint32_t>(data.size());

    // The header announces another size than the stream gives, both ways.
    EXPECT_EQ(FailureCode(Store(good, size + 1)), LEGACY_E_DECOMPRESS);
    EXPECT_EQ(FailureCode(Store(good, size - 1)), LEGACY_E_DECOMPRESS);
    // Not a compressed stream at all.
    std::vector<uint8_t> noMagic = good;
    noMagic[5] = 0;
    EXPECT_EQ(FailureCode(Store(noMagic, size)), LEGACY_E_DECOMPRESS);
    // A compressed size shorter than the stream: the stream runs out of input.
    LegacyStream shortStream = Store(good, size);
    shortStream.compressedSize -= 100;
    EXPECT_EQ(FailureCode(shortStream), LEGACY_E_DECOMPRESS);
    // Fewer bytes than a stream header.
    LegacyStream tiny = Store(good, size);
    tiny.compressedSize = 5;
    EXPECT_EQ(FailureCode(tiny), LEGACY_E_DECOMPRESS);
    // Garbage after a valid header.
    std::vector<uint8_t> garbage(good.begin(), good.begin() + 8);
    for (int i = 0; i < 4000; ++i)
        garbage.push_back(static_cast<uint8_t>(i * 37 + 11));
    EXPECT_EQ(FailureCode(Store(garbage, size)), LEGACY_E_DECOMPRESS);
}

TEST_F(LegacyDecompressTest, ArchivesOfTwoGibibytesAreRefused) {
    const std::string data = SampleText(1000, 9);
    LegacyStream stream = Store(DeflateStream(data), 1000);
    std::filesystem::resize_file(stream.archive, 0x80000000ull); // sparse
    EXPECT_EQ(FailureCode(stream), LEGACY_E_TOO_LARGE);
    EXPECT_EQ(m_lastText, "file is larger than 2 GB " + stream.archive);
    std::filesystem::resize_file(stream.archive, 0x7FFFFFFFull);
    EXPECT_EQ(DecompressLegacyStream(stream, nullptr, ""),
              UpdateArchiveChecksum(0, data.data(), data.size()));
}

TEST(LegacyTextModeTest, ChecksumOverTranslatedLineEnds) {
    test::TempDir dir;
    struct Case {
        std::string file;
        std::string text;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\r\r\nb\r", "a\r\nb\r"},
        {"plain\n", "plain\n"},
        {"", ""},
        {std::string(8191, 'x') + "\r\n" + "y", std::string(8191, 'x') + "\ny"}, // across pieces
    };
    for (const Case& c : cases) {
        dir.WriteFile("t", c.file);
        uint32_t checksum = 1;
        ASSERT_TRUE(LegacyTextModeChecksum(dir / "t", checksum));
        EXPECT_EQ(checksum, UpdateArchiveChecksum(0, c.text.data(), c.text.size()));
    }
    uint32_t checksum = 0;
    EXPECT_FALSE(LegacyTextModeChecksum(dir / "missing", checksum));
}

} // namespace
} // namespace torvak
