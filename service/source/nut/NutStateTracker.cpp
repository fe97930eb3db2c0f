/*
 * Keeps the last known state of the connection and the UPS as flags and queues changes when a flag
 * flips. Status updates the flags and the time of the last real reading. NextWakeup derives from
 * that time when silence on battery runs out, and Advance then declares the battery low. The
 * caller passes in the time and collects the queue with TakeChanges.
 */
#include "service/source/nut/NutStateTracker.h"

void NutStateTracker::Connected() {
    // Still unset before the first call, the optional differs from both true and false, so the
    // first outcome is queued either way.
    if (m_connected != true) {
        m_connected = true;
        Push(UpsChange::Connected);
    }
}

void NutStateTracker::Disconnected() {
    if (m_connected != false) {
        m_connected = false;
        Push(UpsChange::Disconnected);
    }
}

void NutStateTracker::Status(const NutStatus& status, Time now, bool askedAfterResume) {
    if (status.waiting) {
        return;
    }
    // Returns before m_lastGood moves, so failed polls do not put off the dead time.
    if (status.empty) {
        UpsError();
        return;
    }
    m_lastGood = now;
    if (m_upsLost) {
        m_upsLost = false;
        Push(UpsChange::UpsRecovered);
    }
    // A calibration is known before the discharge it causes, and ends after
    // line power is back, so that neither looks like an outage.
    if (status.calibrating && !m_calibrating) {
        m_calibrating = true;
        Push(UpsChange::CalibrationStarted);
    }
    if (status.onBattery && !m_onBattery) {
        m_onBattery = true;
        Push(UpsChange::AcFailure);
    } else if (status.online && m_onBattery) {
        m_onBattery = false;
        Push(UpsChange::AcNormal);
    }
    // This also takes back a low battery that Advance assumed: the next status without LB queues
    // BatteryNormal.
    if (status.lowBattery != m_lowBattery) {
        m_lowBattery = status.lowBattery;
        Push(m_lowBattery ? UpsChange::BatteryLow : UpsChange::BatteryNormal);
    }
    if (status.forcedShutdown && !m_forcedShutdown) {
        Push(UpsChange::ForcedShutdown);
    }
    m_forcedShutdown = status.forcedShutdown;
    if (!status.calibrating && m_calibrating) {
        m_calibrating = false;
        Push(UpsChange::CalibrationEnded);
    }
    if (m_fresh && askedAfterResume) {
        m_fresh = false;
        Push(UpsChange::FreshReading);
    }
}

void NutStateTracker::Resumed(Time now) {
    m_fresh = true;
    if (m_lastGood) {
        m_lastGood = now;
    }
}

void NutStateTracker::UpsError() {
    if (!m_upsLost) {
        m_upsLost = true;
        Push(UpsChange::UpsLost);
    }
}

void NutStateTracker::Advance(Time now) {
    if (const std::optional<Time> due = NextWakeup(); due && now >= *due) {
        // With the flag set NextWakeup returns nothing, so one silence is reported once.
        m_lowBattery = true;
        Push(UpsChange::BatteryLow);
        Push(UpsChange::SilentOnBattery);
    }
}

std::optional<NutStateTracker::Time> NutStateTracker::NextWakeup() const {
    if (m_onBattery && !m_lowBattery && m_lastGood) {
        // The extra millisecond makes the silence longer than the dead time: a last status at 0 s
        // falls due at 15.001 s.
        return *m_lastGood + kDeadTime + std::chrono::milliseconds(1);
    }
    return std::nullopt;
}

std::vector<UpsChange> NutStateTracker::TakeChanges() {
    std::vector<UpsChange> out;
    out.swap(m_changes);
    return out;
}
