/*
 * Brings what a source of UPS state reports into the service state. Take folds each change into
 * m_known, but queues it only while the feed is active, and Flush later applies the queue in order
 * of arrival. Turning the feed on applies the difference between what m_state shows and what
 * m_known holds, so the state catches up on what was taken meanwhile.
 */
#include "service/SourceFeed.h"

Command ToCommand(UpsChange change) {
    switch (change) {
        case UpsChange::Connected:
            return {CommandKind::Connect, 0};
        case UpsChange::Disconnected:
            return {CommandKind::Disconnect, 0};
        case UpsChange::AcFailure:
            return {CommandKind::AcFailure, 0};
        case UpsChange::AcNormal:
            return {CommandKind::AcNormal, 0};
        case UpsChange::BatteryLow:
            return {CommandKind::BatteryLow, 0};
        case UpsChange::BatteryNormal:
            return {CommandKind::BatteryNormal, 0};
        case UpsChange::UpsLost:
            return {CommandKind::UpsLost, 0};
        case UpsChange::UpsRecovered:
            return {CommandKind::UpsRecovered, 0};
        case UpsChange::ForcedShutdown:
            return {CommandKind::ForcedShutdown, 0};
    }
    return {CommandKind::Status, 0};
}

UpsSnapshot ShownState(const ServiceState& state) {
    return {state.connected(), state.acFailure(), state.batteryLow(), state.upsLost()};
}

void SourceFeed::Apply(UpsChange change, const std::string& detail, Time now) {
    m_logDetail = detail;
    m_state.Apply(ToCommand(change), now);
    m_logDetail.clear();
}

void SourceFeed::Take(const std::vector<UpsChange>& changes, const std::string& detail) {
    for (UpsChange change : changes) {
        Fold(m_known, change);
        if (m_active) {
            m_waiting.emplace_back(change, detail);
        }
    }
}

void SourceFeed::Flush(Time now) {
    std::vector<std::pair<UpsChange, std::string>> waiting;
    // The swap empties m_waiting first, so a change queued while these are applied waits for the
    // next Flush.
    waiting.swap(m_waiting);
    for (const auto& [change, detail] : waiting) {
        Apply(change, detail, now);
    }
}

void SourceFeed::SetActive(bool active, const std::string& detail, Time now) {
    if (!active) {
        // Queued changes are dropped unapplied, but Take has already folded them into m_known.
        m_waiting.clear();
    } else if (!m_active) {
        for (UpsChange change : ChangesBetween(ShownState(m_state), m_known)) {
            Apply(change, detail, now);
        }
    }
    m_active = active;
}
