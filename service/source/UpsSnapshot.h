#pragma once

#include <vector>

#include "service/source/UpsChange.h"

// The small state as a whole: what the service shows, or what a source knows.
struct UpsSnapshot {
    bool connected = false;
    bool onBattery = false;
    bool batteryLow = false;
    bool upsLost = false;
    friend bool operator==(const UpsSnapshot&, const UpsSnapshot&) = default;
};

// The state after one more change, as the service takes it.
inline void Fold(UpsSnapshot& state, UpsChange change) {
    switch (change) {
        case UpsChange::Connected:
            state.connected = true;
            break;
        case UpsChange::Disconnected:
            state.connected = false;
            break;
        case UpsChange::AcFailure:
            state.onBattery = true;
            break;
        case UpsChange::AcNormal:
            state.onBattery = false;
            break;
        case UpsChange::BatteryLow:
            state.batteryLow = true;
            break;
        case UpsChange::BatteryNormal:
            state.batteryLow = false;
            break;
        case UpsChange::UpsLost:
            state.upsLost = true;
            break;
        case UpsChange::UpsRecovered:
            // A recovered UPS is shown with AC and battery normal.
            state.upsLost = state.onBattery = state.batteryLow = false;
            break;
        case UpsChange::ForcedShutdown:
        case UpsChange::CalibrationStarted:
        case UpsChange::CalibrationEnded:
        case UpsChange::FreshReading:
        case UpsChange::SilentOnBattery:
            break;
    }
}

// The changes that take what the service shows (from) to what a source knows
// (to), in the order a source would report them: when the service starts
// listening to another source, it must show that source's UPS. A source
// that is not connected knows nothing of the UPS: only the connection goes.
inline std::vector<UpsChange> ChangesBetween(UpsSnapshot from, const UpsSnapshot& to) {
    std::vector<UpsChange> changes;
    if (from.connected != to.connected) {
        changes.push_back(to.connected ? UpsChange::Connected : UpsChange::Disconnected);
    }
    if (!to.connected) {
        return changes;
    }
    if (from.upsLost != to.upsLost) {
        changes.push_back(to.upsLost ? UpsChange::UpsLost : UpsChange::UpsRecovered);
        if (!to.upsLost) {
            // A recovered UPS is shown with AC and battery normal.
            from.onBattery = from.batteryLow = false;
        }
    }
    if (to.upsLost) {
        return changes;
    }
    if (from.onBattery != to.onBattery) {
        changes.push_back(to.onBattery ? UpsChange::AcFailure : UpsChange::AcNormal);
    }
    if (from.batteryLow != to.batteryLow) {
        changes.push_back(to.batteryLow ? UpsChange::BatteryLow : UpsChange::BatteryNormal);
    }
    return changes;
}
