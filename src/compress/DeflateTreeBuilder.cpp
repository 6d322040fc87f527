#include "compress/DeflateTreeBuilder.h"

namespace torvak {

namespace {
constexpr int kSmallest = 1; // heap index of the smallest element (the heap is 1-based)
} // namespace

void DeflateTreeBuilder::DownHeap(int k) {
    uint64_t v = pq_[k];
    int j = k << 1;
    while (j <= heapLen_) {
        // The smaller child (the right one when it compares smaller or equal).
        j += j < heapLen_ && Smaller(pq_[j + 1], pq_[j]);
        if (Smaller(v, pq_[j]))
            break;
        pq_[k] = pq_[j];
        k = j;
        j <<= 1;
    }
    pq_[k] = v;
}

int DeflateTreeBuilder::Build(const Alphabet& a, int64_t& optimalBits, int64_t& staticBits) {
    const int elems = a.elems;
    int maxCode = -1;
    int node = elems; // next internal node
    heapLen_ = 0;
    heapMax_ = kHeapSize;

    for (int n = 0; n < elems; ++n) {
        freq_[n] = a.freq[n];
        depth_[n] = 0;
        length_[n] = 0;
        if (freq_[n] != 0)
            pq_[++heapLen_] = Entry(maxCode = n);
    }

    // Force two codes of non-zero frequency, so that even a single symbol gets one bit.
    while (heapLen_ < 2) {
        int added = maxCode < 2 ? ++maxCode : 0;
        freq_[added] = 1;
        depth_[added] = 0;
        pq_[++heapLen_] = Entry(added);
        optimalBits--;
        if (a.staticTree)
            staticBits -= a.staticTree[added].length;
    }

    for (int n = heapLen_ / 2; n >= 1; --n)
        DownHeap(n);

    do {
        int n = NodeOf(pq_[kSmallest]);
        pq_[kSmallest] = pq_[heapLen_--];
        DownHeap(kSmallest);
        int m = NodeOf(pq_[kSmallest]);

        heap_[--heapMax_] = n; // nodes in order of increasing frequency
        heap_[--heapMax_] = m;

        freq_[node] = freq_[n] + freq_[m];
        depth_[node] = static_cast<uint16_t>((depth_[n] > depth_[m] ? depth_[n] : depth_[m]) + 1);
        parent_[n] = parent_[m] = static_cast<uint16_t>(node);
        pq_[kSmallest] = Entry(node++);
        DownHeap(kSmallest);
    } while (heapLen_ >= 2);

    heap_[--heapMax_] = NodeOf(pq_[kSmallest]);

    GenerateLengths(a, maxCode, optimalBits, staticBits);

    // Canonical codes.
    uint16_t next[deflate::kMaxBits + 2];
    uint32_t code = 0;
    next[0] = 0;
    for (int bits = 1; bits <= deflate::kMaxBits; ++bits) {
        code = (code + blCount_[bits - 1]) << 1;
        next[bits] = static_cast<uint16_t>(code);
    }
    for (int n = 0; n <= maxCode; ++n) {
        int len = length_[n];
        a.codes[n].length = static_cast<uint16_t>(len);
        a.codes[n].code =
            len == 0 ? 0 : static_cast<uint16_t>(deflate::FastBitReverse(next[len]++, len));
    }
    for (int n = maxCode + 1; n <= elems && n < kHeapSize; ++n)
        a.codes[n] = {};
    return maxCode;
}

void DeflateTreeBuilder::GenerateLengths(const Alphabet& a, int maxCode, int64_t& optimalBits,
                                         int64_t& staticBits) {
    const int maxLength = a.maxLength;
    int overflow = 0;
    for (int bits = 0; bits <= deflate::kMaxBits; ++bits)
        blCount_[bits] = 0;

    // Lengths from the tree, root first; a node deeper than allowed is clamped (and so
    // are its descendants, which take the clamped length of their parent plus one).
    length_[heap_[heapMax_]] = 0;
    int h;
    for (h = heapMax_ + 1; h < kHeapSize; ++h) {
        int n = heap_[h];
        int bits = length_[parent_[n]] + 1;
        if (bits > maxLength) {
            bits = maxLength;
            overflow++;
        }
        length_[n] = static_cast<uint16_t>(bits);
        if (n > maxCode)
            continue; // internal node
        blCount_[bits]++;
        int xbits = n >= a.extraBase ? a.extraBits[n - a.extraBase] : 0;
        int64_t f = freq_[n];
        optimalBits += f * (bits + xbits);
        if (a.staticTree)
            staticBits += f * (a.staticTree[n].length + xbits);
    }
    if (overflow == 0)
        return;

    // Make room: take a leaf from the deepest level below the maximum, move it one level
    // down and pair it with an overflowing leaf.
    do {
        int bits = maxLength - 1;
        while (blCount_[bits] == 0)
            bits--;
        blCount_[bits]--;
        blCount_[bits + 1] += 2;
        blCount_[maxLength]--;
        overflow -= 2;
    } while (overflow > 0);

    // Hand the lengths out again, longest to the least frequent (h is kHeapSize here).
    for (int bits = maxLength; bits != 0; --bits) {
        int n = blCount_[bits];
        while (n != 0) {
            int m = heap_[--h];
            if (m > maxCode)
                continue;
            if (length_[m] != bits) {
                optimalBits += (static_cast<int64_t>(bits) - length_[m]) * freq_[m];
                length_[m] = static_cast<uint16_t>(bits);
            }
            n--;
        }
    }
}

} // namespace torvak
