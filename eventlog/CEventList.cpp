#include "eventlog/CEventList.h"

#include "eventlog/ArchiveWriter.h"

ArchiveError CEventList::Serialize(ArchiveReader& ar) {
    uint32_t count = 0;
    if (!ar.ReadDword(count)) {
        return ArchiveError::EndOfData;
    }
    // The count is not trusted: nothing is reserved for it, and a count larger
    // than the image can hold runs into end-of-data after the last record. A
    // record is read in place at the tail and taken back if it is incomplete.
    for (uint32_t i = 0; i < count; ++i) {
        CEventRecord& record = m_records.emplace_back();
        if (ArchiveError e = record.Serialize(ar); e != ArchiveError::None) {
            m_records.pop_back();
            return e;
        }
    }
    return ArchiveError::None;
}

void CEventList::Store(ArchiveWriter& ar, bool wide) const {
    ar.WriteDword(static_cast<uint32_t>(m_records.size()));
    for (const auto& record : m_records) {
        record.Store(ar, wide);
    }
}

void CEventList::DeleteAll() {
    m_records.clear();
}

void CEventList::AddTail(CEventRecord record) {
    m_records.push_back(std::move(record));
}

void CEventList::RemoveHead() {
    if (!m_records.empty()) {
        m_records.pop_front();
    }
}
