/*
 * Hands out scenario commands as their times come: Due walks m_next through the steps and moves
 * m_roundStart on when a looping round ends, while NextDue tells the caller when Due next has
 * something to do.
 */
#include "service/source/sim/Simulator.h"

Simulator::Simulator(const Scenario& scenario, Time start)
    : m_steps(scenario.steps), m_loopMs(scenario.loopMs), m_roundStart(start) {}

Simulator::Time Simulator::StepTime(std::size_t index) const {
    return m_roundStart + std::chrono::milliseconds(m_steps[index].atMs);
}

void Simulator::Due(Time now, std::vector<Command>& commands) {
    // One round at most per call: after a long stall the rounds missed are
    // skipped instead of replayed in a burst.
    std::size_t budget = m_steps.size() + 1;
    while (budget-- > 0) {
        if (m_next >= m_steps.size()) {
            if (!m_loopMs) {
                return;
            }
            const Time roundEnd = m_roundStart + std::chrono::milliseconds(*m_loopMs);
            if (now < roundEnd) {
                return;
            }
            m_roundStart = roundEnd;
            m_next = 0;
            continue;
        }
        if (now < StepTime(m_next)) {
            return;
        }
        commands.push_back(m_steps[m_next].command);
        ++m_next;
    }
    const std::optional<Time> next = NextDue();
    // The budget ran out with work still due. With 10 s rounds and a call 35 s after the round's
    // start, the next round begins at 35 s, not at 10 s.
    if (m_loopMs && next && *next <= now) {
        m_roundStart = now;
        m_next = 0;
    }
}

std::optional<Simulator::Time> Simulator::NextDue() const {
    if (m_next < m_steps.size()) {
        return StepTime(m_next);
    }
    if (m_loopMs) {
        return m_roundStart + std::chrono::milliseconds(*m_loopMs);
    }
    return std::nullopt;
}
