#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The notices taken off the status socket and not yet handled, in the order
// they came: their bytes back to back in one buffer and a list of where each
// lies, so a datagram costs no allocation of its own. A mark can stand
// between two notices (the point where the window asked the service for its
// whole state again). The memory goes back once the queue is empty and had
// grown beyond kKeptCapacity.
class NoticeQueue {
public:
    // Bytes and entries the queue may hold before it refuses more: well
    // above what a service sends between two ticks, far below what a flood
    // could make of it.
    static constexpr std::size_t kBudget = 8 * 1024 * 1024;
    // What one queued notice costs besides its bytes.
    static constexpr std::size_t kEntryCost = 16;
    // The buffer kept when empty; beyond it the memory is given back.
    static constexpr std::size_t kKeptCapacity = 256 * 1024;

    // False (nothing queued) when the budget would be passed.
    bool Push(std::span<const std::uint8_t> bytes);
    void PushMark();

    enum class Kind { Empty, Notice, Mark };
    // The oldest entry, taken off; a notice's bytes stay valid until the next
    // Push or Pop.
    Kind Pop(std::span<const std::uint8_t>& bytes);

    bool IsEmpty() const { return m_head == m_entries.size(); }
    // What the entries not yet taken count against the budget.
    std::size_t Cost() const {
        return m_bytes.size() - m_headBytes + (m_entries.size() - m_head) * kEntryCost;
    }
    std::size_t Capacity() const {
        return m_bytes.capacity() + m_entries.capacity() * sizeof(Entry);
    }

private:
    struct Entry {
        std::size_t offset;
        std::size_t size;
        bool mark;
    };
    void Reset();

    std::vector<std::uint8_t> m_bytes;
    std::vector<Entry> m_entries;
    std::size_t m_head = 0;       // first entry not yet taken
    std::size_t m_headBytes = 0;  // bytes of the entries taken
};
