// The stream framework: handles and their table, option words and header checks, the -2/-3
// rules, failed streams, the wrappers on handles 300/301, tracing, and independent streams
// on several threads at once.

#include "compress/CsLib.h"
#include "support/CsStreamRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace torvak {
namespace {

using test::CompressOn;
using test::DecompressOn;

// Takes a free handle for the test and gives it back afterwards.
class Handle {
public:
    // EXPECT rather than ASSERT is used here, because gtest's fatal assertions cannot be used in a
    // constructor.
    Handle() { EXPECT_EQ(CsGetFreeHandle(&handle_), 0); }
    ~Handle() { CsReleaseHandle(handle_); }
    // The implicit conversion lets a Handle be passed directly wherever the Cs calls take an int
    // handle.
    operator int() const { return handle_; }

private:
    int handle_ = 0;
};

// Compresses the data in a single run and records a non-fatal failure unless it ends with CS_END.
// The bytes are returned either way.
std::vector<uint8_t> Stream(int handle, const std::vector<uint8_t>& data, uint32_t option) {
    test::CsRunResult result = CompressOn(handle, data, option);
    EXPECT_EQ(result.rc, CS_END);
    return result.out;
}

// A stream's number fixes its filler bits: the same data and number give the same bytes on any
// handle, in any order, and a handle's unnumbered streams follow on from the last number.
TEST(CsStreamNumbers, AStreamDependsOnItsNumberOnly) {
    const std::vector<uint8_t> data(3000, 'x');
    Handle first, second;
    std::vector<std::vector<uint8_t>> forward;
    // The first handle produces streams numbered 0 to 11 in ascending order.
    for (uint64_t number = 0; number < 12; ++number) {
        ASSERT_EQ(CsSetStreamNumber(first, number), 0);
        forward.push_back(Stream(first, data, 0x23));
    }
    // The second handle goes through the numbers in reverse. The condition tests the old value
    // before decrementing, so the body sees 11 down to 0.
    for (uint64_t number = 12; number-- > 0;) {
        ASSERT_EQ(CsSetStreamNumber(second, number), 0);
        EXPECT_EQ(Stream(second, data, 0x23), forward[number]) << number;
    }
    // The filler differs between places (so the check above is not trivially true).
    int different = 0;
    for (size_t i = 1; i < forward.size(); ++i)
        different += forward[i] != forward[0];
    EXPECT_GT(different, 0);
    // Far jumps agree with stepping: number n, then an unnumbered stream, is number n + 1.
    for (uint64_t number : {uint64_t{0}, uint64_t{1}, uint64_t{1000003}, uint64_t{1} << 40}) {
        ASSERT_EQ(CsSetStreamNumber(first, number), 0);
        // This unnumbered-by-default stream takes number n, so the stream after it must match
        // number n + 1 set explicitly on the other handle.
        Stream(first, data, 0x23);
        const std::vector<uint8_t> following = Stream(first, data, 0x23);
        ASSERT_EQ(CsSetStreamNumber(second, number + 1), 0);
        EXPECT_EQ(Stream(second, data, 0x23), following) << number;
    }
    // 299 lies below the range of handles that can be used.
    EXPECT_EQ(CsSetStreamNumber(299, 0), CS_E_HANDLE);
}

TEST(CsHandles, OutOfRangeOrUnusedHandlesAreInvalid) {
    uint8_t in[16] = {}, out[64];
    uint32_t read, written;
    // Values below and above the valid range, as well as negative and zero values.
    for (int handle : {299, 800, -1, 0, 100000}) {
        EXPECT_EQ(CsRCompress(handle, 16, in, 16, out, 64, 0x01, &read, &written), CS_E_HANDLE);
        EXPECT_EQ(CsRDecompress(handle, in, 16, out, 64, 0x01, &read, &written), CS_E_HANDLE);
        EXPECT_EQ(CsMarkHandleInUse(handle), CS_E_HANDLE);
        EXPECT_EQ(CsReleaseHandle(handle), CS_E_HANDLE);
    }
    // In range but never marked in use.
    EXPECT_EQ(CsRCompress(799, 16, in, 16, out, 64, 0x01, &read, &written), CS_E_HANDLE);
}

TEST(CsHandles, FreeHandleSearchSkipsWrapperHandlesAndRunsOut) {
    std::vector<int> taken;
    int handle = 0, rc;
    // Takes handles until the search fails, which exhausts the free pool.
    while ((rc = CsGetFreeHandle(&handle)) == 0)
        taken.push_back(handle);
    EXPECT_EQ(rc, CS_E_NO_HANDLE);
    for (int h : taken) {
        // Handed-out handles lie in 302..799, so the wrapper handles 300 and 301 are never given
        // out.
        EXPECT_GE(h, 302);
        EXPECT_LE(h, 799);
    }
    // Handles already in use elsewhere in this process are not handed out again.
    CsHandleStats stats{};
    // The in-use total can exceed the handles taken here, because handles held elsewhere in the
    // process count too.
    ASSERT_EQ(CsGetHandleStats(799, &stats), 0);
    EXPECT_GE(stats.handlesInUse, taken.size());
    // Every handle is released so that later tests can take handles again.
    for (int h : taken)
        EXPECT_EQ(CsReleaseHandle(h), 0);
    // A released handle is not in use any more.
    uint8_t in[8] = {}, out[64];
    // The handle has been released, so using it now counts as an invalid handle.
    EXPECT_EQ(CsRCompress(taken.back(), 8, in, 8, out, 64, 0x01, nullptr, nullptr), CS_E_HANDLE);
}

TEST(CsHandles, ReleaseFreesSeldomUsedContextsOnly) {
    Handle before; // the slot in front has a context
    int handle = 0;
    ASSERT_EQ(CsGetFreeHandle(&handle), 0);
    CsHandleStats stats{};
    ASSERT_EQ(CsGetHandleStats(handle, &stats), 0);
    ASSERT_TRUE(stats.hasContext);
    // A handle used fewer than 10 times loses its context on release. It is then marked in use
    // again so the loop below can keep counting uses.
    if (stats.useCount < 10) {
        ASSERT_EQ(CsReleaseHandle(handle), 0);
        ASSERT_EQ(CsGetHandleStats(handle, &stats), 0);
        EXPECT_FALSE(stats.hasContext);
        ASSERT_EQ(CsMarkHandleInUse(handle), 0);
    }
    // Use it often: from then on its context survives a release.
    for (;;) {
        ASSERT_EQ(CsGetHandleStats(handle, &stats), 0);
        // The context survives once the use count is at least 10 and at least streamsOpened / 128
        // + 1. For example, 2560 streams opened need 21 uses.
        if (stats.useCount >= 10 && stats.useCount >= stats.streamsOpened / 128 + 1)
            break;
        // Each mark-in-use adds one to the handle's use count.
        ASSERT_EQ(CsMarkHandleInUse(handle), 0);
    }
    // The count is saved so the release can be checked to drop it by exactly one.
    uint32_t inUse = stats.handlesInUse;
    ASSERT_EQ(CsReleaseHandle(handle), 0);
    ASSERT_EQ(CsGetHandleStats(handle, &stats), 0);
    EXPECT_TRUE(stats.hasContext);
    EXPECT_EQ(stats.handlesInUse, inUse - 1);
}

TEST(CsHandles, ContextMemoryIsReportedPerDirection) {
    Handle handle;
    CsHandleStats empty{}, lzw{}, both{};
    ASSERT_EQ(CsGetHandleStats(handle, &empty), 0);
    // The LZW compression adds its tables to the context, and the Deflate run then adds its own
    // buffers on top.
    Stream(handle, test::TextData(1000), 0x01);
    ASSERT_EQ(CsGetHandleStats(handle, &lzw), 0);
    Stream(handle, test::TextData(1000), 0x23);
    ASSERT_EQ(CsGetHandleStats(handle, &both), 0);
    // The thresholds are lower bounds only, so the exact sizes can change without breaking the
    // test.
    EXPECT_GT(lzw.contextBytes, empty.contextBytes + 50000); // LZW hash tables
    EXPECT_GT(both.contextBytes, lzw.contextBytes + 100000); // Deflate window and pending area
    // The printout is for information only and checks nothing.
    std::printf("context bytes: empty %u, +LZW compressor %u, +Deflate compressor %u\n",
                empty.contextBytes, lzw.contextBytes, both.contextBytes);
}

TEST(CsOptions, AlgorithmBitsAndLevels) {
    Handle handle;
    uint8_t in[100] = {}, out[512];
    uint32_t read, written;
    // These option words are refused as algorithms.
    for (uint32_t option : {0x05u, 0x07u, 0x0Du, 0x25u}) {
        EXPECT_EQ(CsRCompress(handle, 100, in, 100, out, 512, option, &read, &written),
                  CS_E_ALGORITHM)
            << option;
        // Nothing runs on the handle afterwards until a valid first call.
        EXPECT_EQ(CsRCompress(handle, 100, in, 100, out, 512, 0, &read, &written), CS_E_ALGORITHM);
    }
    // The expected header bytes for each option: byte 4 holds the algorithm and byte 7 the
    // parameter. For example, 0x93 gives 0x12 and 9.
    struct {
        uint32_t option;
        uint8_t algorithmByte;
        uint8_t parameter;
    } cases[] = {
        {0x01, 0x11, 0x8D}, {0x09, 0x19, 0x8D}, {0x03, 0x12, 2}, {0x23, 0x12, 2},
        {0x13, 0x12, 1},    {0x93, 0x12, 9},    {0xA3, 0x12, 2}, {0x2B, 0x1A, 2},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(CsRCompress(handle, 100, in, 100, out, 512, c.option, &read, &written), CS_END)
            << c.option;
        EXPECT_EQ(out[4], c.algorithmByte) << c.option;
        EXPECT_EQ(out[7], c.parameter) << c.option;
        // Bytes 0-3 hold the input length little-endian, so byte 0 is 100. Bytes 5 and 6 are the
        // fixed magic 0x1F 0x9D.
        EXPECT_EQ(out[0], 100);
        EXPECT_EQ(out[5], 0x1F);
        EXPECT_EQ(out[6], 0x9D);
    }
}

TEST(CsOptions, FirstCallOutputSpace) {
    Handle handle;
    std::vector<uint8_t> data = test::TextData(1000);
    uint8_t out[8];
    // 99 serves as a sentinel to show the calls write the counters.
    uint32_t read = 99, written = 99;
    // Seven bytes of output cannot hold the 8-byte header, whatever the algorithm.
    for (uint32_t option : {0x01u, 0x23u, 0x09u, 0x2Bu})
        EXPECT_EQ(CsRCompress(handle, 1000, data.data(), 1000, out, 7, option, &read, &written),
                  CS_E_OUTPUT_SHORT)
            << option;
    // Deflate with exactly 8 bytes: the header only, no input taken.
    EXPECT_EQ(CsRCompress(handle, 1000, data.data(), 1000, out, 8, 0x23, &read, &written),
              CS_OUTPUT_FULL);
    // The header alone fills the buffer, so no input byte is consumed.
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(written, 8u);
    EXPECT_EQ(out[4], 0x12);
}

TEST(CsHeaders, DecompressorHeaderChecks) {
    Handle handle;
    std::vector<uint8_t> lzw = Stream(handle, test::TextData(300), 0x01);
    std::vector<uint8_t> deflate = Stream(handle, test::TextData(300), 0x23);
    uint8_t out[1000];
    uint32_t read, written;
    // Each case overwrites one header byte of a good stream with a bad value.
    struct {
        const char* what;
        const std::vector<uint8_t>* stream;
        size_t index;
        uint8_t value;
        int expected;
    } cases[] = {
        {"algorithm bits 0", &lzw, 4, 0x10, CS_E_ALGORITHM},
        {"algorithm bits 3", &lzw, 4, 0x13, CS_E_ALGORITHM},
        {"algorithm bits 7", &deflate, 4, 0x17, CS_E_ALGORITHM},
        {"LZW bad magic", &lzw, 5, 0x00, CS_E_NOT_STREAM},
        {"Deflate bad magic", &deflate, 6, 0x9E, CS_E_NOT_STREAM},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> stream = *c.stream;
        stream[c.index] = c.value;
        EXPECT_EQ(CsRDecompress(handle, stream.data(), static_cast<int32_t>(stream.size()), out,
                                1000, 0x01, &read, &written),
                  c.expected)
            << c.what;
    }
    // Lengths 0, 5 and 7 are all shorter than the 8-byte header.
    for (int32_t length : {0, 5, 7})
        EXPECT_EQ(CsRDecompress(handle, lzw.data(), length, out, 1000, 0x01, &read, &written),
                  CS_E_INPUT_SHORT);
    // A call without a started stream.
    Handle fresh;
    // A continuing call, option 0, on a handle that has never started a stream.
    EXPECT_EQ(CsRDecompress(fresh, lzw.data(), 20, out, 1000, 0, &read, &written), CS_E_ALGORITHM);
}

TEST(CsRules, NoOutputAfterOutputFull) {
    Handle handle;
    std::vector<uint8_t> data = test::RandomData(4000);
    for (uint32_t option : {0x01u, 0x23u}) {
        std::vector<uint8_t> out(5000);
        uint32_t read, written;
        // 100 bytes of output cannot hold 4000 random bytes, so the first call stops with
        // CS_OUTPUT_FULL.
        ASSERT_EQ(
            CsRCompress(handle, 4000, data.data(), 4000, out.data(), 100, option, &read, &written),
            CS_OUTPUT_FULL);
        // Clearing bit 0 turns the call into a continuing one. Offering zero output space right
        // after CS_OUTPUT_FULL is refused.
        EXPECT_EQ(CsRCompress(handle, 4000, data.data() + read, 4000 - static_cast<int32_t>(read),
                              out.data(), 0, option & ~1u, &read, &written),
                  CS_E_NO_OUTPUT);
        // The stream has failed for good.
        EXPECT_EQ(CsRCompress(handle, 4000, data.data(), 4000, out.data(), 5000, option & ~1u,
                              &read, &written),
                  CS_E_NO_OUTPUT);
    }
    // The same for decompression.
    std::vector<uint8_t> stream = Stream(handle, test::TextData(3000), 0x01);
    std::vector<uint8_t> out(3000);
    uint32_t read, written;
    // A 10-byte output buffer stops the decompressor early, setting up the same rule for
    // decompression.
    ASSERT_EQ(CsRDecompress(handle, stream.data(), static_cast<int32_t>(stream.size()), out.data(),
                            10, 0x01, &read, &written),
              CS_OUTPUT_FULL);
    EXPECT_EQ(CsRDecompress(handle, stream.data() + read,
                            static_cast<int32_t>(stream.size() - read), out.data(), 0, 0, &read,
                            &written),
              CS_E_NO_OUTPUT);
}

TEST(CsRules, NoInputAfterNeedInputIsAnErrorForDeflateOnly) {
    Handle handle;
    std::vector<uint8_t> text = test::TextData(3000);
    std::vector<uint8_t> out(10000);
    uint32_t read, written;
    // Compression.
    for (uint32_t option : {0x01u, 0x23u}) {
        // Only 1000 of the 3000 declared bytes are given, so the compressor asks for more.
        ASSERT_EQ(CsRCompress(handle, 3000, text.data(), 1000, out.data(), 10000, option, &read,
                              &written),
                  CS_NEED_INPUT);
        // LZW accepts an empty continuation and simply asks again, while Deflate treats it as an
        // error.
        int expected = option == 0x01u ? CS_NEED_INPUT : CS_E_NO_INPUT;
        EXPECT_EQ(CsRCompress(handle, 3000, nullptr, 0, out.data(), 10000, 0, &read, &written),
                  expected)
            << option;
    }
    // Decompression.
    for (uint32_t option : {0x01u, 0x23u}) {
        // A fresh stream for each algorithm, of which only the first half is offered.
        std::vector<uint8_t> stream = Stream(handle, text, option);
        int32_t half = static_cast<int32_t>(stream.size() / 2);
        ASSERT_EQ(
            CsRDecompress(handle, stream.data(), half, out.data(), 10000, 0x01, &read, &written),
            CS_NEED_INPUT);
        int expected = option == 0x01u ? CS_NEED_INPUT : CS_E_NO_INPUT;
        EXPECT_EQ(CsRDecompress(handle, nullptr, 0, out.data(), 10000, 0, &read, &written),
                  expected)
            << option;
    }
}

TEST(CsRules, NewFirstCallRestartsAHandle) {
    Handle handle;
    std::vector<uint8_t> text = test::TextData(2000);
    std::vector<uint8_t> out(10000);
    uint32_t read, written;
    // Start a stream, leave it half done, start another on the same handle.
    ASSERT_EQ(CsRCompress(handle, 2000, text.data(), 700, out.data(), 10000, 0x23, &read, &written),
              CS_NEED_INPUT);
    // A call with the start bit abandons the half-done Deflate stream and begins a new one on the
    // same handle.
    std::vector<uint8_t> stream = Stream(handle, text, 0x01);
    test::CsRunResult back = DecompressOn(handle, stream);
    EXPECT_EQ(back.rc, CS_END);
    EXPECT_EQ(back.out, text);
}

TEST(CsWrappers, CompressAndDecompressOnFixedHandles) {
    std::vector<uint8_t> text = test::TextData(70000);
    std::vector<uint8_t> stream(80000), back(70000);
    for (uint32_t option : {0x23u, 0x03u, 0x01u, 0x09u, 0x2Bu}) {
        uint32_t read = 0, written = 0;
        // The wrappers use the fixed handles. The file and line passed in appear in their trace
        // lines.
        ASSERT_EQ(CsCompr(70000, text.data(), 70000, stream.data(), 80000, option, &read, &written,
                          __FILE__, __LINE__),
                  CS_END);
        EXPECT_EQ(read, 70000u);
        uint32_t size = written;
        // Both ways of starting a decompression.
        ASSERT_EQ(CsDecompr(stream.data(), static_cast<int32_t>(size), back.data(), 70000, 0x01,
                            &read, &written, __FILE__, __LINE__),
                  CS_END);
        EXPECT_EQ(back, text);
        std::fill(back.begin(), back.end(), 0);
        // The second way: the header is read on its own, then the body from byte 8 is passed with
        // option 0.
        ASSERT_EQ(CsInitDecompr(stream.data(), __FILE__, __LINE__), 0);
        ASSERT_EQ(CsDecompr(stream.data() + 8, static_cast<int32_t>(size - 8), back.data(), 70000,
                            0, &read, &written, __FILE__, __LINE__),
                  CS_END);
        EXPECT_EQ(back, text) << option;
    }
    CsHandleStats stats{};
    ASSERT_EQ(CsGetHandleStats(CS_COMPRESS_HANDLE, &stats), 0);
    // The five options above each used the compress handle at least once.
    EXPECT_GE(stats.useCount, 5u);
    std::vector<uint8_t> bad(stream.begin(), stream.begin() + 8);
    // Breaking the magic is reported as "not a stream". With the magic restored, algorithm byte
    // 0x14 is refused instead.
    bad[5] = 0;
    EXPECT_EQ(CsInitDecompr(bad.data(), __FILE__, __LINE__), CS_E_NOT_STREAM);
    bad[5] = 0x1F;
    bad[4] = 0x14;
    EXPECT_EQ(CsInitDecompr(bad.data(), __FILE__, __LINE__), CS_E_ALGORITHM);
}

// Collects trace text for one test.
class TraceCapture {
public:
    // The hook and flags are global to the library, so only one capture should be active at a
    // time. The text is shared and guarded because the hook can be called from any thread.
    explicit TraceCapture(uint32_t flags) {
        std::lock_guard<std::mutex> guard(lock_);
        text_.clear();
        CsSetTraceHook(&TraceCapture::Receive);
        CsSetTraceFlags(flags);
    }
    // Tracing is turned off before the hook is removed.
    ~TraceCapture() {
        CsSetTraceFlags(0);
        CsSetTraceHook(nullptr);
    }
    static std::string Text() {
        std::lock_guard<std::mutex> guard(lock_);
        return text_;
    }

private:
    static void Receive(const char* text) {
        std::lock_guard<std::mutex> guard(lock_);
        text_ += text;
    }
    // One mutex and one buffer are shared by every instance and by the static hook.
    static inline std::mutex lock_;
    static inline std::string text_;
};

TEST(CsTracing, WrapperLinesWhenFlagsAre16) {
    std::vector<uint8_t> text = test::TextData(500);
    std::vector<uint8_t> stream(1000), back(500);
    uint32_t read, written;
    {
        TraceCapture trace(16);
        // Flags 16 give one line per wrapper call, showing the caller's file and line, the option
        // in decimal (0x23 is 35) and the return code.
        CsCompr(500, text.data(), 500, stream.data(), 1000, 0x23, &read, &written, "file.cpp", 12);
        CsInitDecompr(stream.data(), "x.cpp", 7);
        CsDecompr(stream.data() + 8, static_cast<int32_t>(written - 8), back.data(), 500, 0, &read,
                  &written, "y.cpp", 9);
        EXPECT_EQ(TraceCapture::Text(), "CS: file.cpp(12): CsCompr:  option = 35  rc = 1\n"
                                        "CS: x.cpp(7): CsInitDecompr:  rc = 0\n"
                                        "CS: y.cpp(9): CsDecompr:  option = 0  rc = 1\n");
    }
    {
        // With flags 0 nothing is recorded, not even for the refused option 0x05.
        TraceCapture trace(0);
        CsCompr(500, text.data(), 500, stream.data(), 1000, 0x23, &read, &written, "file.cpp", 12);
        CsCompr(500, text.data(), 500, stream.data(), 1000, 0x05, &read, &written, "file.cpp", 12);
        EXPECT_EQ(TraceCapture::Text(), "");
    }
}

TEST(CsTracing, HandleLevelLinesErrorsAndSelfCheck) {
    std::vector<uint8_t> text = test::MixedData(20000);
    Handle handle;
    {
        TraceCapture trace(CS_TRACE_CALLS | CS_TRACE_SELFCHECK);
        // Normal and block-CRC streams of both algorithms are checked as they are made.
        for (uint32_t option : {0x01u, 0x23u, 0x09u, 0x2Bu}) {
            // Pieces of 3000 bytes in and 2000 out, so block-CRC mode writes several segments.
            test::CsRunResult result = CompressOn(handle, text, option, 3000, 2000);
            ASSERT_EQ(result.rc, CS_END);
            // The filler count is 0 while tracing: the first coded bits are 0 0.
            if (option == 0x23u) {
                // With tracing on, the filler count is zero, so the low two bits of the first
                // coded byte after the header are zero.
                EXPECT_EQ(result.out[8] & 0x03, 0);
            }
        }
        uint8_t out[64];
        // An invalid handle and an invalid algorithm produce the two error lines checked below.
        CsRCompress(299, 1, text.data(), 1, out, 64, 1, nullptr, nullptr);
        CsRCompress(handle, 1, text.data(), 1, out, 64, 0x07, nullptr, nullptr);
        std::string log = TraceCapture::Text();
        EXPECT_NE(log.find("CsRCompress: handle = " + std::to_string(handle) + ", option = 0x1,"),
                  std::string::npos);
        EXPECT_NE(log.find("CsRDecompress: handle = "), std::string::npos); // the self-check
        // Each self-checked stream logs one success line for its 20000 input bytes, one for each
        // of the four options.
        size_t checks = 0;
        for (size_t at = log.find(" ok: in 20000 bytes"); at != std::string::npos;
             at = log.find(" ok: in 20000 bytes", at + 1))
            ++checks;
        EXPECT_EQ(checks, 4u);
        EXPECT_EQ(log.find("FAILED"), std::string::npos);
        EXPECT_NE(log.find("\nERROR: CsRCompress: invalid handle"), std::string::npos);
        EXPECT_NE(log.find("\n>>ERROR: CsRCompress: Unknow Algorithmus.\n"), std::string::npos);
    }
    {
        // The hex-dump flag logs the output bytes. The first eight are the header: length 3
        // little-endian, 0x11, the magic, and parameter 0x8D.
        TraceCapture trace(CS_TRACE_HEXDUMP);
        uint8_t out[64];
        uint8_t abc[3] = {'a', 'b', 'c'};
        ASSERT_EQ(CsRCompress(handle, 3, abc, 3, out, 64, 0x01, nullptr, nullptr), CS_END);
        EXPECT_EQ(TraceCapture::Text(), "03 00 00 00 11 1f 9d 8d 61 c4 8c 01\n");
    }
}

TEST(CsTracing, DefaultTraceFileOnlyWhenTracing) {
    namespace fs = std::filesystem;
    fs::path old = fs::current_path();
    // A random name under the temporary directory keeps separate runs apart. The working directory
    // is switched there because the default trace file is created in the current directory.
    fs::path dir =
        fs::temp_directory_path() / ("cstrace-test-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    fs::current_path(dir);
    std::vector<uint8_t> text = test::TextData(100);
    uint8_t out[300];
    uint32_t read, written;
    // Without trace flags, no trace file is created.
    CsCompr(100, text.data(), 100, out, 300, 0x01, &read, &written, "a.cpp", 1);
    EXPECT_FALSE(fs::exists(dir / "cstrace.trc"));
    CsSetTraceFlags(16);
    CsCompr(100, text.data(), 100, out, 300, 0x01, &read, &written, "a.cpp", 2);
    CsSetTraceFlags(0);
    // The old working directory is restored before the file is read and the directory removed.
    fs::current_path(old);
    std::ifstream file(dir / "cstrace.trc");
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "CS: a.cpp(2): CsCompr:  option = 1  rc = 1\n");
    fs::remove_all(dir);
}

// Four threads each take their own handle and run six rounds, alternating the algorithm and
// varying the data size and seed. Failures go to a shared atomic counter that is checked after the
// join.
TEST(CsConcurrency, StreamsOnSeveralHandlesAtOnce) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            int handle = 0;
            if (CsGetFreeHandle(&handle) != 0) {
                ++failures;
                return;
            }
            for (int round = 0; round < 6; ++round) {
                std::vector<uint8_t> data = test::MixedData(30000 + 1000 * t, 10 * t + round);
                // An odd round + t selects LZW (0x01); an even one selects Deflate (0x23).
                uint32_t option = (round + t) % 2 ? 0x01u : 0x23u;
                test::CsRunResult packed = CompressOn(handle, data, option, 5000, 4000);
                // Decompression uses piece sizes different from compression, so the two directions
                // split the stream at different points.
                test::CsRunResult back = DecompressOn(handle, packed.out, 3000, 7000);
                if (packed.rc != CS_END || back.rc != CS_END || back.out != data)
                    ++failures;
            }
            // Each thread releases its handle, leaving the pool as it found it.
            CsReleaseHandle(handle);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace torvak
