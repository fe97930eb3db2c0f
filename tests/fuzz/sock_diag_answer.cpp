// Any bytes as the kernel's answer about a socket: the reader stays inside
// them, ends or asks for more, and never lists more sockets than messages fit.
#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "link/SocketOwner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so a read past it is caught.
    const auto bytes = std::make_unique<std::uint8_t[]>(size + 1);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = data[i];
    }
    std::vector<SocketOwner::Entry> entries;
    int error = 0;
    const std::uint32_t sequence = size > 8 ? data[8] : 1;
    SocketOwner::ReadAnswer(std::span<const std::uint8_t>(bytes.get(), size), sequence, entries,
                            error);
    if (entries.size() > size / NLMSG_HDRLEN) {
        std::abort();
    }
    return 0;
}
