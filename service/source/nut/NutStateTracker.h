#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "service/source/nut/NutStatus.h"
#include "service/source/UpsChange.h"

// Turns what a NUT client learns, poll by poll, into changes of the small
// state: one change per change, never one per poll, and none again when a
// lost connection or UPS comes back in the state it was in. Judges silence
// the way NUT's own monitor does: a UPS silent for longer than the dead time
// while its last status was on battery counts as on battery with a low
// battery. What the changes call for is decided by the service state.
class NutStateTracker {
public:
    using Time = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds kDeadTime{15};

    // The TCP connection to upsd is up, or lost / refused (reported once
    // however many attempts fail).
    void Connected();
    void Disconnected();
    // A status read from the UPS. WAIT is no news; an empty status is a
    // failed poll. askedAfterResume false: the answer to a poll sent before
    // the machine slept, which tells of before the sleep and so is no fresh
    // reading.
    void Status(const NutStatus& status, Time now, bool askedAfterResume = true);
    // The status poll failed on upsd's side: no driver, stale data, no such UPS.
    void UpsError();
    // The machine woke from sleep: the next valid status is a fresh reading
    // (reported as such), and the dead time counts from now.
    void Resumed(Time now);
    // Applies the dead time.
    void Advance(Time now);
    std::optional<Time> NextWakeup() const;

    // The changes since the last call, in the order they happened.
    std::vector<UpsChange> TakeChanges();

    bool onBattery() const { return m_onBattery; }
    bool lowBattery() const { return m_lowBattery; }
    bool upsLost() const { return m_upsLost; }

private:
    void Push(UpsChange change) { m_changes.push_back(change); }

    std::optional<bool> m_connected;  // nothing said yet
    bool m_upsLost = false;
    bool m_onBattery = false;
    bool m_lowBattery = false;
    bool m_forcedShutdown = false;
    bool m_calibrating = false;
    bool m_fresh = false;            // a resume waits for its fresh reading
    std::optional<Time> m_lastGood;  // the last real status
    std::vector<UpsChange> m_changes;
};
