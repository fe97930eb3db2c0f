/*
 * Reduces UPower's readings to a queue of state changes. Each method compares what it is told with
 * the flags kept here and pushes a change only when one flips; the owner collects the queue with
 * TakeChanges.
 */
#include "service/source/upower/UPowerStateTracker.h"

namespace {

constexpr std::uint32_t kCharging = 1;
constexpr std::uint32_t kDischarging = 2;
constexpr std::uint32_t kEmpty = 3;
constexpr std::uint32_t kFullyCharged = 4;
constexpr std::uint32_t kPendingCharge = 5;
constexpr std::uint32_t kPendingDischarge = 6;
constexpr std::uint32_t kWarningLow = 3;

}  // namespace

void UPowerStateTracker::Connected() {
    // m_connected starts unset, which equals neither true nor false, so the first report is pushed
    // whichever it is.
    if (m_connected != true) {
        m_connected = true;
        Push(UpsChange::Connected);
    }
}

void UPowerStateTracker::Disconnected() {
    if (m_connected != false) {
        m_connected = false;
        Push(UpsChange::Disconnected);
    }
}

std::optional<bool> UPowerStateTracker::OnBattery(const UPowerReading& reading) {
    switch (reading.state) {
        case kDischarging:
        case kPendingDischarge:
        case kEmpty:
            return true;
        case kCharging:
        case kFullyCharged:
        case kPendingCharge:
            return false;
        default:
            return std::nullopt;
    }
}

bool UPowerStateTracker::Low(const UPowerReading& reading, bool onBattery) const {
    // An empty battery is low whatever the caller says about AC.
    if (reading.state == kEmpty) {
        return true;
    }
    if (!onBattery) {
        return false;
    }
    return reading.warningLevel >= kWarningLow ||
           IsLowByThresholds(m_thresholds, reading.percentage, reading.timeToEmpty);
}

void UPowerStateTracker::Reading(const UPowerReading& reading) {
    if (!reading.present) {
        UpsGone();
        return;
    }
    if (m_upsLost) {
        // The service shows AC and battery normal again on recovery; what is
        // still in force follows as changes from there.
        m_upsLost = false;
        // Set without a push, since the recovery implies them. A UPS lost on battery that returns
        // discharging gives UpsRecovered, then AcFailure.
        m_onBattery = m_lowBattery = false;
        Push(UpsChange::UpsRecovered);
    }
    const std::optional<bool> onBattery = OnBattery(reading);
    // An unknown state matches neither branch: m_onBattery keeps its last value, and Low below
    // goes by that.
    if (onBattery == true && !m_onBattery) {
        m_onBattery = true;
        Push(UpsChange::AcFailure);
    } else if (onBattery == false && m_onBattery) {
        m_onBattery = false;
        Push(UpsChange::AcNormal);
    }
    const bool low = Low(reading, m_onBattery);
    if (low != m_lowBattery) {
        m_lowBattery = low;
        Push(low ? UpsChange::BatteryLow : UpsChange::BatteryNormal);
    }
}

void UPowerStateTracker::UpsGone() {
    if (!m_upsLost) {
        m_upsLost = true;
        Push(UpsChange::UpsLost);
    }
}

std::vector<UpsChange> UPowerStateTracker::TakeChanges() {
    std::vector<UpsChange> out;
    // The swap leaves the queue empty, so each change is handed out once.
    out.swap(m_changes);
    return out;
}
