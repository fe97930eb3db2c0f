#pragma once

#include <cstdint>
#include <span>

class CEventList;

// Event log reply, service to monitor:
//   0-3  code (1020), int32 little-endian
//   4-7  length of the image, int32 little-endian
//   8-   the event list image (see CEventList)
//
// Empties the list and loads it from the image. The reader covers the
// announced length but never more than the bytes received behind byte 8; a
// negative length, or one larger than those bytes, marks the reply damaged
// and the bytes received are read all the same. Returns 1 when the image was
// read completely and the reply was whole, 0 otherwise; the records read
// before a failure stay in the list either way.
int LoadEventLogReply(std::span<const uint8_t> datagram, CEventList& list);
