#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Builds host list datagrams as the service sends them: code, length, the
// count, then the entries actually sent (kind, then the four address bytes).
struct HostEntry {
    std::int32_t kind;
    std::array<std::uint8_t, 4> address;
};

inline void PutLE(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

inline std::vector<std::uint8_t> HostListBytes(std::int32_t code, std::uint32_t count,
                                               const std::vector<HostEntry>& entries,
                                               std::uint32_t length = 0) {
    std::vector<std::uint8_t> bytes;
    PutLE(bytes, static_cast<std::uint32_t>(code));
    PutLE(bytes, length);
    PutLE(bytes, count);
    for (const HostEntry& e : entries) {
        PutLE(bytes, static_cast<std::uint32_t>(e.kind));
        bytes.insert(bytes.end(), e.address.begin(), e.address.end());
    }
    return bytes;
}
