#pragma once

#include <cstddef>
#include <deque>
#include <iterator>
#include <string>

#include "eventlog/ArchiveReader.h"
#include "eventlog/CEventRecord.h"

class ArchiveWriter;

// The ordered events of the service's log. The list owns its records, which
// it keeps in blocks rather than one allocation each (as the framework's list
// allocates its nodes in blocks), so decoding a long image costs little more
// than reading its bytes.
//
// Event list image (all integers little-endian, no header):
//   0-3  N, unsigned: number of records
//   4-   N records back to back, head first (see CEventRecord)
class CEventList {
public:
    // Traversal from head to tail yields `const CEventRecord&`.
    class const_iterator {
    public:
        using Inner = std::deque<CEventRecord>::const_iterator;
        using iterator_category = std::forward_iterator_tag;
        using value_type = CEventRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const CEventRecord*;
        using reference = const CEventRecord&;

        const_iterator() = default;
        explicit const_iterator(Inner it) : m_it(it) {}
        const CEventRecord& operator*() const { return *m_it; }
        const CEventRecord* operator->() const { return &*m_it; }
        const_iterator& operator++() {
            ++m_it;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++m_it;
            return old;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        Inner m_it;
    };

    CEventList() = default;
    CEventList(const CEventList&) = delete;
    CEventList& operator=(const CEventList&) = delete;

    // Appends the records of an image at the tail; the list is not emptied
    // first. Reads the count, then that many records. Stops at the first
    // failure, keeping every complete record read before it and discarding
    // the one being read. Bytes after the last record are ignored.
    ArchiveError Serialize(ArchiveReader& ar);
    // Writes the image of the whole list.
    void Store(ArchiveWriter& ar, bool wide = false) const;

    // Destroys every record and empties the list.
    void DeleteAll();
    void AddTail(CEventRecord record);
    // Destroys the head record (the oldest); nothing when the list is empty.
    void RemoveHead();

    size_t GetCount() const { return m_records.size(); }
    bool IsEmpty() const { return m_records.empty(); }
    const_iterator begin() const { return const_iterator(m_records.begin()); }
    const_iterator end() const { return const_iterator(m_records.end()); }

    // Name of the list's archive file, where one is kept.
    const std::string m_fileName = "PWEvt.dat";

private:
    std::deque<CEventRecord> m_records;
};
