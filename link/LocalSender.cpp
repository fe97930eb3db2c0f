#include "link/LocalSender.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/socket.h>

bool IsLocalAddress(in_addr address) {
    if (address.s_addr == htonl(INADDR_LOOPBACK)) {
        return true;
    }
    // The interfaces are read afresh at every check, so an address that was
    // added or removed since the last datagram counts as it stands now.
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return false;
    }
    bool local = false;
    for (const ifaddrs* entry = list; entry != nullptr && !local; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            const auto* own = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            local = own->sin_addr.s_addr == address.s_addr;
        }
    }
    ::freeifaddrs(list);
    return local;
}

bool IsLocalSender(const sockaddr_in& sender) {
    return sender.sin_family == AF_INET && IsLocalAddress(sender.sin_addr);
}
