/*
 * Turns a received host list datagram into display rows and takes the address text back out of a
 * row. HostListRows works on a zeroed buffer of fixed size, so its offsets hold whatever length
 * arrived, and lets HostKindLetter decide which entries are shown. HostFromRow depends on the row
 * format made there.
 */
#include "dialogs/HostList.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

std::uint32_t ReadLE(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

char HostKindLetter(std::int32_t kind) {
    switch (kind) {
        case 1:
            return 'S';
        case 2:
            return 'N';
        case 3:
            return '?';
        default:
            return '\0';
    }
}

std::vector<std::string> HostListRows(std::span<const std::uint8_t> received) {
    std::array<std::uint8_t, kHostListBufferSize> buffer{};
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!received.empty()) {
        std::memcpy(buffer.data(), received.data(), std::min(received.size(), buffer.size()));
    }

    // The cap keeps every entry inside the buffer: the last, 126, starts at 12 + 8 * 126 = 1020
    // and ends at 1027.
    const std::uint32_t count = std::min(ReadLE(&buffer[8]), kHostListMaxEntries);
    std::vector<std::string> rows;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = &buffer[kHostListFirstEntry + kHostListEntrySize * i];
        const char letter = HostKindLetter(static_cast<std::int32_t>(ReadLE(entry)));
        if (letter == '\0') {
            continue;
        }
        char text[32];
        std::snprintf(text, sizeof text, "(%c) %d.%d.%d.%d", letter, entry[4], entry[5], entry[6],
                      entry[7]);
        rows.emplace_back(text);
    }
    return rows;
}

std::string HostFromRow(std::string_view row) {
    return row.size() > 4 ? std::string(row.substr(4)) : std::string();
}
