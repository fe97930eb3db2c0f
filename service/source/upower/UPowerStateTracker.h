#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "service/source/LowThresholds.h"
#include "service/source/UpsChange.h"

// What UPower says of one UPS device (org.freedesktop.UPower.Device), as far
// as the state needs it. A property UPower has not given is unset.
struct UPowerReading {
    // State: 1 charging, 2 discharging, 3 empty, 4 fully charged,
    // 5 pending charge, 6 pending discharge; 0 unknown.
    std::uint32_t state = 0;
    // WarningLevel: 1 none, 2 discharging, 3 low, 4 critical, 5 action.
    std::uint32_t warningLevel = 0;
    std::optional<double> percentage;          // Percentage
    std::optional<std::int64_t> timeToEmpty;   // TimeToEmpty, s; 0 = unknown
    bool present = true;                       // IsPresent
    std::optional<double> voltage;             // Voltage, of the battery (UPower's 0: unset)
    std::optional<double> temperature;         // Temperature, °C (UPower's 0: unset)
};

// Turns what UPower says into changes of the small state, one change per
// change, never one per signal: on battery while discharging, on line while
// charging or full, battery low on battery at UPower's low warning or beyond,
// when the battery is empty, or at the user's thresholds. Whether a low
// battery stays latched is the service state's decision, not this one's.
class UPowerStateTracker {
public:
    explicit UPowerStateTracker(LowThresholds thresholds = {}) : m_thresholds(thresholds) {}

    // UPower answers on the bus, or has gone from it (each reported once).
    void Connected();
    void Disconnected();
    // The watched UPS as UPower now describes it; IsPresent false counts as
    // the UPS lost.
    void Reading(const UPowerReading& reading);
    // The watched UPS was removed, or UPower lists none.
    void UpsGone();

    // The changes since the last call, in the order they happened.
    std::vector<UpsChange> TakeChanges();

    bool connected() const { return m_connected == true; }
    bool onBattery() const { return m_onBattery; }
    bool lowBattery() const { return m_lowBattery; }
    bool upsLost() const { return m_upsLost; }

    // The figures of a reading taken as on battery, on line, or neither
    // (an unknown state says nothing about AC).
    static std::optional<bool> OnBattery(const UPowerReading& reading);
    bool Low(const UPowerReading& reading, bool onBattery) const;

private:
    void Push(UpsChange change) { m_changes.push_back(change); }

    LowThresholds m_thresholds;
    std::optional<bool> m_connected;
    bool m_upsLost = false;
    bool m_onBattery = false;
    bool m_lowBattery = false;
    std::vector<UpsChange> m_changes;
};
