/*
 * Decodes a headered Deflate stream in pieces, writing straight into each call's output buffer.
 * Decompress checks the header on a first call, caps the output at the bytes still due, runs the
 * Run state machine, then counts the bytes produced and copies them into the circular window. Run
 * dispatches on state_: it reads block headers, hands dynamic headers to ReadDynamicHeader, and
 * decodes symbols, passing LitLen to DeflateFastLoop while the margins allow it and finishing
 * matches through CheckMatch and CopyMatch. Every partial value lives in a member, so a call can
 * stop at any bit and the next call resumes there.
 */
#include "compress/DeflateDecompressor.h"

#include "compress/CsCodes.h"
#include "compress/DeflateFastLoop.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>

namespace torvak {

namespace {

// Order in which a dynamic block sends the lengths of the code-length code.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// Fixed codes: literal/length lengths 8, 9, 7, 8 by range; 5 bits for all 32 distance codes.
struct FixedLengths {
    // Indexed by symbol; value-initialised in the constructor's member list so that the
    // constructor can be constexpr.
    uint8_t litLen[288];
    uint8_t distance[32];
    constexpr FixedLengths() : litLen(), distance() {
        // Symbols 0-143 get 8 bits, 144-255 get 9, 256-279 get 7 and 280-287 get 8.
        for (int i = 0; i < 288; ++i)
            litLen[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        for (int i = 0; i < 32; ++i)
            distance[i] = 5;
    }
};
// Built at compile time, so UseFixedTables never has to compute these lengths.
constexpr FixedLengths kFixed;

// Looks up the next code of `table`, pulling bytes until the buffer holds all of its bits.
// Returns false when the input runs out first. The code's bits stay in the buffer.
bool PeekCode(DeflateBitReader& bits, const uint8_t*& in, const uint8_t* end, const uint32_t* table,
              unsigned rootBits, uint32_t& entry) {
    for (;;) {
        // Below `count` the buffer may hold stale or zero bits, so the entry is trusted only once
        // its code length fits in the valid bits.
        entry = LookupDecodeEntry(table, rootBits, bits.buffer);
        if (DecodeEntry::CodeBits(entry) <= bits.count)
            return true;
        // Pulls one byte and retries; a subtable link may then lead to a different entry.
        if (!bits.Pull(in, end))
            return false;
    }
}

} // namespace

// tablesFixed_ is left as it is: tables_ still holds whatever was built last, so fixed tables from
// an earlier stream can be reused.
void DeflateDecompressor::Reset() {
    state_ = State::FillerCount;
    failCode_ = 0;
    finalBlock_ = false;
    declared_ = 0;
    produced_ = 0;
    bits_ = DeflateBitReader{};
    fillerBits_ = 0;
    index_ = 0;
    length_ = 0;
    distance_ = 0;
    windowPos_ = 0;
    windowFill_ = 0;
}

// Input and output lengths are signed so that negative values can be rejected; results are
// reported as uint32_t byte counts.
int DeflateDecompressor::Decompress(const uint8_t* in, int32_t inLength, uint8_t* out,
                                    int32_t outLength, uint32_t option, uint32_t* bytesRead,
                                    uint32_t* bytesWritten) {
    *bytesRead = 0;
    *bytesWritten = 0;
    // Each error goes through here, so later calls keep returning the same code until a new stream
    // is started.
    auto fail = [this](int code) {
        state_ = State::Failed;
        failCode_ = code;
        return code;
    };

    uint32_t headerBytes = 0;
    if (option & CS_OPT_FIRST) {
        Reset();
        // The length is checked before the null pointer so that neither check reads from `in`.
        if (inLength < CS_HEADER_SIZE || in == nullptr)
            return fail(CS_E_INPUT_SHORT);
        if (in[5] != CS_MAGIC_1 || in[6] != CS_MAGIC_2)
            return fail(CS_E_NOT_STREAM);
        if ((in[4] & CS_ALGO_MASK) != CS_ALGO_DEFLATE)
            return fail(CS_E_ALGORITHM);
        int32_t declared = CsReadHeader(in);
        if (declared < 0)
            return fail(CS_E_BAD_LENGTH);
        declared_ = static_cast<uint32_t>(declared);
        in += CS_HEADER_SIZE;
        inLength -= CS_HEADER_SIZE;
        headerBytes = CS_HEADER_SIZE;
        // A header with no body still counts as read, so the caller moves past those 8 bytes.
        if (inLength == 0) {
            *bytesRead = headerBytes;
            return CS_NEED_INPUT;
        }
    } else {
        // Sticky states are answered before any argument check, so they never touch the buffers.
        if (state_ == State::Failed)
            return failCode_;
        if (state_ == State::Done)
            return CS_END;
        if (inLength < 0)
            return fail(CS_E_INPUT_SHORT);
        // A call with no input and no room could not make progress.
        if (inLength == 0 && outLength <= 0)
            return fail(CS_E_NO_SPACE);
    }
    if (outLength < 0 || (outLength > 0 && out == nullptr))
        return fail(CS_E_NO_SPACE);
    if (inLength > 0 && in == nullptr)
        return fail(CS_E_INPUT_SHORT);

    // Bytes still due for the stream. For example, declared 1000 with 900 produced and 4096 of
    // space gives a limit of out + 100 with limitIsDeclared set.
    const uint32_t due = declared_ - produced_;
    const uint32_t space = static_cast<uint32_t>(outLength);
    Io io;
    io.in = in;
    io.inEnd = in + inLength;
    io.outBegin = out;
    io.out = out;
    io.limitIsDeclared = due <= space;
    io.limit = out + std::min(due, space);

    int rc = Run(io);
    const auto written = static_cast<uint32_t>(io.out - io.outBegin);
    produced_ += written;
    *bytesWritten = written;
    // After the final block, nothing more in this call's input is needed.
    if (rc == CS_END) {
        state_ = State::Done;
        *bytesRead = headerBytes + static_cast<uint32_t>(inLength);
        return rc;
    }
    *bytesRead = headerBytes + static_cast<uint32_t>(io.in - in);
    // On failure the window is not updated, because the stream cannot be resumed.
    if (rc < 0)
        return fail(rc);
    // Only this call's bytes are added, so the window holds the latest output before the next call
    // begins.
    KeepInWindow(out, written);
    return rc;
}

int DeflateDecompressor::Run(Io& io) {
    for (;;) {
        switch (state_) {
        case State::FillerCount:
            // The filler count is read once per stream, right after the header.
            if (!bits_.Need(2, io.in, io.inEnd))
                return CS_NEED_INPUT;
            fillerBits_ = bits_.Take(2);
            state_ = State::Filler;
            [[fallthrough]];
        case State::Filler:
            if (!bits_.Need(fillerBits_, io.in, io.inEnd))
                return CS_NEED_INPUT;
            bits_.Drop(fillerBits_);
            state_ = State::BlockHeader;
            [[fallthrough]];
        case State::BlockHeader: {
            if (!bits_.Need(3, io.in, io.inEnd))
                return CS_NEED_INPUT;
            finalBlock_ = bits_.Take(1) != 0;
            unsigned type = bits_.Take(2);
            // Fixed tables are loaded, and `break` re-enters the loop at LitLen.
            if (type == 1) {
                UseFixedTables();
                state_ = State::LitLen;
                break;
            }
            if (type != 2)
                return CS_E_BLOCK_TYPE; // stored blocks are not part of this format
            state_ = State::TableCounts;
            [[fallthrough]];
        }
        case State::TableCounts:
        case State::CodeLengthCodes:
        case State::CodeLengths:
        case State::CodeLengthRepeat:
            // ReadDynamicHeader returns 0 with state_ set to LitLen once both tables are built.
            if (int rc = ReadDynamicHeader(io); rc != 0)
                return rc;
            break;

        case State::LitLen: {
            if (io.inEnd - io.in >= kFastLoopInputMargin &&
                io.limit - io.out >= kFastLoopOutputMargin) {
                // The fast loop works on a copy of the bit reader and pointers. They are written
                // back below, whatever the reason it stopped.
                DeflateFastLoop fast{bits_,    io.in,   io.out,   io.inEnd, io.outBegin,
                                     io.limit, tables_, Window(), 0,        0};
                const auto stop = fast.Run();
                bits_ = fast.bits;
                io.in = fast.in;
                io.out = fast.out;
                if (stop == DeflateFastLoop::Stop::BadCode)
                    return CS_E_BAD_CODE;
                if (stop == DeflateFastLoop::Stop::EndOfBlock) {
                    if (int rc = EndOfBlock(io); rc != 0)
                        return rc;
                    break;
                }
                if (stop == DeflateFastLoop::Stop::Match) {
                    // A match longer than the output left: copy what fits, as below.
                    length_ = fast.matchLength;
                    distance_ = fast.matchDistance;
                    // The length and distance are checked here in the same way as for a match that
                    // the careful loop decodes.
                    if (int rc = CheckMatch(io); rc != 0)
                        return rc;
                    state_ = State::Copy;
                    break;
                }
            }
            // Near the end of the output, or of the input: one code at a time. Top the buffer
            // up eight bytes at once while that many are left (the fast path's refill, then
            // the bits above the count cleared), so that the lookups below pull no bytes.
            if (io.inEnd - io.in >= 8) {
                bits_.Refill(io.in);
                bits_.Clean();
            }
            uint32_t entry;
            if (!PeekCode(bits_, io.in, io.inEnd, tables_, kLitLenRootBits, entry))
                return CS_NEED_INPUT;
            if (entry & DecodeEntry::kLiteral) {
                // At a limit that marks the end of the declared length, another literal means the
                // stream is too long, so it is an error. At the end of the buffer the caller only
                // needs more space.
                if (io.out == io.limit)
                    return io.limitIsDeclared ? CS_E_BAD_CODE : CS_OUTPUT_FULL;
                // Bits are dropped only once the literal is certain to be written, so
                // CS_OUTPUT_FULL leaves the code in the buffer to be decoded again.
                bits_.Drop(DecodeEntry::CodeBits(entry));
                *io.out++ = static_cast<uint8_t>(DecodeEntry::Value(entry));
                break;
            }
            if (entry & DecodeEntry::kInvalid)
                return CS_E_BAD_CODE;
            bits_.Drop(DecodeEntry::CodeBits(entry));
            if (entry & DecodeEntry::kEndOfBlock) {
                if (int rc = EndOfBlock(io); rc != 0)
                    return rc;
                break;
            }
            // The length entry is kept in a member so that its extra bits can be read on a later
            // call.
            pendingEntry_ = entry;
            state_ = State::LengthExtra;
            [[fallthrough]];
        }
        case State::LengthExtra: {
            // The extra-bit count is the entry's total minus its code length. For example, a 7-bit
            // length code whose total is 8 has 1 extra bit, which is added to its base.
            unsigned extra =
                DecodeEntry::TotalBits(pendingEntry_) - DecodeEntry::CodeBits(pendingEntry_);
            if (!bits_.Need(extra, io.in, io.inEnd))
                return CS_NEED_INPUT;
            length_ = DecodeEntry::Value(pendingEntry_) + bits_.Take(extra);
            state_ = State::Distance;
            [[fallthrough]];
        }
        case State::Distance: {
            uint32_t entry;
            // The distance table sits at a fixed offset inside tables_.
            if (!PeekCode(bits_, io.in, io.inEnd, tables_ + kDistanceTableOffset, kDistanceRootBits,
                          entry))
                return CS_NEED_INPUT;
            if (entry & DecodeEntry::kInvalid)
                return CS_E_BAD_CODE;
            bits_.Drop(DecodeEntry::CodeBits(entry));
            pendingEntry_ = entry;
            state_ = State::DistanceExtra;
            [[fallthrough]];
        }
        case State::DistanceExtra: {
            unsigned extra =
                DecodeEntry::TotalBits(pendingEntry_) - DecodeEntry::CodeBits(pendingEntry_);
            if (!bits_.Need(extra, io.in, io.inEnd))
                return CS_NEED_INPUT;
            distance_ = DecodeEntry::Value(pendingEntry_) + bits_.Take(extra);
            // The match is checked before any byte of it is copied, so a bad match writes nothing.
            if (int rc = CheckMatch(io); rc != 0)
                return rc;
            state_ = State::Copy;
            [[fallthrough]];
        }
        case State::Copy: {
            // Copies only what fits. The rest stays in length_ so that a later call can resume in
            // Copy.
            auto count = std::min<unsigned>(length_, static_cast<unsigned>(io.limit - io.out));
            CopyMatch(io, count);
            length_ -= count;
            if (length_ != 0)
                return CS_OUTPUT_FULL; // CheckMatch made sure the declared length allows it
            state_ = State::LitLen;
            break;
        }
        case State::Done:
            return CS_END;
        case State::Failed:
            return failCode_;
        }
    }
}

int DeflateDecompressor::ReadDynamicHeader(Io& io) {
    switch (state_) {
    case State::TableCounts:
        // HLIT (5 bits), HDIST (5 bits) and HCLEN (4 bits) together take 14 bits. They are read in
        // one step so that resumption never has to split them.
        if (!bits_.Need(14, io.in, io.inEnd))
            return CS_NEED_INPUT;
        litLenCount_ = bits_.Take(5) + 257;
        distanceCount_ = bits_.Take(5) + 1;
        codeLengthCount_ = bits_.Take(4) + 4;
        // The raw fields allow up to 288 and 32 codes; any count above 286 or 30 is rejected.
        if (litLenCount_ > 286 || distanceCount_ > 30)
            return CS_E_TOO_MANY_CODES;
        // Lengths that are not sent must read as zero, so the array is cleared first.
        std::memset(codeLengthLengths_, 0, sizeof codeLengthLengths_);
        index_ = 0;
        state_ = State::CodeLengthCodes;
        [[fallthrough]];
    case State::CodeLengthCodes:
        for (; index_ < codeLengthCount_; ++index_) {
            if (!bits_.Need(3, io.in, io.inEnd))
                return CS_NEED_INPUT;
            // The i-th 3-bit value belongs to symbol kCodeLengthOrder[i]. For example, the first
            // value is the length for repeat symbol 16.
            codeLengthLengths_[kCodeLengthOrder[index_]] = static_cast<uint8_t>(bits_.Take(3));
        }
        if (int rc = BuildDecodeTable(codeLengthLengths_, 19, DecodeAlphabet::CodeLength,
                                      kCodeLengthRootBits, codeLengthTable_, kCodeLengthTableSize);
            rc != 0)
            return rc;
        index_ = 0;
        state_ = State::CodeLengths;
        [[fallthrough]];
    case State::CodeLengths:
    case State::CodeLengthRepeat: {
        // Indexed by symbol minus 16. Symbol 16 repeats the previous length 3-6 times, 17 writes
        // 3-10 zeros and 18 writes 11-138 zeros.
        static constexpr uint8_t kRepeatExtra[3] = {2, 3, 7};
        static constexpr uint8_t kRepeatBase[3] = {3, 3, 11};
        const unsigned total = litLenCount_ + distanceCount_;
        // A resumption inside CodeLengthRepeat skips the fast path, because that symbol's extra
        // bits are still pending.
        if (state_ == State::CodeLengths) {
            // While eight bytes of input are left: one refill per four symbols (a symbol
            // and its repeat count take at most 7 + 7 bits, and a refill leaves at least 56),
            // no byte-by-byte pulls. The code-length code is complete and at most 7 bits long,
            // so every main-table entry is a symbol. The bit reader and the position are
            // kept in locals, as the byte stores into lengths_ could otherwise alias them.
            DeflateBitReader bits = bits_;
            unsigned index = index_;
            const uint8_t* in = io.in;
            int rc = 0;
            // Once fewer than 8 bytes remain, the careful loop below finishes the lengths and can
            // stop at any bit.
            while (rc == 0 && index < total && io.inEnd - in >= 8) {
                bits.Refill(in);
                bits.Clean();
                for (int n = 0; n < 4 && index < total; ++n) {
                    // A main-table lookup alone is enough here; PeekCode is not needed.
                    const uint32_t entry = codeLengthTable_[bits.Bits(kCodeLengthRootBits)];
                    bits.Drop(DecodeEntry::CodeBits(entry));
                    const unsigned symbol = DecodeEntry::Value(entry);
                    if (symbol < 16) {
                        lengths_[index++] = static_cast<uint8_t>(symbol);
                        continue;
                    }
                    if (symbol == 16 && index == 0) {
                        rc = CS_E_BAD_CODE; // repeat of a length before the first one
                        break;
                    }
                    const unsigned kind = symbol - 16;
                    const unsigned count = kRepeatBase[kind] + bits.Take(kRepeatExtra[kind]);
                    // Both the literal/length and the distance lengths share one array, so a
                    // repeat may cross from one to the other but not past the end of both.
                    if (count > total - index) {
                        rc = CS_E_BAD_CODE; // repeat runs past the number of lengths
                        break;
                    }
                    const uint8_t value = symbol == 16 ? lengths_[index - 1] : 0;
                    std::memset(lengths_ + index, value, count);
                    index += count;
                }
            }
            // The local copies are written back whether or not an error occurred.
            bits_ = bits;
            index_ = index;
            io.in = in;
            if (rc != 0)
                return rc;
        }
        while (index_ < total) {
            if (state_ == State::CodeLengths) {
                uint32_t entry;
                if (!PeekCode(bits_, io.in, io.inEnd, codeLengthTable_, kCodeLengthRootBits, entry))
                    return CS_NEED_INPUT;
                bits_.Drop(DecodeEntry::CodeBits(entry));
                unsigned symbol = DecodeEntry::Value(entry);
                if (symbol < 16) {
                    lengths_[index_++] = static_cast<uint8_t>(symbol);
                    continue;
                }
                // This check mirrors the one in the fast path, so both paths reject the same
                // input.
                if (symbol == 16 && index_ == 0)
                    return CS_E_BAD_CODE; // repeat of a length before the first one
                repeatSymbol_ = symbol;
                // The repeat symbol is stored so that its extra bits can be read after a stop for
                // input.
                state_ = State::CodeLengthRepeat;
            }
            const unsigned kind = repeatSymbol_ - 16;
            if (!bits_.Need(kRepeatExtra[kind], io.in, io.inEnd))
                return CS_NEED_INPUT;
            unsigned count = kRepeatBase[kind] + bits_.Take(kRepeatExtra[kind]);
            if (count > total - index_)
                return CS_E_BAD_CODE; // repeat runs past the number of lengths
            uint8_t value = repeatSymbol_ == 16 ? lengths_[index_ - 1] : 0;
            std::memset(lengths_ + index_, value, count);
            index_ += count;
            state_ = State::CodeLengths;
        }
        // Cleared before building, because tables_ is being overwritten. A failed build must not
        // leave the fixed tables marked as present.
        tablesFixed_ = false;
        if (int rc = BuildDecodeTable(lengths_, litLenCount_, DecodeAlphabet::LitLen,
                                      kLitLenRootBits, tables_, kLitLenTableSize);
            rc != 0)
            return rc;
        // The distance lengths start right after the litLenCount_ literal/length lengths in
        // lengths_.
        if (int rc = BuildDecodeTable(lengths_ + litLenCount_, distanceCount_,
                                      DecodeAlphabet::Distance, kDistanceRootBits,
                                      tables_ + kDistanceTableOffset, kDistanceTableSize);
            rc != 0)
            return rc;
        state_ = State::LitLen;
        return 0;
    }
    default:
        // Run only sends the four header states here.
        assert(false && "not in a dynamic block header");
        return CS_E_BAD_CODE;
    }
}

void DeflateDecompressor::UseFixedTables() {
    // Consecutive fixed blocks, or fixed blocks in later streams, reuse the tables already built.
    if (tablesFixed_)
        return;
    [[maybe_unused]] int rc = BuildDecodeTable(kFixed.litLen, 288, DecodeAlphabet::LitLen,
                                               kLitLenRootBits, tables_, kLitLenTableSize);
    // The fixed lengths form valid codes, so a failed build can only be checked in debug builds.
    assert(rc == 0);
    rc = BuildDecodeTable(kFixed.distance, 32, DecodeAlphabet::Distance, kDistanceRootBits,
                          tables_ + kDistanceTableOffset, kDistanceTableSize);
    assert(rc == 0);
    tablesFixed_ = true;
}

int DeflateDecompressor::EndOfBlock(Io& io) {
    // A non-final block is followed directly by the next block header.
    if (!finalBlock_) {
        state_ = State::BlockHeader;
        return 0;
    }
    // The final block must bring the output to exactly the declared length.
    if (produced_ + static_cast<uint32_t>(io.out - io.outBegin) != declared_)
        return CS_E_BAD_CODE;
    return CS_END;
}

int DeflateDecompressor::CheckMatch(const Io& io) const {
    // Total bytes of the stream so far: earlier calls plus this call.
    const uint32_t total = produced_ + static_cast<uint32_t>(io.out - io.outBegin);
    if (distance_ > total)
        return CS_E_BAD_CODE; // reaches before the start of the stream
    // Both checks are made before the copy. This is why Copy may treat a remaining length as a
    // lack of buffer space, never as an overrun of the declared length.
    if (length_ > declared_ - total)
        return CS_E_BAD_CODE; // would produce more than the declared length
    return 0;
}

void DeflateDecompressor::CopyMatch(Io& io, unsigned count) {
    // The window is passed along so that bytes before outBegin can be taken from it. The copies
    // below take their source from this call's output.
    uint8_t* op = CopyFromWindow(io.out, io.outBegin, distance_, count, Window());
    if (count <= distance_) {
        // Source and target do not overlap.
        std::memcpy(op, op - distance_, count);
        op += count;
    } else {
        // Overlapping source and target are copied byte by byte so that the pattern repeats. For
        // example, distance 1 and count 5 write the previous byte five times.
        for (; count > 0; --count, ++op)
            *op = op[-static_cast<std::ptrdiff_t>(distance_)];
    }
    io.out = op;
}

DeflateWindowView DeflateDecompressor::Window() const {
    return {window_, kWindowSize, windowPos_, windowFill_};
}

void DeflateDecompressor::KeepInWindow(const uint8_t* data, uint32_t size) {
    // Only the last 16384 bytes can be referenced, so a large output replaces the window outright.
    if (size >= kWindowSize) {
        std::memcpy(window_, data + size - kWindowSize, kWindowSize);
        windowPos_ = 0;
        windowFill_ = kWindowSize;
        return;
    }
    if (size == 0)
        return;
    // The copy wraps around the end of the window. For example, windowPos_ 16000 with 1000 bytes
    // puts 384 bytes at the end and 616 at the start, and the new windowPos_ is 17000 & 16383 =
    // 616.
    const uint32_t first = std::min(size, kWindowSize - windowPos_);
    std::memcpy(window_ + windowPos_, data, first);
    std::memcpy(window_, data + first, size - first);
    // The mask works because kWindowSize is a power of two.
    windowPos_ = (windowPos_ + size) & (kWindowSize - 1);
    windowFill_ = std::min(windowFill_ + size, kWindowSize);
}

} // namespace torvak
