#pragma once
// The Huffman stage of the Deflate compressor: collects the symbols of one block (literals
// and length/distance pairs) with their frequencies, decides when the block is full, and
// writes the block with either dynamic codes built for it or the fixed codes, whichever
// is shorter (equal sizes choose the fixed codes).

#include <cstdint>

#include "compress/DeflateBitWriter.h"
#include "compress/DeflateEncodeTables.h"
#include "compress/DeflateLevels.h"
#include "compress/DeflateTreeBuilder.h"

namespace torvak {

class DeflateBlockEncoder {
public:
    // Starts a stream: an empty block. Levels above 2 may end a block early when the
    // estimated coded size says that a new block would pay off.
    void Reset(int level);

    // Records a literal. blockBytes = input bytes the block covers so far (for the early
    // end estimate). Returns true when the block is full and must be flushed now.
    bool TallyLiteral(uint8_t c, int64_t blockBytes) {
        syms_[count_++] = c | kNoDistance << 9;
        litFreq_[c]++;
        return IsFull(blockBytes);
    }

    // Records a match (distance 1-32768, length 3-258); as TallyLiteral.
    bool TallyMatch(uint32_t distance, uint32_t length, int64_t blockBytes) {
        const uint32_t lc = length - deflate::kMinMatch;
        const uint32_t d = distance - 1;
        const uint32_t dc = static_cast<uint32_t>(deflate::DistanceCode(d));
        syms_[count_++] =
            (deflate::kLiterals + lc) | dc << 9 | (d - deflate::kDistanceTables.base[dc]) << 14;
        litFreq_[deflate::kLiterals + 1 + deflate::kLengthTables.code[lc]]++;
        distFreq_[dc]++;
        matches_++;
        return IsFull(blockBytes);
    }

    // Builds the codes of the block recorded so far and returns its exact size in bits:
    // the 3-bit block header, the code description of a dynamic block, the symbols and
    // the end-of-block code.
    uint64_t Prepare();

    // Writes the prepared block (final bit as given) and starts an empty one. The writer's
    // destination must hold (held bits + Prepare()) / 8 + 1 bytes plus 8 bytes of slack.
    void Write(DeflateBitWriter& out, bool final);

private:
    bool IsFull(int64_t blockBytes) {
        // Every match also takes a literal-buffer entry, so the symbol limit always comes
        // first and the match limit never decides.
        static_assert(deflate::kLiteralBufferLimit < deflate::kDistanceBufferLimit);
        if ((count_ & 0xFFF) == 0 && estimate_ && EndsEarly(blockBytes))
            return true;
        return count_ == deflate::kLiteralBufferLimit;
    }
    bool EndsEarly(int64_t blockBytes) const;
    void ClearBlock();
    // Run-length codes a tree's code lengths: counts the bit-length symbols and keeps them,
    // with their extra bits, for Write.
    void CodeLengths(const deflate::CodeEntry* tree, int maxCode);

    bool estimate_ = false;
    uint32_t count_ = 0;   // symbols in the block
    uint32_t matches_ = 0; // of which matches
    // Per symbol, ready for table-driven output without a branch: bits 0-8 the literal
    // byte or 256 + (length - 3); bits 9-13 the distance code (kNoDistance for a literal);
    // bits 14-26 the distance's extra bits.
    static constexpr uint32_t kNoDistance = deflate::kDistanceCodes;
    uint32_t syms_[deflate::kLiteralBufferLimit + 1];

    uint32_t litFreq_[deflate::kLitLenCodes];
    uint32_t distFreq_[deflate::kDistanceCodes];
    uint32_t blFreq_[deflate::kBitLengthCodes];
    // The run-length coded lengths of both trees: symbol in the low byte, extra bits above.
    uint16_t lengthItems_[deflate::kLitLenCodes + deflate::kDistanceCodes];
    uint32_t lengthItemCount_ = 0;
    deflate::CodeEntry litCodes_[deflate::kLitLenCodes + 1];
    deflate::CodeEntry distCodes_[deflate::kDistanceCodes + 1];
    deflate::CodeEntry blCodes_[deflate::kBitLengthCodes + 1];
    int litMax_ = 0;
    int distMax_ = 0;
    int blCodesSent_ = 0;
    bool dynamic_ = false;
    uint64_t blockBits_ = 0;
    DeflateTreeBuilder builder_;
};

} // namespace torvak
