#include "service/requests/HostList.h"

#include <algorithm>

#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"

std::vector<std::uint8_t> EncodeHostList(std::span<const HostListEntry> hosts) {
    const std::size_t count = std::min(hosts.size(), kMaxHostListEntries);
    std::vector<std::uint8_t> bytes(12 + 8 * count, 0);
    WriteInt32LE(bytes.data(), SVC_HOST_LIST);
    WriteInt32LE(bytes.data() + 4, static_cast<std::int32_t>(4 + 8 * count));
    WriteInt32LE(bytes.data() + 8, static_cast<std::int32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* entry = bytes.data() + 12 + 8 * i;
        WriteInt32LE(entry, hosts[i].kind);
        std::copy(hosts[i].address.begin(), hosts[i].address.end(), entry + 4);
    }
    return bytes;
}
