#include "service/source/nut/NutStateTracker.h"

void NutStateTracker::Connected() {
    if (m_connected != true) {
        m_connected = true;
        Push(UpsChange::Connected);
    }
}

void NutStateTracker::Disconnected() {
    if (m_connected != false) {
        m_connected = false;
        m_relearn = true;
        Push(UpsChange::Disconnected);
    }
}

void NutStateTracker::Status(const NutStatus& status, Time now) {
    if (status.waiting) {
        return;
    }
    if (status.empty) {
        UpsError();
        return;
    }
    m_lastGood = now;
    if (m_upsLost) {
        // The service shows AC and battery normal again on recovery; what is
        // still in force follows as changes from there.
        m_upsLost = false;
        m_onBattery = m_lowBattery = m_forcedShutdown = false;
        Push(UpsChange::UpsRecovered);
    }
    if (m_relearn) {
        m_relearn = false;
        m_onBattery = m_onBattery && !status.onBattery;
        m_lowBattery = m_lowBattery && !status.lowBattery;
        m_forcedShutdown = m_forcedShutdown && !status.forcedShutdown;
    }
    if (status.onBattery && !m_onBattery) {
        m_onBattery = true;
        Push(UpsChange::AcFailure);
    } else if (status.online && m_onBattery) {
        m_onBattery = false;
        Push(UpsChange::AcNormal);
    }
    if (status.lowBattery != m_lowBattery) {
        m_lowBattery = status.lowBattery;
        Push(m_lowBattery ? UpsChange::BatteryLow : UpsChange::BatteryNormal);
    }
    if (status.forcedShutdown && !m_forcedShutdown) {
        Push(UpsChange::ForcedShutdown);
    }
    m_forcedShutdown = status.forcedShutdown;
}

void NutStateTracker::UpsError() {
    if (!m_upsLost) {
        m_upsLost = true;
        Push(UpsChange::UpsLost);
    }
}

void NutStateTracker::Advance(Time now) {
    if (const std::optional<Time> due = NextWakeup(); due && now >= *due) {
        m_lowBattery = true;
        Push(UpsChange::BatteryLow);
    }
}

std::optional<NutStateTracker::Time> NutStateTracker::NextWakeup() const {
    if (m_onBattery && !m_lowBattery && m_lastGood) {
        return *m_lastGood + kDeadTime + std::chrono::milliseconds(1);
    }
    return std::nullopt;
}

std::vector<UpsChange> NutStateTracker::TakeChanges() {
    std::vector<UpsChange> out;
    out.swap(m_changes);
    return out;
}
