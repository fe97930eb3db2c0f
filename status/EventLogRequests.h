#pragma once

#include <chrono>

// The window's requests for the event log that are not answered yet: only a
// reply to one of them opens the event log window, so that a reply nobody
// here asked for is dropped. Each request waits kAnswerTime from the newest
// one; at most kKept wait at once.
class EventLogRequests {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kKept = 4;
    static constexpr std::chrono::seconds kAnswerTime{10};

    // A request went to the service.
    void Asked(Clock::time_point now);
    // Whether a reply arriving now answers a request (the waiting ones
    // expire first).
    bool Awaited(Clock::time_point now);
    // The event log window opened for one of them.
    void Answered();
    int Waiting() const { return m_waiting; }

private:
    int m_waiting = 0;
    Clock::time_point m_lastAskedAt{};
};
