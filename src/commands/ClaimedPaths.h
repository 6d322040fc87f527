#pragma once
// The target paths an extraction has given out, each with the entry name that took it first:
// two different names that clean to one path ("C:/x" and "D:/x") must not silently replace
// each other, while the same name again (a newer copy appended to the archive) may.
//
// Every file of an archive is claimed, so this is on the path of every extracted file: the
// paths and names are kept one after another in one block of text and found through an
// open-addressing table of their hashes, so that a claim costs no allocation of its own and
// touches one table slot (and the text only when the hash matches).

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

    size_t Size() const { return m_count; }

private:
    struct Slot {
        uint64_t hash = 0;
        uint64_t offset = 0; // of the path in m_text, the name right after it
        uint32_t pathLength = 0;
        uint32_t nameLength = 0; // kEmpty: the slot is free
    };
    static constexpr uint32_t kEmpty = UINT32_MAX;

    void Grow();

    std::vector<Slot> m_slots; // a power of two in size, at most half full
    std::string m_text;
    size_t m_count = 0;
};

} // namespace torvak
