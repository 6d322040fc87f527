#include "compress/ArchiveChecksum.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TORVAK_CHECKSUM_CLMUL 1
#endif

namespace torvak {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// kTables[0] is the classic byte table; kTables[k][b] is the register contribution of byte b
// followed by k zero bytes, which lets the slice-by-8 loop handle eight bytes per step.
struct Tables {
    uint32_t t[8][256];
};

constexpr Tables MakeTables() {
    Tables tables{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t crc = b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ kPolynomial : crc >> 1;
        tables.t[0][b] = crc;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t prev = tables.t[k - 1][b];
            tables.t[k][b] = (prev >> 8) ^ tables.t[0][prev & 0xFF];
        }
    return tables;
}

constexpr Tables kTables = MakeTables();
static_assert(kTables.t[0][1] == 0x77073096u);

inline uint32_t Bytewise(uint32_t crc, const uint8_t* p, size_t n) {
    const auto& t0 = kTables.t[0];
    while (n--)
        crc = (crc >> 8) ^ t0[(crc ^ *p++) & 0xFF];
    return crc;
}

uint32_t SliceBy8(uint32_t crc, const uint8_t* p, size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        const auto& t = kTables.t;
        while (n >= 8) {
            uint32_t lo, hi;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + 4, 4);
            lo ^= crc;
            crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^
                  t[4][lo >> 24] ^ t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^
                  t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
            p += 8;
            n -= 8;
        }
    }
    return Bytewise(crc, p, n);
}

#ifdef TORVAK_CHECKSUM_CLMUL

// Folding constants of the reflected polynomial: pairs (x^(d+32) mod P, x^(d-32) mod P),
// bit-reflected and shifted, for fold distances d of 512 bits (four lanes) and 128 bits (one
// lane); then the 64-to-32-bit step and the Barrett pair (P, floor(x^64 / P)).
alignas(16) constexpr uint64_t kFold4[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr uint64_t kFold1[2] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr uint64_t kFold64[2] = {0x0163cd6124, 0x0000000000};
alignas(16) constexpr uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};

// Constants of the wide path (512-bit registers, each four 128-bit lanes): fold distances of
// 2048 bits (four registers), and of 384 and 256 bits (lanes of one register onto its last).
alignas(16) constexpr uint64_t kFold16[2] = {0x011542778a, 0x01322d1430};
alignas(16) constexpr uint64_t kFold3[2] = {0x003db1ecdc, 0x0174359406};
alignas(16) constexpr uint64_t kFold2[2] = {0x00f1da05aa, 0x015a546366};

// One 128-bit lane x moved forward by the distance of constant pair k, xored with next.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold128(__m128i x, __m128i k,
                                                                __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}

// The register from a 128-bit remainder x1 followed by n (a multiple of 16) more bytes at p.
__attribute__((target("pclmul,sse4.1"))) uint32_t Reduce(__m128i x1, const uint8_t* p, size_t n) {
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
    while (n >= 16) {
        x1 = Fold128(x1, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        n -= 16;
    }

    // 128 -> 64 bits.
    __m128i x2r = _mm_clmulepi64_si128(x1, k, 0x10);
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
    x2r = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask32);
    x1 = _mm_clmulepi64_si128(x1, k, 0x00);
    x1 = _mm_xor_si128(x1, x2r);

    // Barrett reduction 64 -> 32 bits.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
    x2r = _mm_and_si128(x1, mask32);
    x2r = _mm_clmulepi64_si128(x2r, k, 0x10);
    x2r = _mm_and_si128(x2r, mask32);
    x2r = _mm_clmulepi64_si128(x2r, k, 0x00);
    x1 = _mm_xor_si128(x1, x2r);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

#define TORVAK_WIDE_TARGET "avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1"

// Four 128-bit lanes at once, each moved forward by the distance of k, xored with next.
__attribute__((target(TORVAK_WIDE_TARGET))) inline __m512i Fold512(__m512i x, __m512i k,
                                                                   __m512i next) {
    const __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, next, 0x96); // lo ^ hi ^ next
}

__attribute__((target(TORVAK_WIDE_TARGET))) inline __m512i Load512(const uint8_t* p) {
    return _mm512_loadu_si512(p);
}

// The zero-masked forms of broadcast and extract: the plain ones build on an undefined
// register, which some compilers' headers make an uninitialised-use warning of.
__attribute__((target(TORVAK_WIDE_TARGET))) inline __m512i Broadcast(const uint64_t* pair) {
    return _mm512_maskz_broadcast_i32x4(0xFFFF,
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(pair)));
}

template <int kLane> __attribute__((target(TORVAK_WIDE_TARGET))) inline __m128i Lane(__m512i z) {
    return _mm512_maskz_extracti32x4_epi32(0xF, z, kLane);
}

// Folds a multiple of 16 bytes, at least 256, into the register with 512-bit carry-less
// multiplication: four registers (256 bytes) per step, then one, then its four lanes into one.
__attribute__((target(TORVAK_WIDE_TARGET))) uint32_t ClmulWide(uint32_t crc, const uint8_t* p,
                                                               size_t n) {
    __m512i z0 = Load512(p);
    __m512i z1 = Load512(p + 64);
    __m512i z2 = Load512(p + 128);
    __m512i z3 = Load512(p + 192);
    z0 = _mm512_xor_si512(z0, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    p += 256;
    n -= 256;

    __m512i k = Broadcast(kFold16);
    while (n >= 256) {
        z0 = Fold512(z0, k, Load512(p));
        z1 = Fold512(z1, k, Load512(p + 64));
        z2 = Fold512(z2, k, Load512(p + 128));
        z3 = Fold512(z3, k, Load512(p + 192));
        p += 256;
        n -= 256;
    }

    // Four registers into one, then the remaining 64-byte blocks.
    k = Broadcast(kFold4);
    z1 = Fold512(z0, k, z1);
    z2 = Fold512(z1, k, z2);
    z3 = Fold512(z2, k, z3);
    while (n >= 64) {
        z3 = Fold512(z3, k, Load512(p));
        p += 64;
        n -= 64;
    }

    // The four lanes onto the last one: 384, 256 and 128 bits forward.
    __m128i x = Lane<3>(z3);
    x = Fold128(Lane<0>(z3), _mm_load_si128(reinterpret_cast<const __m128i*>(kFold3)), x);
    x = Fold128(Lane<1>(z3), _mm_load_si128(reinterpret_cast<const __m128i*>(kFold2)), x);
    x = Fold128(Lane<2>(z3), _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1)), x);
    return Reduce(x, p, n);
}

// Folds a multiple of 16 bytes, at least 64, into the register. The caller handles the rest.
__attribute__((target("pclmul,sse4.1"))) uint32_t Clmul(uint32_t crc, const uint8_t* p, size_t n) {
    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
    p += 64;
    n -= 64;

    // Four independent lanes, 64 bytes per step.
    while (n >= 64) {
        __m128i x5 = _mm_clmulepi64_si128(x1, k, 0x00);
        __m128i x6 = _mm_clmulepi64_si128(x2, k, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, k, 0x00);
        __m128i x8 = _mm_clmulepi64_si128(x4, k, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30)));
        p += 64;
        n -= 64;
    }

    // Fold the four lanes into one.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
    for (__m128i next : {x2, x3, x4}) {
        __m128i lo = _mm_clmulepi64_si128(x1, k, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, next), lo);
    }

    return Reduce(x1, p, n);
}

bool DetectClmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

const bool kHaveClmul = DetectClmul();

bool DetectWideClmul() {
    __builtin_cpu_init();
    return kHaveClmul && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("vpclmulqdq");
}

const bool kHaveWideClmul = DetectWideClmul();

#endif

} // namespace

uint32_t UpdateArchiveChecksum(uint32_t reg, const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
#ifdef TORVAK_CHECKSUM_CLMUL
    if (length >= 256 && kHaveWideClmul) {
        size_t folded = length & ~size_t{15};
        reg = ClmulWide(reg, p, folded);
        p += folded;
        length -= folded;
    } else if (length >= 64 && kHaveClmul) {
        size_t folded = length & ~size_t{15};
        reg = Clmul(reg, p, folded);
        p += folded;
        length -= folded;
    }
#endif
    return SliceBy8(reg, p, length);
}

uint32_t UpdateArchiveChecksumBytewise(uint32_t reg, const void* data, size_t length) {
    return Bytewise(reg, static_cast<const uint8_t*>(data), length);
}

uint32_t UpdateArchiveChecksumPortable(uint32_t reg, const void* data, size_t length) {
    return SliceBy8(reg, static_cast<const uint8_t*>(data), length);
}

bool ArchiveChecksumUsesClmul() {
#ifdef TORVAK_CHECKSUM_CLMUL
    return kHaveClmul;
#else
    return false;
#endif
}

namespace {

// Product of two polynomials modulo the checksum polynomial, both in the reflected form (the
// highest bit is x^0).
uint32_t MultiplyModPolynomial(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if (a & bit)
            product ^= b;
        b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
    }
    return product;
}

// x^(8 * length) modulo the polynomial: the operator that appending length zero bytes applies
// to the register. Squares of x are formed as they are needed (log2(length) steps).
uint32_t ZeroBytesOperator(uint64_t length) {
    uint32_t result = 1u << 31; // x^0
    uint32_t power = 1u << 23;  // x^8: one byte
    for (; length != 0; length >>= 1) {
        if (length & 1)
            result = MultiplyModPolynomial(power, result);
        power = MultiplyModPolynomial(power, power);
    }
    return result;
}

} // namespace

uint32_t CombineArchiveChecksum(uint32_t first, uint32_t second, uint64_t secondLength) {
    // The register is linear in its start value: running B from first gives what running A
    // then B gives, which is first moved through len(B) zero bytes plus B's own value from 0.
    return MultiplyModPolynomial(ZeroBytesOperator(secondLength), first) ^ second;
}

const uint32_t* ArchiveChecksumTable() {
    return kTables.t[0];
}

} // namespace torvak
