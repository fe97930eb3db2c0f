/*
 * Keeps one count and one time, so waiting requests expire together: asked at 0 s and 8 s, both
 * last through 18 s.
 */
#include "status/EventLogRequests.h"

#include <algorithm>

void EventLogRequests::Asked(Clock::time_point now) {
    m_waiting = std::min(m_waiting + 1, kKept);
    m_lastAskedAt = now;
}

bool EventLogRequests::Awaited(Clock::time_point now) {
    if (m_waiting > 0 && now - m_lastAskedAt > kAnswerTime) {
        m_waiting = 0;
    }
    return m_waiting > 0;
}

void EventLogRequests::Answered() { m_waiting = std::max(0, m_waiting - 1); }
