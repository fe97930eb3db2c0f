#pragma once

#include <netinet/in.h>

// True when a datagram from this address comes from the local machine: the
// loopback address 127.0.0.1 or one of the machine's own IPv4 addresses, read
// from its interfaces at the time of the check.
bool IsLocalSender(const sockaddr_in& sender);
bool IsLocalAddress(in_addr address);
