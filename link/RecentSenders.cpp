/*
 * Holds request sockets oldest first, so both expiry and the size limit close them from the front.
 */
#include "link/RecentSenders.h"

#include <utility>

void RecentSenders::Keep(UdpSocket socket, Clock::time_point now) {
    Settle(now);
    // At 16 the oldest makes room, so the count never passes 16.
    if (m_sockets.size() >= kMaxOpen) {
        m_sockets.pop_front();
    }
    m_sockets.push_back({std::move(socket), now});
}

void RecentSenders::Settle(Clock::time_point now) {
    while (!m_sockets.empty() && now - m_sockets.front().at >= kKeepOpen) {
        m_sockets.pop_front();
    }
}

RecentSenders& TheRecentSenders() {
    static RecentSenders senders;
    return senders;
}
