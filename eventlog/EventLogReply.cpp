/*
 * Replaces a list's records with those in a reply datagram, salvaging what it can when the
 * announced length is wrong.
 */
#include "eventlog/EventLogReply.h"

#include "eventlog/ArchiveReader.h"
#include "eventlog/CEventList.h"

namespace {
constexpr size_t kImageOffset = 8;
}

int LoadEventLogReply(std::span<const uint8_t> datagram, CEventList& list) {
    int ok = 1;
    std::span<const uint8_t> received;
    if (datagram.size() >= kImageOffset) {
        received = datagram.subspan(kImageOffset);
        const int32_t length = static_cast<int32_t>(
            static_cast<uint32_t>(datagram[4]) | static_cast<uint32_t>(datagram[5]) << 8 |
            static_cast<uint32_t>(datagram[6]) << 16 | static_cast<uint32_t>(datagram[7]) << 24);
        // With 20 bytes received, 12 follow the envelope: a length of 13 clears ok but leaves all
        // 12 to be read.
        if (length < 0 || static_cast<size_t>(length) > received.size()) {
            ok = 0;
        } else {
            received = received.first(static_cast<size_t>(length));
        }
    } else {
        ok = 0;  // not even the envelope arrived
    }
    // Serialize appends, so old records must go first.
    list.DeleteAll();
    ArchiveReader ar(received);
    if (list.Serialize(ar) != ArchiveError::None) {
        ok = 0;
    }
    return ok;
}
