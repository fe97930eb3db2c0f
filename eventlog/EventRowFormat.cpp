#include "eventlog/EventRowFormat.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "eventlog/CEventRecord.h"

std::string FormatEventTime(int32_t time) {
    const std::time_t t = time;
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return {};
    }
    char text[64];
    const size_t n = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return std::string(text, n);
}

std::string FormatHostAddress(uint32_t hostAddress) {
    std::array<uint8_t, 4> octets{};
    std::memcpy(octets.data(), &hostAddress, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
    return text;
}

EventRowCells FormatEventRow(const CEventRecord& record) {
    // A description is a C string to whoever shows it: it ends at its first
    // NUL, and the table, the file and the paper all get that same text.
    const std::string& description = record.m_description;
    return {FormatEventTime(record.m_time), FormatHostAddress(record.m_hostAddress),
            description.substr(0, description.find('\0'))};
}
