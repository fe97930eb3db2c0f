/*
 * Moves one event record between its fields and an archive, reading and writing time, text and
 * address in the same order.
 */
#include "eventlog/CEventRecord.h"

#include <array>
#include <cstring>

#include "eventlog/ArchiveWriter.h"

// One record of the event list image:
//   4 bytes  time, int32 little-endian
//   n bytes  text, archive string
//   4 bytes  host address, first octet first
ArchiveError CEventRecord::Serialize(ArchiveReader& ar) {
    uint32_t time = 0;
    if (!ar.ReadDword(time)) {
        return ArchiveError::EndOfData;
    }
    m_time = static_cast<int32_t>(time);
    if (ArchiveError e = ReadArchiveString(ar, m_description); e != ArchiveError::None) {
        return e;
    }
    std::span<const uint8_t> octets;
    if (!ar.ReadBytes(4, octets)) {
        return ArchiveError::EndOfData;
    }
    // Copied as raw bytes rather than built by shifts, so the first octet stays at the lowest
    // address whatever the machine's byte order.
    std::memcpy(&m_hostAddress, octets.data(), 4);
    return ArchiveError::None;
}

void CEventRecord::Store(ArchiveWriter& ar, bool wide) const {
    ar.WriteDword(static_cast<uint32_t>(m_time));
    ar.WriteString(m_description, wide);
    std::array<uint8_t, 4> octets{};
    std::memcpy(octets.data(), &m_hostAddress, 4);
    ar.WriteBytes(octets);
}

uint32_t HostAddressFromOctets(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const std::array<uint8_t, 4> octets{a, b, c, d};
    uint32_t address = 0;
    std::memcpy(&address, octets.data(), 4);
    return address;
}
