// Any bytes as a received datagram: every read through the envelope stays
// inside the bytes received and reads zero beyond them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "link/ServiceDatagram.h"

// Builds a 32-bit value from four ReadByte calls, low byte first, and aborts if ReadUInt32 or
// ReadInt32 disagrees. ReadByte is in turn held against the raw input, which ties the wide reads
// to the bytes received. Offsets run eight past the end to cover reads that straddle it, then come
// the largest offsets, the header fields and the payload.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ServiceDatagram datagram(std::span(data, size));
    for (std::size_t offset = 0; offset < size + 8; ++offset) {
        std::uint32_t composed = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            composed |= static_cast<std::uint32_t>(datagram.ReadByte(offset + i)) << (8 * i);
        }
        if (datagram.ReadUInt32(offset) != composed ||
            datagram.ReadInt32(offset) != static_cast<std::int32_t>(composed)) {
            std::abort();
        }
        const std::uint8_t expected = offset < size ? data[offset] : 0;
        if (datagram.ReadByte(offset) != expected) {
            std::abort();
        }
    }
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // Adding 4 to these offsets wraps to 3 and to 0, so a bounds check made on the sum would let
    // them through.
    if (datagram.ReadInt32(kMax) != 0 || datagram.ReadInt32(kMax - 3) != 0) {
        std::abort();
    }
    // The fields the notice loop and the event log read.
    volatile std::uint32_t sink = static_cast<std::uint32_t>(datagram.code()) +
                                  static_cast<std::uint32_t>(datagram.length()) +
                                  static_cast<std::uint32_t>(datagram.ReadInt32(8)) +
                                  static_cast<std::uint32_t>(datagram.ReadInt32(12));
    (void)sink;
    const auto payload = datagram.payload();
    // The payload starts after 8 header bytes; without the guard, size - 8 would wrap for a
    // shorter input.
    if (payload.size() != (size > 8 ? size - 8 : 0)) {
        std::abort();
    }
    for (std::uint8_t byte : payload) {
        sink = sink + byte;
    }
    return 0;
}
