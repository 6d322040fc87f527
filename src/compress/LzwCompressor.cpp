#include "compress/LzwCompressor.h"

#include "compress/CsCallChecks.h"
#include "compress/CsCodes.h"

#include <cstring>
#include <limits>

namespace torvak {

namespace {

constexpr int kInitialBits = 9;
constexpr int kMaxBits = 13;
constexpr int kMaxMaxCode = 1 << kMaxBits; // 8192: codes 0..8191 can be assigned
constexpr int kClearCode = 256;
constexpr int kFirstFreeCode = 257;
constexpr int kHashShift = 5;
constexpr int32_t kCheckGap = 4096; // input bytes between two ratio checks

} // namespace

int LzwCompressor::Fail(int code) {
    state_ = State::Failed;
    failCode_ = code;
    return code;
}

void LzwCompressor::Start(int32_t declaredLength) {
    state_ = State::Coding;
    declared_ = declaredLength;
    consumed_ = 0;
    produced_ = CS_HEADER_SIZE;
    prefix_ = -1;
    bits_ = kInitialBits;
    maxCode_ = (1 << kInitialBits) - 1;
    freeCode_ = kFirstFreeCode;
    clearPending_ = false;
    ratio_ = 0;
    checkpoint_ = kCheckGap;
    bitOffset_ = 0;
    std::memset(group_, 0, sizeof group_);
    queueStart_ = queueEnd_ = 0;
    std::memset(hashKeys_, 0xFF, sizeof hashKeys_);
}

// Hands out the first count bytes of the group buffer (straight to the caller's output while
// nothing is queued and there is room, the rest to the queue) and clears the buffer.
void LzwCompressor::EmitGroup(int count) {
    produced_ += static_cast<uint32_t>(count);
    int done = 0;
    if (QueueEmpty()) {
        int32_t room = outLength_ - outPos_;
        done = count < room ? count : static_cast<int>(room);
        if (done > 0) {
            std::memcpy(out_ + outPos_, group_, static_cast<size_t>(done));
            outPos_ += done;
        }
    }
    if (done < count) {
        if (queueEnd_ + (count - done) > kQueueSize) {
            std::memmove(queue_, queue_ + queueStart_,
                         static_cast<size_t>(queueEnd_ - queueStart_));
            queueEnd_ -= queueStart_;
            queueStart_ = 0;
        }
        std::memcpy(queue_ + queueEnd_, group_ + done, static_cast<size_t>(count - done));
        queueEnd_ += count - done;
    }
    std::memset(group_, 0, sizeof group_);
}

// Moves queued bytes to the caller's output as far as there is room.
void LzwCompressor::Drain() {
    int32_t room = outLength_ - outPos_;
    int count = queueEnd_ - queueStart_;
    if (count > room)
        count = static_cast<int>(room);
    if (count > 0) {
        std::memcpy(out_ + outPos_, queue_ + queueStart_, static_cast<size_t>(count));
        outPos_ += count;
        queueStart_ += count;
    }
    if (queueStart_ == queueEnd_)
        queueStart_ = queueEnd_ = 0;
}

// Appends one code of bits_ bits to the group; a full group goes out. Then, when the next
// free code no longer fits the width or a clear code was just written, the group goes out
// whole and the width changes.
void LzwCompressor::PutCode(int code) {
    uint8_t* p = group_ + (bitOffset_ >> 3);
    uint32_t value = static_cast<uint32_t>(code) << (bitOffset_ & 7);
    p[0] = static_cast<uint8_t>(p[0] | value);
    p[1] = static_cast<uint8_t>(p[1] | value >> 8);
    p[2] = static_cast<uint8_t>(p[2] | value >> 16);
    bitOffset_ += bits_;
    if (bitOffset_ == bits_ * 8) {
        EmitGroup(bits_);
        bitOffset_ = 0;
    }
    if (freeCode_ > maxCode_ || clearPending_) {
        if (bitOffset_ > 0) {
            EmitGroup(bits_);
            bitOffset_ = 0;
        }
        if (clearPending_) {
            bits_ = kInitialBits;
            maxCode_ = (1 << kInitialBits) - 1;
            clearPending_ = false;
        } else {
            ++bits_;
            maxCode_ = bits_ == kMaxBits ? kMaxMaxCode : (1 << bits_) - 1;
        }
    }
}

// Codes up to count input bytes. Stops early, after the byte whose codes filled the output,
// when output bytes had to be queued; *used is the number of bytes taken.
int LzwCompressor::CodeInput(const uint8_t* in, int32_t count, int32_t* used) {
    int32_t i = 0;
    while (i < count) {
        int c = in[i++];
        ++consumed_;
        if (prefix_ < 0) {
            prefix_ = c;
            continue;
        }
        int32_t key = (c << kMaxBits) + prefix_;
        int slot = (c << kHashShift) ^ prefix_;
        if (hashKeys_[slot] == key) {
            prefix_ = hashCodes_[slot];
            continue;
        }
        if (hashKeys_[slot] >= 0) {
            // Secondary probe; the table always has empty slots (at most 7935 of its 9001
            // slots are used), so the walk ends. The bound guards that invariant.
            int step = slot == 0 ? 1 : kHashSize - slot;
            bool hit = false;
            for (int probes = 0;; ++probes) {
                if (probes >= kHashSize) {
                    *used = i;
                    return Fail(CS_E_HASH);
                }
                slot -= step;
                if (slot < 0)
                    slot += kHashSize;
                if (hashKeys_[slot] == key) {
                    hit = true;
                    break;
                }
                if (hashKeys_[slot] <= 0)
                    break;
            }
            if (hit) {
                prefix_ = hashCodes_[slot];
                continue;
            }
        }
        PutCode(prefix_);
        prefix_ = c;
        if (freeCode_ < kMaxMaxCode) {
            hashCodes_[slot] = static_cast<uint16_t>(freeCode_++);
            hashKeys_[slot] = key;
        } else if (consumed_ >= checkpoint_) {
            checkpoint_ = consumed_ + kCheckGap;
            int32_t ratio;
            if (consumed_ < 0x800000) {
                ratio = static_cast<int32_t>((static_cast<int64_t>(consumed_) << 8) / produced_);
            } else {
                uint32_t scaled = produced_ >> 8;
                ratio = scaled == 0
                            ? std::numeric_limits<int32_t>::max()
                            : static_cast<int32_t>(static_cast<uint32_t>(consumed_) / scaled);
            }
            if (ratio > ratio_) {
                ratio_ = ratio;
            } else {
                ratio_ = 0;
                std::memset(hashKeys_, 0xFF, sizeof hashKeys_);
                freeCode_ = kFirstFreeCode;
                clearPending_ = true;
                PutCode(kClearCode);
            }
        }
        if (!QueueEmpty())
            break;
    }
    *used = i;
    return 0;
}

int LzwCompressor::Compress(int32_t declaredLength, const uint8_t* in, int32_t inLength,
                            uint8_t* out, int32_t outLength, uint32_t option, uint32_t* bytesRead,
                            uint32_t* bytesWritten) {
    uint32_t spareRead, spareWritten;
    bytesRead = CsClearedCount(bytesRead, spareRead);
    bytesWritten = CsClearedCount(bytesWritten, spareWritten);

    bool first = (option & CS_OPT_FIRST) != 0;
    if (!first) {
        if (state_ == State::Idle)
            return CS_E_ALGORITHM; // no stream was started on this object
        if (state_ == State::Failed)
            return failCode_;
    }
    if (int rc = CsCheckArguments(in, inLength, 0, out, outLength); rc < 0)
        return Fail(rc);

    out_ = out;
    outLength_ = outLength;
    outPos_ = 0;
    if (first) {
        if (outLength < CS_HEADER_SIZE)
            return Fail(CS_E_OUTPUT_SHORT);
        if (declaredLength < 1)
            return Fail(CS_E_BAD_LENGTH);
        Start(declaredLength);
        uint8_t algorithm = CS_FORMAT_VERSION | CS_ALGO_LZW | (option & CS_OPT_BLOCK_CRC);
        CsWriteHeader(out, declaredLength, algorithm, CS_LZW_PARAMETER);
        outPos_ = CS_HEADER_SIZE;
    } else {
        Drain();
    }

    int32_t used = 0;
    if (state_ == State::Coding && QueueEmpty()) {
        int32_t wanted = declared_ - consumed_;
        if (inLength < wanted)
            wanted = inLength;
        int rc = CodeInput(in, wanted, &used);
        if (rc < 0)
            return rc;
        if (consumed_ == declared_ && QueueEmpty()) {
            // End of input: the last string's code, then whatever of the group is used.
            PutCode(prefix_);
            if (bitOffset_ > 0) {
                EmitGroup((bitOffset_ + 7) / 8);
                bitOffset_ = 0;
            }
            state_ = State::Ended;
        }
    }
    *bytesRead = static_cast<uint32_t>(used);
    *bytesWritten = static_cast<uint32_t>(outPos_);
    if (!QueueEmpty())
        return CS_OUTPUT_FULL;
    return state_ == State::Ended ? CS_END : CS_NEED_INPUT;
}

} // namespace torvak
