#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A range of IPv4 addresses to sweep, both ends included, in host byte order.
struct Ipv4Range {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    friend bool operator==(const Ipv4Range&, const Ipv4Range&) = default;
};

// The widest range --scan-net takes: a /22, 1024 addresses.
constexpr int kWidestScanPrefix = 22;

// "a.b.c.d/n" (n from 22 to 32) or "a.b.c.d" alone. The network and broadcast
// addresses of a range of four or more are left out. False with a reason.
bool ParseIpv4Range(std::string_view text, Ipv4Range& range, std::string& error);

// 10/8, 172.16/12 and 192.168/16 (RFC 1918).
bool IsPrivateIpv4(std::uint32_t address);

// The /24 around an address, without its network and broadcast addresses.
Ipv4Range Around24(std::uint32_t address);

// The IPv4 addresses of the machine's own interfaces (host byte order).
std::vector<std::uint32_t> InterfaceIpv4Addresses();

// What a host query probes, in this order, each address once: the watched
// server, 127.0.0.1, the /24 around each private address among the
// interface addresses, then the named ranges. Public addresses of the
// interfaces are never swept.
std::vector<std::uint32_t> SweepCandidates(std::uint32_t watched,
                                           const std::vector<std::uint32_t>& interfaceAddresses,
                                           const std::vector<Ipv4Range>& named);

std::array<std::uint8_t, 4> Ipv4Octets(std::uint32_t address);
std::uint32_t Ipv4FromOctets(const std::array<std::uint8_t, 4>& octets);
