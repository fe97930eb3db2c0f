#include "status/NoticeQueue.h"

#include <malloc.h>

bool NoticeQueue::Push(std::span<const std::uint8_t> bytes) {
    if (Cost() + bytes.size() + kEntryCost > kBudget) {
        return false;
    }
    m_entries.push_back({m_bytes.size(), bytes.size(), false});
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return true;
}

void NoticeQueue::PushMark() {
    m_entries.push_back({m_bytes.size(), 0, true});
}

NoticeQueue::Kind NoticeQueue::Pop(std::span<const std::uint8_t>& bytes) {
    if (IsEmpty()) {
        Reset();
        return Kind::Empty;
    }
    const Entry entry = m_entries[m_head++];
    m_headBytes += entry.size;
    bytes = std::span<const std::uint8_t>(m_bytes.data() + entry.offset, entry.size);
    // The bytes stay where they are until the next Push or Pop: the buffer
    // is emptied only when a Pop finds nothing left.
    return entry.mark ? Kind::Mark : Kind::Notice;
}

void NoticeQueue::Reset() {
    const bool large = Capacity() > kKeptCapacity;
    m_bytes.clear();
    m_entries.clear();
    m_head = 0;
    m_headBytes = 0;
    if (large) {
        std::vector<std::uint8_t>().swap(m_bytes);
        std::vector<Entry>().swap(m_entries);
        // The allocator keeps freed memory for later unless told otherwise.
        ::malloc_trim(0);
    }
}
