#pragma once

#include <cstdint>
#include <string>

#include "eventlog/ArchiveReader.h"

class ArchiveWriter;

// One logged event of the service. The text is in the local encoding; the
// address holds the four octets of an IPv4 address in network order (first
// octet in the lowest-addressed byte); the time counts seconds since
// 1970-01-01 00:00:00 UTC.
class CEventRecord {
public:
    CEventRecord() = default;
    CEventRecord(int32_t time, std::string description, uint32_t hostAddress)
        : m_description(std::move(description)), m_hostAddress(hostAddress), m_time(time) {}

    // Reads time, text and address, in that order. On failure the fields
    // hold whatever was read so far; the list discards such a record.
    ArchiveError Serialize(ArchiveReader& ar);
    // Writes the record in the same layout.
    void Store(ArchiveWriter& ar, bool wide = false) const;

    friend bool operator==(const CEventRecord&, const CEventRecord&) = default;

    std::string m_description;
    uint32_t m_hostAddress = 0;
    int32_t m_time = 0;
};

// The address of the octets a.b.c.d, laid out as the record keeps it.
uint32_t HostAddressFromOctets(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
