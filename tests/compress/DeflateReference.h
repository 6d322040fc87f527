/*
 * A simple transcription of the stream compressor, kept as an oracle for comparing output streams.
 * Run writes a fixed header and the caller's filler bits, then deflate() runs the lazy-match loop
 * over a sliding window. Each literal or match goes into the symbol buffers through ct_tally,
 * which also counts symbol frequencies. When those buffers fill, or the early-flush estimate
 * fires, flush_block builds Huffman trees from the counts and writes the block with either dynamic
 * or fixed codes. All bits go through send_bits into the shared output vector.
 */
#pragma once
// TEST ORACLE: a deliberately plain transcription of the stream compressor's algorithm,
// byte by byte and bit by bit, used only to check that the optimised DeflateCompressor
// produces exactly the same stream. It keeps the classic layout: 32 KiB window with a
// 16 KiB slide, a rolling hash, symbol buffers with a flag bit per symbol, trees whose
// frequency/code and parent/length fields share storage, and a 16-bit bit buffer.
// It compresses a whole input in one go; the filler bits are given by the caller.
//
// Shared by tests/compress and fuzz/deflate_compress.cpp; header-only for that reason.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace torvak::test {

// The instance holds all compressor state, so each Compress call uses a fresh object and starts
// from zeroed tables.
class DeflateReference {
public:
    // Returns the complete stream: 8-byte header, filler, blocks, padding, 0x00 byte.
    static std::vector<uint8_t> Compress(const uint8_t* data, size_t size, int level,
                                         unsigned fillerCount, unsigned fillerBits) {
        // The object holds tens of kilobytes of arrays, so it is created on the heap rather than
        // the stack.
        auto state = std::make_unique<DeflateReference>();
        return state->Run(data, size, level, fillerCount, fillerBits);
    }

    DeflateReference() = default;

private:
    // ---- constants ----
    static constexpr int MIN_MATCH = 3, MAX_MATCH = 258;
    // Lookahead needed before a match search: the longest match, plus the next MIN_MATCH bytes for
    // hashing, plus one.
    static constexpr int MIN_LOOKAHEAD = MAX_MATCH + MIN_MATCH + 1;
    // The window buffer is two WSIZE halves; WMASK turns an absolute window position into a prev[]
    // slot.
    static constexpr unsigned WSIZE = 16384, WMASK = WSIZE - 1;
    // Matches are searched only this far back, which leaves room for MIN_LOOKAHEAD bytes before a
    // slide.
    static constexpr unsigned MAX_DIST = WSIZE - MIN_LOOKAHEAD;
    // A match of exactly MIN_MATCH bytes farther back than this is dropped in favour of literals.
    static constexpr unsigned TOO_FAR = 4096;
    // The 14-bit hash shifts by 5 per byte, so after three more updates a byte has moved past the
    // mask and the hash depends only on the last three bytes.
    static constexpr unsigned HASH_MASK = 0x3FFF, H_SHIFT = 5;
    // Each buffer holds one entry per symbol: one byte per literal or match length in l_buf, and
    // one distance per match in d_buf.
    static constexpr unsigned LIT_BUFSIZE = 16384, DIST_BUFSIZE = 16384;
    static constexpr int MAX_BITS = 15, MAX_BL_BITS = 7;
    static constexpr int LENGTH_CODES = 29, LITERALS = 256, END_BLOCK = 256;
    static constexpr int L_CODES = LITERALS + 1 + LENGTH_CODES, D_CODES = 30, BL_CODES = 19;
    static constexpr int HEAP_SIZE = 2 * L_CODES + 1;
    static constexpr int REP_3_6 = 16, REPZ_3_10 = 17, REPZ_11_138 = 18;
    static constexpr int STORED_BLOCK = 0, STATIC_TREES = 1, DYN_TREES = 2;

    // Indexed by length code; entries are added to base_length when tr_init builds length_code.
    static constexpr int extra_lbits[LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr int extra_dbits[D_CODES] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                 4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    static constexpr int extra_blbits[BL_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0, 2, 3, 7};
    // Code-length code lengths are sent in this order, so unused trailing entries can be left out
    // of the header.
    static constexpr uint8_t bl_order[BL_CODES] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};

    // Each field is read under two names at different stages: freq while counting and code after
    // gen_codes, dad while building the tree and len once bit lengths are set.
    struct ct_data {
        union {
            uint16_t freq;
            uint16_t code;
        } fc;
        union {
            uint16_t dad;
            uint16_t len;
        } dl;
    };
    // extra_base is the first symbol that carries extra bits, elems is the symbol count, and
    // build_tree sets max_code to the highest symbol in use.
    struct tree_desc {
        ct_data* dyn_tree;
        ct_data* static_tree;
        const int* extra_bits;
        int extra_base;
        int elems;
        int max_length;
        int max_code;
    };

    // ---- state ----
    std::vector<uint8_t> out;
    // Bits are filled from the least significant end; bi_valid counts how many low bits of bi_buf
    // are pending.
    uint16_t bi_buf = 0;
    int bi_valid = 0;

    // Holds two WSIZE halves; fill_window copies the upper half down once the buffer is full.
    uint8_t window[2 * WSIZE + 4] = {};
    // Hash chain heads hold absolute window positions; 0 means an empty chain, so position 0 is
    // never offered as a candidate.
    uint16_t head[HASH_MASK + 1] = {};
    // prev[pos & WMASK] links each inserted position to the previous one with the same hash.
    uint16_t prev[WSIZE] = {};
    unsigned ins_h = 0;
    unsigned strstart = 0, lookahead = 0, match_start = 0, prev_match = 0;
    long block_start = 0;
    unsigned prev_length = 0, match_length = 0;
    int match_available = 0, eofile = 0;
    const uint8_t* input = nullptr;
    size_t input_size = 0, input_pos = 0;
    int level = 2;
    unsigned good_match = 0, max_lazy_match = 0, max_chain_length = 0;

    uint8_t l_buf[LIT_BUFSIZE] = {};
    uint16_t d_buf[DIST_BUFSIZE] = {};
    // One flag byte per eight symbols; bit i is set when symbol i of that group is a match.
    uint8_t flag_buf[LIT_BUFSIZE / 8] = {};
    unsigned last_lit = 0, last_dist = 0, last_flags = 0;
    // flags collects the current group of eight, and flag_bit marks the position of the next
    // symbol in it.
    uint8_t flags = 0, flag_bit = 1;

    ct_data dyn_ltree[HEAP_SIZE] = {};
    ct_data dyn_dtree[2 * D_CODES + 1] = {};
    ct_data static_ltree[L_CODES + 2] = {};
    ct_data static_dtree[D_CODES] = {};
    ct_data bl_tree[2 * BL_CODES + 1] = {};
    tree_desc l_desc{}, d_desc{}, bl_desc{};
    // Shared scratch for the number of codes of each bit length, used by tr_init, gen_bitlen and
    // gen_codes.
    uint16_t bl_count[MAX_BITS + 1] = {};
    // heap[1..heap_len] is the priority queue; nodes removed from it are stored downward from
    // heap_max for gen_bitlen.
    int heap[2 * L_CODES + 1] = {};
    int heap_len = 0, heap_max = 0;
    uint8_t depth[2 * L_CODES + 1] = {};
    // Maps match length minus MIN_MATCH (0..255) to a length code.
    uint8_t length_code[MAX_MATCH - MIN_MATCH + 1] = {};
    // Entries 0..255 map distances (minus one) below 256 directly; entries 256 and up are indexed
    // by the distance shifted right by 7.
    uint8_t dist_code[512] = {};
    int base_length[LENGTH_CODES] = {};
    int base_dist[D_CODES] = {};
    // Estimated bit sizes of the current block under dynamic and fixed codes, updated by
    // gen_bitlen, build_tree and build_bl_tree.
    unsigned long opt_len = 0, static_len = 0;

    // ---- bit output ----
    void put_byte(unsigned c) { out.push_back(static_cast<uint8_t>(c)); }
    void put_short(unsigned w) {
        put_byte(w & 0xff);
        put_byte((w >> 8) & 0xff);
    }
    // When the value does not fit, its low bits fill bi_buf, 16 bits are written and the rest
    // starts the new buffer. Example: bi_valid 14, length 5 writes 2 bits now, then keeps value >>
    // 2 with bi_valid 3.
    void send_bits(unsigned value, int length) {
        if (bi_valid > 16 - length) {
            bi_buf |= static_cast<uint16_t>(value << bi_valid);
            put_short(bi_buf);
            bi_buf = static_cast<uint16_t>(value >> (16 - bi_valid));
            bi_valid += length - 16;
        } else {
            bi_buf |= static_cast<uint16_t>(value << bi_valid);
            bi_valid += length;
        }
    }
    // Pads the last partial byte with zeros and writes at most two bytes.
    void bi_windup() {
        if (bi_valid > 8)
            put_short(bi_buf);
        else if (bi_valid > 0)
            put_byte(bi_buf);
        bi_buf = 0;
        bi_valid = 0;
    }
    // Huffman codes are sent low bit first, so codes are stored bit-reversed; bi_reverse(0b110, 3)
    // gives 0b011.
    static unsigned bi_reverse(unsigned code, int len) {
        unsigned res = 0;
        do {
            res |= code & 1;
            code >>= 1, res <<= 1;
        } while (--len > 0);
        return res >> 1;
    }
    void send_code(int c, const ct_data* tree) { send_bits(tree[c].fc.code, tree[c].dl.len); }

    // ---- trees ----
    int d_code(unsigned dist) const {
        // dist is the distance minus one. Example: 300 is above 255, so index 256 + (300 >> 7) =
        // 258 is used, which tr_init fills with code 16.
        return dist < 256 ? dist_code[dist] : dist_code[256 + (dist >> 7)];
    }

    // Builds the length and distance lookup tables and the fixed trees, sets up the three tree
    // descriptors, and then clears the block counters.
    void tr_init() {
        int n, code, length = 0, dist = 0;
        for (code = 0; code < LENGTH_CODES - 1; code++) {
            base_length[code] = length;
            for (n = 0; n < (1 << extra_lbits[code]); n++)
                length_code[length++] = static_cast<uint8_t>(code);
        }
        // Codes 0..27 fill all 256 entries, so the last entry (match length 258) is overwritten
        // with code 28, which has no extra bits.
        length_code[length - 1] = static_cast<uint8_t>(code);
        for (code = 0; code < 16; code++) {
            base_dist[code] = dist;
            for (n = 0; n < (1 << extra_dbits[code]); n++)
                dist_code[dist++] = static_cast<uint8_t>(code);
        }
        // Codes 0..15 cover distances 0..255 exactly; the remaining codes are tabled at a
        // granularity of 128.
        dist >>= 7;
        for (; code < D_CODES; code++) {
            base_dist[code] = dist << 7;
            for (n = 0; n < (1 << (extra_dbits[code] - 7)); n++)
                dist_code[256 + dist++] = static_cast<uint8_t>(code);
        }
        int bits;
        for (bits = 0; bits <= MAX_BITS; bits++)
            bl_count[bits] = 0;
        // These are the fixed literal/length code lengths; bl_count is filled so gen_codes can
        // assign canonical codes.
        n = 0;
        while (n <= 143)
            static_ltree[n++].dl.len = 8, bl_count[8]++;
        while (n <= 255)
            static_ltree[n++].dl.len = 9, bl_count[9]++;
        while (n <= 279)
            static_ltree[n++].dl.len = 7, bl_count[7]++;
        while (n <= 287)
            static_ltree[n++].dl.len = 8, bl_count[8]++;
        // The two entries past L_CODES are given lengths too, so they complete the fixed code.
        gen_codes(static_ltree, L_CODES + 1);
        // All fixed distance codes are 5 bits, so their codes are just the bit-reversed code
        // numbers.
        for (n = 0; n < D_CODES; n++) {
            static_dtree[n].dl.len = 5;
            static_dtree[n].fc.code = static_cast<uint16_t>(bi_reverse(n, 5));
        }
        l_desc = {dyn_ltree, static_ltree, extra_lbits, LITERALS + 1, L_CODES, MAX_BITS, 0};
        d_desc = {dyn_dtree, static_dtree, extra_dbits, 0, D_CODES, MAX_BITS, 0};
        bl_desc = {bl_tree, nullptr, extra_blbits, 0, BL_CODES, MAX_BL_BITS, 0};
        init_block();
    }

    // Must run after each block is sent, because gen_codes has overwritten the frequency fields
    // with codes.
    void init_block() {
        for (int n = 0; n < L_CODES; n++)
            dyn_ltree[n].fc.freq = 0;
        for (int n = 0; n < D_CODES; n++)
            dyn_dtree[n].fc.freq = 0;
        for (int n = 0; n < BL_CODES; n++)
            bl_tree[n].fc.freq = 0;
        // The end-of-block symbol is sent once in every block, so it starts with a count of 1.
        dyn_ltree[END_BLOCK].fc.freq = 1;
        opt_len = static_len = 0;
        last_lit = last_dist = last_flags = 0;
        flags = 0;
        flag_bit = 1;
    }

    // Ties in frequency go to the shallower subtree, which keeps the built tree from growing
    // deeper than needed.
    static bool smaller(const ct_data* tree, int n, int m, const uint8_t* depth) {
        return tree[n].fc.freq < tree[m].fc.freq ||
               (tree[n].fc.freq == tree[m].fc.freq && depth[n] <= depth[m]);
    }

    // Sifts heap[k] down until both children are no smaller.
    void pqdownheap(ct_data* tree, int k) {
        int v = heap[k];
        int j = k << 1;
        while (j <= heap_len) {
            if (j < heap_len && smaller(tree, heap[j + 1], heap[j], depth))
                j++;
            if (smaller(tree, v, heap[j], depth))
                break;
            heap[k] = heap[j];
            k = j;
            j <<= 1;
        }
        heap[k] = v;
    }

    // Walks the sorted nodes root-first, so each node's length is its parent's plus one. It clamps
    // lengths to max_length and counts leaves per length in bl_count. It also adds each leaf's
    // cost to opt_len and its fixed-code cost to static_len.
    void gen_bitlen(tree_desc* desc) {
        ct_data* tree = desc->dyn_tree;
        const int* extra = desc->extra_bits;
        int base = desc->extra_base, max_code = desc->max_code, max_length = desc->max_length;
        ct_data* stree = desc->static_tree;
        int h, n, m, bits, xbits, overflow = 0;
        unsigned f;
        for (bits = 0; bits <= MAX_BITS; bits++)
            bl_count[bits] = 0;
        // The root at heap_max gets length 0; the parent's length has replaced the parent's dad
        // field by the time each child is read.
        tree[heap[heap_max]].dl.len = 0;
        for (h = heap_max + 1; h < HEAP_SIZE; h++) {
            n = heap[h];
            bits = tree[tree[n].dl.dad].dl.len + 1;
            if (bits > max_length)
                bits = max_length, overflow++;
            tree[n].dl.len = static_cast<uint16_t>(bits);
            // Indices above max_code are internal nodes; they are not coded and add no cost.
            if (n > max_code)
                continue;
            bl_count[bits]++;
            xbits = 0;
            if (n >= base)
                xbits = extra[n - base];
            f = tree[n].fc.freq;
            opt_len += static_cast<unsigned long>(f) * (bits + xbits);
            if (stree)
                static_len += static_cast<unsigned long>(f) * (stree[n].dl.len + xbits);
        }
        // With overflow, leaves are moved off the deepest level. Each step moves a shorter leaf
        // down one level next to a new sibling, freeing two slots at max_length.
        if (overflow == 0)
            return;
        do {
            bits = max_length - 1;
            while (bl_count[bits] == 0)
                bits--;
            bl_count[bits]--;
            bl_count[bits + 1] += 2;
            bl_count[max_length]--;
            overflow -= 2;
        } while (overflow > 0);
        // Lengths are then handed back to the leaves in heap order, longest first, and opt_len is
        // corrected for each changed leaf.
        for (bits = max_length; bits != 0; bits--) {
            n = bl_count[bits];
            while (n != 0) {
                m = heap[--h];
                if (m > max_code)
                    continue;
                if (tree[m].dl.len != static_cast<unsigned>(bits)) {
                    opt_len += (static_cast<long>(bits) - static_cast<long>(tree[m].dl.len)) *
                               static_cast<long>(tree[m].fc.freq);
                    tree[m].dl.len = static_cast<uint16_t>(bits);
                }
                n--;
            }
        }
    }

    // Assigns canonical codes: within each length, codes rise with symbol number, and each length
    // starts after the last code of the shorter length, doubled.
    void gen_codes(ct_data* tree, int max_code) {
        uint16_t next_code[MAX_BITS + 1];
        uint16_t code = 0;
        for (int bits = 1; bits <= MAX_BITS; bits++)
            next_code[bits] = code = static_cast<uint16_t>((code + bl_count[bits - 1]) << 1);
        for (int n = 0; n <= max_code; n++) {
            int len = tree[n].dl.len;
            if (len == 0)
                continue;
            tree[n].fc.code = static_cast<uint16_t>(bi_reverse(next_code[len]++, len));
        }
    }

    // Builds a Huffman tree from the frequencies in desc, then sets lengths and codes for all
    // symbols up to max_code. Internal nodes are numbered from elems upward.
    void build_tree(tree_desc* desc) {
        ct_data* tree = desc->dyn_tree;
        ct_data* stree = desc->static_tree;
        int elems = desc->elems;
        int n, m, max_code = -1, node = elems;
        // heap_max starts past the end, and combined nodes are pushed downward from there.
        heap_len = 0, heap_max = HEAP_SIZE;
        for (n = 0; n < elems; n++) {
            if (tree[n].fc.freq != 0) {
                heap[++heap_len] = max_code = n;
                depth[n] = 0;
            } else {
                tree[n].dl.len = 0;
            }
        }
        // A valid code needs at least two symbols, so symbols with frequency 1 are added.
        // Decrementing opt_len and static_len offsets the one-bit cost gen_bitlen will later
        // charge for each of them.
        while (heap_len < 2) {
            int added = heap[++heap_len] = (max_code < 2 ? ++max_code : 0);
            tree[added].fc.freq = 1;
            depth[added] = 0;
            opt_len--;
            if (stree)
                static_len -= stree[added].dl.len;
        }
        desc->max_code = max_code;
        // Turns the unordered array into a heap, starting from the last parent.
        for (n = heap_len / 2; n >= 1; n--)
            pqdownheap(tree, n);
        // Takes the two least frequent nodes, records them in sorted order, and replaces them with
        // a parent whose depth is one more than the deeper child.
        do {
            n = heap[1];
            heap[1] = heap[heap_len--];
            pqdownheap(tree, 1);
            m = heap[1];
            heap[--heap_max] = n;
            heap[--heap_max] = m;
            tree[node].fc.freq = static_cast<uint16_t>(tree[n].fc.freq + tree[m].fc.freq);
            depth[node] = static_cast<uint8_t>((depth[n] >= depth[m] ? depth[n] : depth[m]) + 1);
            tree[n].dl.dad = tree[m].dl.dad = static_cast<uint16_t>(node);
            heap[1] = node++;
            pqdownheap(tree, 1);
        } while (heap_len >= 2);
        // The remaining node is the root, stored last at heap_max.
        heap[--heap_max] = heap[1];
        gen_bitlen(desc);
        gen_codes(tree, max_code);
    }

    // Counts how often each code-length symbol will be used when the run-length coded lengths of
    // tree are sent. send_tree later follows the same run logic.
    void scan_tree(ct_data* tree, int max_code) {
        int n, prevlen = -1, curlen, nextlen = tree[0].dl.len, count = 0;
        int max_count = 7, min_count = 4;
        if (nextlen == 0)
            max_count = 138, min_count = 3;
        // The guard differs from every real length, so the final run ends at max_code; send_tree
        // relies on scan_tree having set it.
        tree[max_code + 1].dl.len = 0xffff; // guard
        for (n = 0; n <= max_code; n++) {
            curlen = nextlen;
            nextlen = tree[n + 1].dl.len;
            // Runs of zeros may reach 138. Other runs use one explicit length followed by 3..6
            // repeats, and runs shorter than min_count are sent as single lengths.
            if (++count < max_count && curlen == nextlen)
                continue;
            else if (count < min_count)
                bl_tree[curlen].fc.freq = static_cast<uint16_t>(bl_tree[curlen].fc.freq + count);
            else if (curlen != 0) {
                // A run that continues the previous length needs no new explicit length. Example:
                // five 8s after a 7 give one 8 and REP_3_6 for the other four.
                if (curlen != prevlen)
                    bl_tree[curlen].fc.freq++;
                bl_tree[REP_3_6].fc.freq++;
            } else if (count <= 10)
                bl_tree[REPZ_3_10].fc.freq++;
            else
                bl_tree[REPZ_11_138].fc.freq++;
            count = 0;
            prevlen = curlen;
            if (nextlen == 0)
                max_count = 138, min_count = 3;
            else if (curlen == nextlen)
                max_count = 6, min_count = 3;
            else
                max_count = 7, min_count = 4;
        }
    }

    // Must run after scan_tree and build_bl_tree, so the guard entry and bl_tree codes are in
    // place.
    void send_tree(ct_data* tree, int max_code) {
        int n, prevlen = -1, curlen, nextlen = tree[0].dl.len, count = 0;
        int max_count = 7, min_count = 4;
        if (nextlen == 0)
            max_count = 138, min_count = 3;
        for (n = 0; n <= max_code; n++) {
            curlen = nextlen;
            nextlen = tree[n + 1].dl.len;
            if (++count < max_count && curlen == nextlen)
                continue;
            else if (count < min_count) {
                do {
                    send_code(curlen, bl_tree);
                } while (--count != 0);
            } else if (curlen != 0) {
                // Example: a run of 5 after a different length sends the length once, leaving
                // count 4, so REP_3_6 is sent with 4 - 3 = 1 in 2 bits.
                if (curlen != prevlen) {
                    send_code(curlen, bl_tree);
                    count--;
                }
                send_code(REP_3_6, bl_tree);
                send_bits(count - 3, 2);
            } else if (count <= 10) {
                send_code(REPZ_3_10, bl_tree);
                send_bits(count - 3, 3);
            } else {
                send_code(REPZ_11_138, bl_tree);
                send_bits(count - 11, 7);
            }
            count = 0;
            prevlen = curlen;
            if (nextlen == 0)
                max_count = 138, min_count = 3;
            else if (curlen == nextlen)
                max_count = 6, min_count = 3;
            else
                max_count = 7, min_count = 4;
        }
    }

    // Returns the index into bl_order of the last nonzero code-length length; at least four
    // entries are always sent.
    int build_bl_tree() {
        int max_blindex;
        scan_tree(dyn_ltree, l_desc.max_code);
        scan_tree(dyn_dtree, d_desc.max_code);
        build_tree(&bl_desc);
        for (max_blindex = BL_CODES - 1; max_blindex >= 3; max_blindex--)
            if (bl_tree[bl_order[max_blindex]].dl.len != 0)
                break;
        // Adds 3 bits for each code-length length sent, plus the 5-, 5- and 4-bit count fields
        // that send_all_trees writes.
        opt_len += 3 * (max_blindex + 1) + 5 + 5 + 4;
        return max_blindex;
    }

    // Arguments are code counts, and each header field holds the count less its minimum.
    void send_all_trees(int lcodes, int dcodes, int blcodes) {
        send_bits(lcodes - 257, 5);
        send_bits(dcodes - 1, 5);
        send_bits(blcodes - 4, 4);
        for (int rank = 0; rank < blcodes; rank++)
            send_bits(bl_tree[bl_order[rank]].dl.len, 3);
        send_tree(dyn_ltree, lcodes - 1);
        send_tree(dyn_dtree, dcodes - 1);
    }

    // Replays the buffered symbols: a literal is its byte code; a match is a length code plus
    // extra bits, then a distance code plus extra bits.
    void compress_block(const ct_data* ltree, const ct_data* dtree) {
        unsigned dist, lx = 0, dx = 0, fx = 0, code;
        int lc, extra;
        uint8_t flag = 0;
        if (last_lit != 0)
            do {
                // A new flag byte is loaded every eight symbols, and its low bit belongs to the
                // current symbol.
                if ((lx & 7) == 0)
                    flag = flag_buf[fx++];
                lc = l_buf[lx++];
                // For matches, l_buf holds the length minus MIN_MATCH, and d_buf holds the
                // distance minus one.
                if ((flag & 1) == 0) {
                    send_code(lc, ltree);
                } else {
                    code = length_code[lc];
                    send_code(code + LITERALS + 1, ltree);
                    extra = extra_lbits[code];
                    if (extra != 0) {
                        lc -= base_length[code];
                        send_bits(lc, extra);
                    }
                    dist = d_buf[dx++];
                    code = d_code(dist);
                    send_code(code, dtree);
                    extra = extra_dbits[code];
                    if (extra != 0) {
                        dist -= base_dist[code];
                        send_bits(dist, extra);
                    }
                }
                flag >>= 1;
            } while (lx < last_lit);
        send_code(END_BLOCK, ltree);
    }

    // eof marks the last block. Only dynamic or fixed blocks are written, chosen by their
    // estimated byte sizes; ties go to fixed codes.
    void flush_block(int eof) {
        // Stores the partly filled flag byte so compress_block can read the final group.
        flag_buf[last_flags] = flags;
        build_tree(&l_desc);
        build_tree(&d_desc);
        int max_blindex = build_bl_tree();
        // The 3 is the block header; adding 7 before the shift rounds up to whole bytes.
        unsigned long opt_lenb = (opt_len + 3 + 7) >> 3;
        unsigned long static_lenb = (static_len + 3 + 7) >> 3;
        if (opt_lenb < static_lenb) {
            send_bits((DYN_TREES << 1) + eof, 3);
            send_all_trees(l_desc.max_code + 1, d_desc.max_code + 1, max_blindex + 1);
            compress_block(dyn_ltree, dyn_dtree);
        } else {
            send_bits((STATIC_TREES << 1) + eof, 3);
            compress_block(static_ltree, static_dtree);
        }
        // Clears the counts after sending, since the trees are rebuilt from fresh counts for the
        // next block.
        init_block();
        // Only the final block is padded to a byte boundary and followed by a zero byte.
        if (eof) {
            bi_windup();
            put_byte(0);
        }
    }

    // Records one symbol: dist 0 means lc is a literal byte; otherwise dist is the match distance
    // and lc is the length minus MIN_MATCH. Returns nonzero when the block should be flushed.
    int ct_tally(unsigned dist, unsigned lc) {
        l_buf[last_lit++] = static_cast<uint8_t>(lc);
        if (dist == 0) {
            dyn_ltree[lc].fc.freq++;
        } else {
            // Distances are stored minus one, so distance 1 maps to code 0.
            dist--;
            dyn_ltree[length_code[lc] + LITERALS + 1].fc.freq++;
            dyn_dtree[d_code(dist)].fc.freq++;
            d_buf[last_dist++] = static_cast<uint16_t>(dist);
            flags |= flag_bit;
        }
        flag_bit = static_cast<uint8_t>(flag_bit << 1);
        // After every eighth symbol, the completed flag byte is stored and a new group starts.
        if ((last_lit & 7) == 0) {
            flag_buf[last_flags++] = flags;
            flags = 0, flag_bit = 1;
        }
        // Above level 2, every 4096 symbols, the output is estimated as 8 bits per symbol plus 5
        // bits and extra bits per distance. The block is flushed early if fewer than half the
        // symbols are matches and the estimate is below half the input consumed.
        if (level > 2 && (last_lit & 0xfff) == 0) {
            unsigned long out_length = static_cast<unsigned long>(last_lit) * 8;
            unsigned long in_length = static_cast<unsigned long>(strstart - block_start);
            for (int dcode = 0; dcode < D_CODES; dcode++)
                out_length +=
                    static_cast<unsigned long>(dyn_dtree[dcode].fc.freq) * (5 + extra_dbits[dcode]);
            out_length >>= 3;
            if (last_dist < last_lit / 2 && out_length < in_length / 2)
                return 1;
        }
        // One slot of l_buf is kept free, and a full d_buf also forces a flush.
        return last_lit == LIT_BUFSIZE - 1 || last_dist == DIST_BUFSIZE;
    }

    // ---- matching ----
    void update_hash(unsigned c) { ins_h = ((ins_h << H_SHIFT) ^ c) & HASH_MASK; }
    // Hashes the three bytes starting at s, which requires ins_h to already include the bytes at s
    // and s+1. It then links s at the head of its chain and returns the previous head (0 if none).
    unsigned insert_string(unsigned s) {
        update_hash(window[s + MIN_MATCH - 1]);
        unsigned match_head = head[ins_h];
        prev[s & WMASK] = static_cast<uint16_t>(match_head);
        head[ins_h] = static_cast<uint16_t>(s);
        return match_head;
    }

    // Walks the hash chain from cur_match and returns the longest match found. That length is at
    // least prev_length, and match_start is changed only when a strictly longer match is found.
    unsigned longest_match(unsigned cur_match) {
        unsigned chain_length = max_chain_length;
        unsigned best_len = prev_length;
        // Candidates at or below limit are too far back; the 0 links of emptied chains also stop
        // the walk here.
        unsigned limit = strstart > MAX_DIST ? strstart - MAX_DIST : 0;
        // Only the valid input ahead of strstart takes part in a comparison.
        unsigned maxlen = lookahead < static_cast<unsigned>(MAX_MATCH) ? lookahead : MAX_MATCH;
        const uint8_t* scan = window + strstart;
        // When the previous match is already good, only a quarter of the chain is searched.
        if (prev_length >= good_match)
            chain_length >>= 2;
        do {
            const uint8_t* match = window + cur_match;
            // Cheap rejection first: a candidate can only beat best_len if it matches at best_len,
            // at best_len - 1 and at 0.
            if (best_len >= maxlen || match[best_len] != scan[best_len] ||
                match[best_len - 1] != scan[best_len - 1] || match[0] != scan[0])
                continue;
            unsigned len = 0;
            while (len < maxlen && match[len] == scan[len])
                len++;
            if (len > best_len) {
                match_start = cur_match;
                best_len = len;
                if (len >= static_cast<unsigned>(MAX_MATCH))
                    break;
            }
        } while ((cur_match = prev[cur_match & WMASK]) > limit && --chain_length != 0);
        return best_len;
    }

    // Called only while lookahead is below MIN_LOOKAHEAD. It slides when the buffer is exactly
    // full and sets eofile only when no input remains.
    void fill_window() {
        unsigned more = 2 * WSIZE - lookahead - strstart;
        // After the slide, positions below WSIZE become 0 (empty chain). The match_start, strstart
        // and block_start positions shift down with the data.
        if (more == 0) {
            std::memcpy(window, window + WSIZE, WSIZE);
            match_start -= WSIZE;
            strstart -= WSIZE;
            block_start -= static_cast<long>(WSIZE);
            for (unsigned n = 0; n <= HASH_MASK; n++)
                head[n] = static_cast<uint16_t>(head[n] >= WSIZE ? head[n] - WSIZE : 0);
            for (unsigned n = 0; n < WSIZE; n++)
                prev[n] = static_cast<uint16_t>(prev[n] >= WSIZE ? prev[n] - WSIZE : 0);
            more = WSIZE;
        }
        if (input_pos >= input_size) {
            eofile = 1;
            return;
        }
        size_t n = input_size - input_pos;
        if (n > more)
            n = more;
        std::memcpy(window + strstart + lookahead, input + input_pos, n);
        input_pos += n;
        lookahead += static_cast<unsigned>(n);
    }

    // Lazy matching: a match found at one position is emitted only if the next position does not
    // find a longer one. Until then, the byte it starts at stays pending as match_available.
    void deflate() {
        unsigned hash_head;
        while (lookahead < static_cast<unsigned>(MIN_LOOKAHEAD) && !eofile)
            fill_window();
        // Primes the rolling hash with the first two bytes so insert_string(0) hashes bytes 0..2.
        ins_h = 0;
        update_hash(window[0]);
        update_hash(window[1]);
        match_length = MIN_MATCH - 1;
        prev_length = MIN_MATCH - 1;

        while (lookahead != 0) {
            hash_head = insert_string(strstart);
            prev_length = match_length, prev_match = match_start;
            match_length = MIN_MATCH - 1;
            // Searches only when the chain is not empty, the previous match is shorter than
            // max_lazy_match, and the candidate is within MAX_DIST.
            if (hash_head != 0 && prev_length < max_lazy_match &&
                strstart - hash_head <= MAX_DIST) {
                match_length = longest_match(hash_head);
                if (match_length > lookahead)
                    match_length = lookahead;
                // A minimum-length match this far away is dropped to MIN_MATCH - 1, so it is not
                // used.
                if (match_length == static_cast<unsigned>(MIN_MATCH) &&
                    strstart - match_start > TOO_FAR)
                    match_length--;
            }
            int flush;
            // The previous match started at strstart - 1 and is no worse than the current one, so
            // it is emitted, and every position it covers is inserted into the hash.
            if (prev_length >= static_cast<unsigned>(MIN_MATCH) && match_length <= prev_length) {
                flush = ct_tally(strstart - 1 - prev_match, prev_length - MIN_MATCH);
                // Example: prev_length 5 removes 4 from lookahead, and the loop inserts three
                // positions. The final increment then leaves strstart at the match start plus 5.
                lookahead -= prev_length - 1;
                prev_length -= 2;
                do {
                    strstart++;
                    insert_string(strstart);
                } while (--prev_length != 0);
                match_available = 0;
                match_length = MIN_MATCH - 1;
                strstart++;
            } else if (match_available) {
                flush = ct_tally(0, window[strstart - 1]);
                strstart++;
                lookahead--;
            } else {
                // Nothing is pending yet: the current byte waits one step to see whether the next
                // position finds a longer match.
                flush = 0;
                match_available = 1;
                strstart++;
                lookahead--;
            }
            if (flush) {
                flush_block(0);
                block_start = static_cast<long>(strstart) - 1; // strstart before its last advance
            }
            // Keeps enough lookahead for the next search, or reads until input runs out.
            while (lookahead < static_cast<unsigned>(MIN_LOOKAHEAD) && !eofile)
                fill_window();
        }
        // A byte still pending at the end is emitted as a literal before the final block. Empty
        // input gives a final block holding only the end-of-block code.
        if (match_available)
            ct_tally(0, window[strstart - 1]);
        flush_block(1);
    }

    // lvl indexes the settings table, so it must be 0..9. fillerCount must fit in 2 bits, because
    // it is sent in a 2-bit field before the filler bits.
    std::vector<uint8_t> Run(const uint8_t* data, size_t size, int lvl, unsigned fillerCount,
                             unsigned fillerBits) {
        // Each row gives good_match, max_lazy_match and max_chain_length for one level.
        static constexpr unsigned table[10][3] = {
            {0, 0, 0},    {4, 4, 16},    {6, 8, 16},    {8, 16, 32},     {8, 32, 64},
            {8, 64, 128}, {8, 128, 256}, {8, 128, 512}, {32, 258, 1024}, {32, 258, 4096}};
        level = lvl;
        good_match = table[lvl][0];
        max_lazy_match = table[lvl][1];
        max_chain_length = table[lvl][2];
        input = data;
        input_size = size;
        // The input size is written as 4 bytes, low byte first, truncated to 32 bits.
        uint32_t len = static_cast<uint32_t>(size);
        for (int i = 0; i < 4; i++)
            put_byte((len >> (8 * i)) & 0xff);
        put_byte(0x12);
        put_byte(0x1f);
        put_byte(0x9d);
        put_byte(static_cast<unsigned>(lvl));
        // Filler bits share the bit buffer with the first block, so no byte alignment comes
        // between them.
        send_bits(fillerCount, 2);
        if (fillerCount)
            send_bits(fillerBits, static_cast<int>(fillerCount));
        // Tables must be built before deflate, because ct_tally uses length_code and dist_code.
        tr_init();
        deflate();
        return out;
    }
};

} // namespace torvak::test
