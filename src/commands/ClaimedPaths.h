#pragma once
// The target paths an extraction has given out, each with the entry name that took it first:
// two different names that clean to one path ("C:/x" and "D:/x") must not silently replace
// each other, while the same name again (a newer copy appended to the archive) may.
//
// Every file of an archive is claimed, so this is on the path of every extracted file: the
// paths and names are kept one after another in one block of text, described by a list of
// claims in the order they were made, and found through an open-addressing table of 8-byte
// slots (part of the path's hash and the claim's number). A claim costs no allocation of its
// own and touches one slot of a compact table; the claim and its text are read only when the
// hashes agree.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvak {

class ClaimedPaths {
public:
    // Claims path for name. Returns true when the path was free (it is name's now) or is
    // name's already; false when another name holds it, which taken then names.
    bool Claim(std::string_view path, std::string_view name, std::string& taken);

    // Forgets every claim.
    void Clear();

    size_t Size() const { return m_claims.size(); }

private:
    struct Entry {
        uint64_t offset; // of the path in m_text, the name right after it
        uint32_t pathLength;
        uint32_t nameLength;
    };

    void Grow();

    // Upper 32 bits: the upper half of the path's hash; lower 32 bits: the claim's index + 1
    // (0: the slot is free). A power of two in size, at most half full.
    std::vector<uint64_t> m_slots;
    std::vector<Entry> m_claims;
    std::vector<uint64_t> m_hashes; // each claim's hash, to place it again when growing
    std::string m_text;
};

} // namespace torvak
