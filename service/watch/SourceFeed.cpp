/*
 * Each change is folded into a running snapshot whether or not the source is watched, but is
 * queued only while it is. Flush then hands over the newest figures, followed by the queued
 * batches in order. Activation works from the snapshot instead of the queue.
 */
#include "service/watch/SourceFeed.h"

UpsSnapshot ShownState(const ServiceState& state) {
    return {state.connected(), state.acFailure(), state.batteryLow(), state.upsLost()};
}

void SourceFeed::Apply(const std::vector<UpsChange>& changes, const std::string& detail, Time now) {
    if (changes.empty()) {
        return;
    }
    // The string is shared by reference, so it is filled only around this call; left set, it would
    // go with later, unrelated log lines.
    m_logDetail = detail;
    m_state.SourceChanges(changes, now);
    m_logDetail.clear();
}

void SourceFeed::Take(const std::vector<UpsChange>& changes, const std::string& detail) {
    for (UpsChange change : changes) {
        Fold(m_known, change);
    }
    if (m_active && !changes.empty()) {
        m_waiting.emplace_back(changes, detail);
    }
}

void SourceFeed::Give(const Figures& figures, Time now) {
    if (figures.forDecisions) {
        m_state.SourceFigures(ShownChargePercent(figures.figures), figures.figures.runtimeSec, now);
    }
    m_state.SourceReport(figures.figures, figures.identity, now);
}

void SourceFeed::TakeFigures(const UpsFigures& figures, const UpsIdentity& identity,
                             bool forDecisions) {
    m_knownFigures = Figures{figures, identity, forDecisions};
    if (m_active) {
        m_figures = m_knownFigures;
    }
}

void SourceFeed::Flush(Time now) {
    if (m_figures) {
        const Figures figures = std::move(*m_figures);
        m_figures.reset();
        Give(figures, now);
    }
    std::vector<std::pair<std::vector<UpsChange>, std::string>> waiting;
    // Emptied before the loop, so a batch taken during these calls waits for the next Flush.
    waiting.swap(m_waiting);
    for (const auto& [changes, detail] : waiting) {
        Apply(changes, detail, now);
    }
}

void SourceFeed::SetActive(bool active, const std::string& detail, Time now) {
    if (!active) {
        m_waiting.clear();
        m_figures.reset();
    } else if (!m_active) {
        if (m_knownFigures) {
            Give(*m_knownFigures, now);
        }
        // Nothing was queued while inactive; an AC failure that came and went meanwhile leaves no
        // difference to apply.
        Apply(ChangesBetween(ShownState(m_state), m_known), detail, now);
    }
    m_active = active;
}
