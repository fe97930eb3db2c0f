#pragma once

#include <chrono>

#include "link/UpsNotices.h"
#include "service/source/UpsFigures.h"

// The battery of the simulated UPS, so that the demo and scenarios show
// figures as a real UPS would: full on line power and charging back after an
// outage, draining on battery, near empty once the battery is low, at a
// steady load. Only ever for the simulator: a watched UPS gives its own.
class SimulatedBattery {
public:
    using Time = std::chrono::steady_clock::time_point;

    static constexpr double kLoadPercent = 35.0;
    static constexpr int kFullRuntimeSec = 2400;     // a full battery at that load
    static constexpr double kLowChargePercent = 20.0;  // what "battery low" leaves at most
    static constexpr double kDrainPerSecond = 0.5;   // percent of charge on battery
    static constexpr double kChargePerSecond = 0.25; // percent of charge back on line

    explicit SimulatedBattery(Time start) : m_last(start) {}

    // The figures now, the time since the last call spent in the state
    // given (on battery or on line, the battery low or not).
    UpsFigures Advance(Time now, bool onBattery, bool batteryLow);

    // Names the simulated UPS as such wherever a window names the UPS.
    static UpsIdentity Identity();

private:
    Time m_last;
    double m_charge = 100.0;
};
