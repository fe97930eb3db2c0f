#include "service/watch/SourceFeed.h"

UpsSnapshot ShownState(const ServiceState& state) {
    return {state.connected(), state.acFailure(), state.batteryLow(), state.upsLost()};
}

void SourceFeed::Apply(const std::vector<UpsChange>& changes, const std::string& detail, Time now) {
    if (changes.empty()) {
        return;
    }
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

void SourceFeed::TakeFigures(std::optional<int> chargePercent, std::optional<int> runtimeSec) {
    m_knownFigures = Figures{chargePercent, runtimeSec};
    if (m_active) {
        m_figures = m_knownFigures;
    }
}

void SourceFeed::Flush(Time now) {
    if (m_figures) {
        const Figures figures = *m_figures;
        m_figures.reset();
        m_state.SourceFigures(figures.chargePercent, figures.runtimeSec, now);
    }
    std::vector<std::pair<std::vector<UpsChange>, std::string>> waiting;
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
            m_state.SourceFigures(m_knownFigures->chargePercent, m_knownFigures->runtimeSec, now);
        }
        Apply(ChangesBetween(ShownState(m_state), m_known), detail, now);
    }
    m_active = active;
}
