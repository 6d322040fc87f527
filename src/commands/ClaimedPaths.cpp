/*
 * Claim probes the slot table linearly from the path's hash; a free slot ends the search and
 * records a new claim, appending its path and name to the text block. Grow rebuilds the table from
 * the stored full hashes, since slots keep only the upper hash half.
 */
#include "commands/ClaimedPaths.h"

#include <functional>

namespace torvak {

namespace {

constexpr size_t kInitialSlots = 1024;

uint64_t SlotOf(uint64_t hash, size_t index) {
    return (hash & 0xFFFFFFFF00000000ull) | (static_cast<uint64_t>(index) + 1);
}

} // namespace

bool ClaimedPaths::Claim(std::string_view path, std::string_view name, std::string& taken) {
    // Growing before probing keeps the table at most half full, so every probe meets a free slot:
    // the first claim creates 1024 slots, and the 513th claim doubles them to 2048.
    if ((m_claims.size() + 1) * 2 > m_slots.size())
        Grow();
    const uint64_t hash = std::hash<std::string_view>{}(path);
    const uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    const size_t mask = m_slots.size() - 1;
    const std::string_view text(m_text);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint64_t slot = m_slots[i];
        if (slot == 0) {
            m_slots[i] = SlotOf(hash, m_claims.size());
            m_claims.push_back({m_text.size(), static_cast<uint32_t>(path.size()),
                                static_cast<uint32_t>(name.size())});
            m_hashes.push_back(hash);
            m_text.append(path);
            m_text.append(name);
            return true;
        }
        // A differing upper hash half rules the slot out without reading the claim's text.
        if ((slot & 0xFFFFFFFF00000000ull) != tag)
            continue;
        const Entry& claim = m_claims[(slot & 0xFFFFFFFFu) - 1];
        if (claim.pathLength != path.size() || text.substr(claim.offset, claim.pathLength) != path)
            continue;
        const std::string_view holder =
            text.substr(claim.offset + claim.pathLength, claim.nameLength);
        if (holder == name)
            return true;
        taken.assign(holder);
        return false;
    }
}

void ClaimedPaths::Clear() {
    m_slots.clear();
    m_claims.clear();
    m_hashes.clear();
    m_text.clear();
}

void ClaimedPaths::Grow() {
    // Every slot is reset to 0, so all claims are placed again from m_hashes in claim order.
    m_slots.assign(m_slots.empty() ? kInitialSlots : m_slots.size() * 2, 0);
    const size_t mask = m_slots.size() - 1;
    for (size_t index = 0; index < m_hashes.size(); ++index) {
        size_t i = m_hashes[index] & mask;
        while (m_slots[i] != 0)
            i = (i + 1) & mask;
        m_slots[i] = SlotOf(m_hashes[index], index);
    }
}

} // namespace torvak
