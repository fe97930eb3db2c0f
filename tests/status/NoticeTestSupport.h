/*
 * Builds the raw bytes of service messages for tests, plus one fixed point in time. The three
 * named builders each pass a code, a length and one field to MakeDatagram.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <utility>
#include <vector>

#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"

namespace pwtest {

using Bytes = std::vector<std::uint8_t>;

// A datagram of exactly `size` bytes: the code at 0, each (offset, value) as
// int32 little-endian, zeros elsewhere.
inline Bytes MakeDatagram(std::int32_t code, std::size_t size,
                          std::initializer_list<std::pair<std::size_t, std::int32_t>> fields = {}) {
    // At least 16 bytes are allocated so the code fits even when size is smaller; the resize then
    // cuts the tail. A field needs offset + 4 within max(size, 16).
    Bytes bytes(std::max<std::size_t>(size, 16), 0);
    WriteInt32LE(bytes.data(), code);
    for (const auto& [offset, value] : fields) {
        WriteInt32LE(bytes.data() + offset, value);
    }
    bytes.resize(size);
    return bytes;
}

inline Bytes Connection(std::int32_t state) {
    return MakeDatagram(SVC_CONNECTION, 16, {{12, state}});
}
inline Bytes EventNotice(std::int32_t eventCode) {
    return MakeDatagram(SVC_EVENT, 12, {{8, eventCode}});
}
inline Bytes Countdown(std::int32_t seconds) {
    return MakeDatagram(SVC_COUNTDOWN, 12, {{8, seconds}});
}

// 7 March 2006, 14:05:09 UTC.
inline std::time_t MarchSeventh2006() {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so 2 is March.
    t.tm_year = 2006 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    return timegm(&t);
}

}  // namespace pwtest
