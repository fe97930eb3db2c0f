#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "service/requests/Command.h"
#include "service/source/sim/Scenario.h"

// Plays the timed steps of a scenario: which commands are due at a time, and
// when the next one is. A looping scenario starts over after each round.
class Simulator {
public:
    using Time = std::chrono::steady_clock::time_point;

    Simulator(const Scenario& scenario, Time start);

    // Appends the commands due by now, in scenario order.
    void Due(Time now, std::vector<Command>& commands);
    std::optional<Time> NextDue() const;
    bool Finished() const { return m_next >= m_steps.size() && !m_loopMs; }

private:
    Time StepTime(std::size_t index) const;

    std::vector<ScenarioStep> m_steps;
    std::optional<std::int64_t> m_loopMs;
    Time m_roundStart;
    std::size_t m_next = 0;
};
