/*
 * Models the charge of a made-up UPS as a steady drain or recharge over the time between calls.
 * Charge and time carry over, so each Advance builds on the one before.
 */
#include "service/source/sim/SimulatedBattery.h"

#include <algorithm>
#include <cmath>

UpsFigures SimulatedBattery::Advance(Time now, bool onBattery, bool batteryLow) {
    // A time before the last call counts as no time passed, and m_last never moves back.
    const double seconds =
        std::max(0.0, std::chrono::duration<double>(now - m_last).count());
    m_last = std::max(m_last, now);
    m_charge += onBattery ? -kDrainPerSecond * seconds : kChargePerSecond * seconds;
    if (batteryLow) {
        m_charge = std::min(m_charge, kLowChargePercent);
    }
    m_charge = std::clamp(m_charge, 0.0, 100.0);

    UpsFigures f;
    // Whole percent, as most UPSes say it.
    f.chargePercent = std::floor(m_charge);
    // Uses the unrounded charge: 50 percent of 2400 s gives 1200 s.
    f.runtimeSec = static_cast<int>(std::lround(m_charge / 100.0 * kFullRuntimeSec));
    f.loadPercent = kLoadPercent;
    f.Set(UpsWord::Online, !onBattery);
    f.Set(UpsWord::OnBattery, onBattery);
    f.Set(UpsWord::LowBattery, batteryLow);
    f.Set(UpsWord::Discharging, onBattery);
    f.Set(UpsWord::Charging, !onBattery && m_charge < 100.0);
    const UpsIdentity identity = Identity();
    f.model = identity.model;
    return f;
}

UpsIdentity SimulatedBattery::Identity() {
    return {UpsSource::Simulator, "", "", "", "Simulated UPS"};
}
