#pragma once
// The archive checksum stored after an entry's last data block.
//
// It is the CRC-32 of the IEEE 802.3 polynomial in its reflected form (table entry 1 is
// 0x77073096), but the register starts at 0 and the result is stored without the final
// inversion: for every byte b, crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF]. "abc" gives
// 0xCA6598D0. In terms of the usual CRC-32 (zlib's crc32): ours(reg, data) =
// ~crc32(~reg, data).
//
// The register can be carried across calls: updating with A and then with B gives the same
// value as updating once with A followed by B, so chunks can be fed as they come.
//
// Speed: buffers of 64 bytes and more are folded with carry-less multiplication (PCLMULQDQ)
// when the processor has it, four 128-bit lanes at a time, and reduced to 32 bits with a
// Barrett step; from 256 bytes on, processors with 512-bit carry-less multiplication
// (VPCLMULQDQ with AVX-512) fold sixteen lanes at a time. Shorter tails and processors
// without any of it use an eight-table slice-by-8 loop. All give exactly the bytewise result.

#include <cstddef>
#include <cstdint>

namespace torvak {

// Continues the checksum register reg over length bytes at data and returns the new
// register. Start an entry with reg = 0. data may be null when length is 0.
uint32_t UpdateArchiveChecksum(uint32_t reg, const void* data, size_t length);

// The register over A followed by B, from first = the register over A (started at 0) and
// second = the register over B started at 0, where B is secondLength bytes long. Lets pieces
// be checked apart (on different threads) and joined in order afterwards.
uint32_t CombineArchiveChecksum(uint32_t first, uint32_t second, uint64_t secondLength);

// The same function computed one byte at a time from the table: the definition the fast
// paths are tested against (and the baseline of the benchmark).
uint32_t UpdateArchiveChecksumBytewise(uint32_t reg, const void* data, size_t length);

// The same function without the carry-less multiplication path (slice-by-8 only).
uint32_t UpdateArchiveChecksumPortable(uint32_t reg, const void* data, size_t length);

// True when UpdateArchiveChecksum uses the carry-less multiplication path on this processor.
bool ArchiveChecksumUsesClmul();

// The 256-entry table of the reflected polynomial 0xEDB88320.
const uint32_t* ArchiveChecksumTable();

} // namespace torvak
