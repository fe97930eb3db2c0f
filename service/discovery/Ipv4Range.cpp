/*
 * Works out which addresses a sweep probes, as integers in host byte order so that they can be
 * masked and counted through. ParseIpv4Range turns text into an inclusive range, and
 * SweepCandidates joins such ranges with the surroundings of the private interface addresses into
 * one list without duplicates.
 */
#include "service/discovery/Ipv4Range.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <charconv>
#include <unordered_set>

bool ParseIpv4Range(std::string_view text, Ipv4Range& range, std::string& error) {
    std::string_view address = text;
    int prefix = 32;
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        address = text.substr(0, slash);
        const std::string_view bits = text.substr(slash + 1);
        // from_chars stops at the first character that is no digit, so the end check refuses
        // "24x"; nothing after the slash fails through ec.
        const auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
        if (ec != std::errc() || end != bits.data() + bits.size() || prefix < 0 || prefix > 32) {
            error = "'" + std::string(text) + "': the prefix must be a number from " +
                    std::to_string(kWidestScanPrefix) + " to 32";
            return false;
        }
    }
    in_addr parsed{};
    if (::inet_pton(AF_INET, std::string(address).c_str(), &parsed) != 1) {
        error = "'" + std::string(text) + "': expected an IPv4 range such as 192.168.1.0/24";
        return false;
    }
    if (prefix < kWidestScanPrefix) {
        error = "'" + std::string(text) + "' is too wide: at most a /" +
                std::to_string(kWidestScanPrefix) + " (1024 addresses)";
        return false;
    }
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    const std::uint32_t base = ntohl(parsed.s_addr) & mask;
    range.first = base;
    range.last = base | ~mask;
    if (prefix <= 30) {
        ++range.first;
        --range.last;
    }
    return true;
}

bool IsPrivateIpv4(std::uint32_t a) {
    // The middle test compares the top 12 bits with 0xAC1, so 172.16 to 172.31 match and 172.32
    // does not.
    return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1) || (a >> 16) == ((192u << 8) | 168);
}

Ipv4Range Around24(std::uint32_t address) {
    const std::uint32_t base = address & 0xFFFFFF00u;
    return {base + 1, base + 254};
}

std::vector<std::uint32_t> InterfaceIpv4Addresses() {
    std::vector<std::uint32_t> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return out;
    }
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // An interface without an address has a null ifa_addr.
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET) {
            out.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
        }
    }
    ::freeifaddrs(list);
    return out;
}

std::vector<std::uint32_t> SweepCandidates(std::uint32_t watched,
                                           const std::vector<std::uint32_t>& interfaceAddresses,
                                           const std::vector<Ipv4Range>& named) {
    std::vector<std::uint32_t> out;
    std::unordered_set<std::uint32_t> seen;
    auto add = [&](std::uint32_t a) {
        // insert reports whether the address is new; the vector keeps the order of first
        // appearance.
        if (seen.insert(a).second) {
            out.push_back(a);
        }
    };
    auto addRange = [&](const Ipv4Range& r) {
        for (std::uint64_t a = r.first; a <= r.last; ++a) {
            add(static_cast<std::uint32_t>(a));
        }
    };
    add(watched);
    add(INADDR_LOOPBACK);
    for (std::uint32_t a : interfaceAddresses) {
        if (IsPrivateIpv4(a)) {
            addRange(Around24(a));
        }
    }
    for (const Ipv4Range& r : named) {
        addRange(r);
    }
    return out;
}

std::array<std::uint8_t, 4> Ipv4Octets(std::uint32_t a) {
    return {static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16),
            static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)};
}

std::uint32_t Ipv4FromOctets(const std::array<std::uint8_t, 4>& o) {
    // Widened before the shift, since 192 << 24 does not fit a signed int. The octets 192, 168, 1,
    // 5 give 0xC0A80105.
    return (std::uint32_t{o[0]} << 24) | (std::uint32_t{o[1]} << 16) | (std::uint32_t{o[2]} << 8) |
           o[3];
}
