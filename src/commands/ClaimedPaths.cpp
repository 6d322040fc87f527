#include "commands/ClaimedPaths.h"

#include <functional>

namespace torvak {

namespace {

constexpr size_t kInitialSlots = 1024;

} // namespace

bool ClaimedPaths::Claim(std::string_view path, std::string_view name, std::string& taken) {
    if ((m_count + 1) * 2 > m_slots.size())
        Grow();
    const uint64_t hash = std::hash<std::string_view>{}(path);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.nameLength == kEmpty) {
            slot.hash = hash;
            slot.offset = m_text.size();
            slot.pathLength = static_cast<uint32_t>(path.size());
            slot.nameLength = static_cast<uint32_t>(name.size());
            m_text.append(path);
            m_text.append(name);
            ++m_count;
            return true;
        }
        if (slot.hash != hash || slot.pathLength != path.size() ||
            std::string_view(m_text).substr(slot.offset, slot.pathLength) != path)
            continue;
        const std::string_view holder =
            std::string_view(m_text).substr(slot.offset + slot.pathLength, slot.nameLength);
        if (holder == name)
            return true;
        taken.assign(holder);
        return false;
    }
}

void ClaimedPaths::Clear() {
    m_slots.clear();
    m_text.clear();
    m_count = 0;
}

void ClaimedPaths::Grow() {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(old.empty() ? kInitialSlots : old.size() * 2, Slot{0, 0, 0, kEmpty});
    const size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.nameLength == kEmpty)
            continue;
        size_t i = slot.hash & mask;
        while (m_slots[i].nameLength != kEmpty)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

} // namespace torvak
