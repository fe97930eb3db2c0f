#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// One host the service reports: kind 1, 2 or 3, and an IPv4 address with its
// first number first.
struct HostListEntry {
    std::int32_t kind = 1;
    std::array<std::uint8_t, 4> address{};
    friend bool operator==(const HostListEntry&, const HostListEntry&) = default;
};

// The most entries the monitor's 1032-byte buffer holds (bytes 12-1027).
constexpr std::size_t kMaxHostListEntries = 127;

// SVC_HOST_LIST, service to the host query dialog on QUERY_PORT:
//   0-3    code 6                 4-7  length: payload bytes (count + entries)
//   8-11   hostCount, uint32      12+8i  kind of entry i, int32
//   16+8i  address of entry i, 4 bytes, first number first
// The datagram is as long as its entries need; entries beyond 127 are left
// out so that every one sent is also read.
std::vector<std::uint8_t> EncodeHostList(std::span<const HostListEntry> hosts);
