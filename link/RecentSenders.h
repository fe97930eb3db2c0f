#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

#include "link/UdpSocket.h"

// The sockets requests were sent from, kept open for a while after sending:
// the service asks the kernel who owns a request's socket, and a socket
// already closed cannot be told from another account's. Each is closed once
// it is older than kKeepOpen, when a later request is sent or Settle is
// called; nothing waits for it.
class RecentSenders {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kKeepOpen{1};
    // More requests than this within kKeepOpen close the oldest early.
    static constexpr std::size_t kMaxOpen = 16;

    // Takes a socket a request was just sent from.
    void Keep(UdpSocket socket, Clock::time_point now);
    // Closes the sockets older than kKeepOpen.
    void Settle(Clock::time_point now);
    std::size_t Open() const { return m_sockets.size(); }

private:
    struct Sent {
        UdpSocket socket;
        Clock::time_point at;
    };
    std::deque<Sent> m_sockets;
};

// The program's one set of request sockets.
RecentSenders& TheRecentSenders();
