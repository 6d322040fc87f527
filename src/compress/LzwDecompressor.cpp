/*
 * Decodes an LZW code stream in resumable steps. Decompress checks the arguments and, on a first
 * call, parses the header and resets the tables; then Run drives the state machine. In the Literal
 * and Code states, Run asks ReadCode for the next code and passes it to Decode, which writes that
 * code's string onto a stack in reverse and adds one table entry. In the Emit state, Run pops that
 * stack into the output, bounded by the output room and remaining_. The group bytes, skip_, the
 * stack and the state all live in members, so a call that runs out of input or output returns and
 * the next call resumes at the same bit.
 */
#include "compress/LzwDecompressor.h"

#include "compress/CsCallChecks.h"
#include "compress/CsCodes.h"

#include <cstring>

namespace torvak {

namespace {

constexpr int kInitialBits = 9;
constexpr int kMaxAcceptedBits = 14;
constexpr int kClearCode = 256;
constexpr int kFirstFreeCode = 257;

} // namespace

int LzwDecompressor::Fail(int code) {
    state_ = State::Failed;
    failCode_ = code;
    return code;
}

// Reads the next code. Returns false, keeping everything read so far, when the input of the
// call ends first.
bool LzwDecompressor::ReadCode(int* code) {
    // A new group starts in three cases: the next free code needs one more bit, a clear code was
    // just decoded, or the group cannot hold another code. For example, at 9 bits a group is 72
    // bits, so after eight codes 72 + 9 > 72. On the very first code groupSize_ is 0, so the first
    // group starts here too.
    if (freeCode_ > maxCode_ || clearPending_ || bitOffset_ + bits_ > groupSize_ * 8) {
        // Start a new group; whatever the old one still holds is padding.
        if (freeCode_ > maxCode_) {
            ++bits_;
            // At maxBits_, maxCode_ becomes maxMaxCode_. Decode never raises freeCode_ above
            // maxMaxCode_, so from then on the width stops growing.
            maxCode_ = bits_ == maxBits_ ? maxMaxCode_ : (1 << bits_) - 1;
        }
        // The clear case is handled after the widening, so when both hold, the width ends at 9.
        if (clearPending_) {
            bits_ = kInitialBits;
            maxCode_ = (1 << kInitialBits) - 1;
            clearPending_ = false;
        }
        // Bytes of the old group not yet received still sit in the input and must be passed over.
        // When the group was fully read, or on the first group, this adds 0.
        skip_ += groupSize_ - groupFill_;
        groupSize_ = bits_;
        groupFill_ = 0;
        bitOffset_ = 0;
    }
    if (skip_ > 0) {
        int32_t available = inLength_ - inPos_;
        int32_t take = skip_ < available ? skip_ : available;
        inPos_ += take;
        skip_ -= static_cast<int>(take);
        // The skip may span several calls; skip_ keeps the rest.
        if (skip_ > 0)
            return false;
    }
    // The number of group bytes that hold the code's last bit. For example, bitOffset_ 63 and 9
    // bits give (63 + 9 + 7) >> 3 = 9 bytes.
    int needed = (bitOffset_ + bits_ + 7) >> 3;
    if (groupFill_ < needed) {
        int32_t available = inLength_ - inPos_;
        // Takes as much of the rest of the group as the input offers, not just the bytes needed,
        // so later codes of the group find their bytes already buffered.
        int32_t take = groupSize_ - groupFill_;
        if (take > available)
            take = available;
        if (take > 0) {
            std::memcpy(group_ + groupFill_, in_ + inPos_, static_cast<size_t>(take));
            inPos_ += take;
            groupFill_ += static_cast<int>(take);
        }
        if (groupFill_ < needed)
            return false;
    }
    const uint8_t* p = group_ + (bitOffset_ >> 3);
    // Three bytes cover a code of up to 14 bits at any bit offset (7 + 14 = 21 bits). Bytes beyond
    // the needed ones only feed bits that the mask removes.
    uint32_t value = p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    *code = static_cast<int>((value >> (bitOffset_ & 7)) & ((1u << bits_) - 1));
    bitOffset_ += bits_;
    return true;
}

// Turns one code into the bytes of its string on the stack (last byte at the bottom) and
// extends the table.
int LzwDecompressor::Decode(int code) {
    // The first code of a table adds no entry; it only seeds previousCode_ and firstByte_.
    if (state_ == State::Literal) {
        if (code >= kClearCode)
            return Fail(CS_E_LZW_CODE);
        previousCode_ = code;
        firstByte_ = code;
        stack_[0] = static_cast<uint8_t>(code);
        stackSize_ = 1;
        state_ = State::Emit;
        return 0;
    }
    // Without block mode, freeCode_ starts at 256, so 256 is an ordinary table code.
    if (code == kClearCode && blockMode_) {
        // The table starts again with the next code, which is a byte; the clear code itself
        // keeps number 256, so the first new entry is 257.
        freeCode_ = kFirstFreeCode;
        clearPending_ = true;
        state_ = State::Literal;
        return 0;
    }
    int current = code;
    int size = 0;
    if (code >= freeCode_) {
        // Only the string being defined right now (previous string + its first byte) may be
        // referenced before it is in the table, and only if there is room to define it.
        if (code > freeCode_ || freeCode_ >= maxMaxCode_)
            return Fail(CS_E_LZW_CODE);
        // For example, with the previous string "ab" and code == freeCode_, 'a' goes to the bottom
        // and the walk of "ab" puts 'b' then 'a' above it; popping yields "aba".
        stack_[size++] = static_cast<uint8_t>(firstByte_);
        code = previousCode_;
    }
    // Each entry points to a smaller code, so the walk ends at a byte. The bound leaves room for
    // the byte pushed after the loop.
    while (code >= 256) {
        if (size >= kStackSize - 1)
            return Fail(CS_E_LZW_CODE);
        stack_[size++] = suffix_[code];
        code = prefix_[code];
    }
    // firstByte_ is set before the entry is added, so the new entry is the previous string plus
    // the first byte of this one.
    firstByte_ = code;
    stack_[size++] = static_cast<uint8_t>(code);
    // Once the table is full, codes still decode but no entry is added.
    if (freeCode_ < maxMaxCode_) {
        prefix_[freeCode_] = static_cast<uint16_t>(previousCode_);
        suffix_[freeCode_] = static_cast<uint8_t>(firstByte_);
        ++freeCode_;
    }
    previousCode_ = current;
    stackSize_ = size;
    state_ = State::Emit;
    return 0;
}

int LzwDecompressor::Run() {
    for (;;) {
        switch (state_) {
        case State::Emit: {
            uint32_t count = static_cast<uint32_t>(stackSize_);
            uint32_t room = static_cast<uint32_t>(outLength_ - outPos_);
            if (count > room)
                count = room;
            // Capping by remaining_ keeps the output within the declared length, even if the last
            // string reaches past it.
            if (count > remaining_)
                count = remaining_;
            uint8_t* op = out_ + outPos_;
            const uint8_t* sp = stack_ + stackSize_;
            for (uint32_t i = 0; i < count; ++i)
                op[i] = *--sp;
            stackSize_ -= static_cast<int>(count);
            outPos_ += static_cast<int32_t>(count);
            remaining_ -= count;
            // Returns as soon as the declared length is reached, leaving any unread input and
            // stack bytes behind.
            if (remaining_ == 0) {
                state_ = State::Ended;
                return CS_END;
            }
            if (stackSize_ > 0)
                return CS_OUTPUT_FULL;
            state_ = State::Code;
            break;
        }
        case State::Literal:
        case State::Code: {
            int code;
            // The state is unchanged, so the next call reads the same code again.
            if (!ReadCode(&code))
                return CS_NEED_INPUT;
            int rc = Decode(code);
            if (rc < 0)
                return rc;
            break;
        }
        case State::Ended:
            return CS_END;
        case State::Failed:
            return failCode_;
        case State::Idle:
            return CS_E_NOT_STREAM;
        }
    }
}

int LzwDecompressor::Decompress(const uint8_t* in, int32_t inLength, uint8_t* out,
                                int32_t outLength, uint32_t option, uint32_t* bytesRead,
                                uint32_t* bytesWritten) {
    uint32_t spareRead, spareWritten;
    bytesRead = CsClearedCount(bytesRead, spareRead);
    bytesWritten = CsClearedCount(bytesWritten, spareWritten);

    bool first = (option & CS_OPT_FIRST) != 0;
    if (!first) {
        if (state_ == State::Idle)
            return CS_E_NOT_STREAM;
        if (state_ == State::Failed)
            return failCode_;
        if (state_ == State::Ended)
            return CS_END;
    }
    if (int rc = CsCheckArguments(in, inLength, first ? CS_HEADER_SIZE : 0, out, outLength); rc < 0)
        return Fail(rc);

    in_ = in;
    inLength_ = inLength;
    inPos_ = 0;
    out_ = out;
    outLength_ = outLength;
    outPos_ = 0;

    if (first) {
        // Header layout as used here: byte 4 is the algorithm, bytes 5 and 6 are the magic, and
        // byte 7 holds the block-mode flag 0x80 and, in its low five bits, the maximum width.
        if (in[5] != CS_MAGIC_1 || in[6] != CS_MAGIC_2)
            return Fail(CS_E_NOT_STREAM);
        if ((in[4] & CS_ALGO_MASK) != CS_ALGO_LZW)
            return Fail(CS_E_ALGORITHM);
        int32_t declared = CsReadHeader(in);
        if (declared < 0)
            return Fail(CS_E_BAD_LENGTH);
        maxBits_ = in[7] & 0x1F;
        if (maxBits_ > kMaxAcceptedBits)
            return Fail(CS_E_LZW_BITS);
        blockMode_ = (in[7] & 0x80) != 0;
        maxMaxCode_ = 1 << maxBits_;
        bits_ = kInitialBits;
        maxCode_ = (1 << kInitialBits) - 1;
        freeCode_ = blockMode_ ? kFirstFreeCode : kClearCode;
        clearPending_ = false;
        groupSize_ = groupFill_ = bitOffset_ = skip_ = 0;
        stackSize_ = 0;
        // Codes below 256 stand for their own byte; their prefix is never read, because the walk
        // stops there.
        for (int i = 0; i < 256; ++i) {
            prefix_[i] = 0;
            suffix_[i] = static_cast<uint8_t>(i);
        }
        remaining_ = static_cast<uint32_t>(declared);
        inPos_ = CS_HEADER_SIZE;
        state_ = State::Literal;
        if (remaining_ == 0) {
            state_ = State::Ended;
            *bytesRead = CS_HEADER_SIZE;
            return CS_END;
        }
        if (inLength == CS_HEADER_SIZE) {
            *bytesRead = CS_HEADER_SIZE;
            return outLength == 0 ? CS_OUTPUT_FULL : CS_NEED_INPUT;
        }
    }

    // On a first call inPos_ starts at 8, so the header is counted in bytesRead.
    int rc = Run();
    *bytesRead = static_cast<uint32_t>(inPos_);
    *bytesWritten = static_cast<uint32_t>(outPos_);
    return rc;
}

} // namespace torvak
