#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/ServiceState.h"
#include "service/source/UpsChange.h"
#include "service/source/UpsSnapshot.h"

// Carries the changes of one source of UPS state into the service state while
// that source is the one watched, and keeps what the source knows in any case.
// When it becomes the watched source, the service is first brought to what
// the source knows, so that a switch of sources shows the new source's UPS
// and nothing twice.
class SourceFeed {
public:
    using Time = std::chrono::steady_clock::time_point;

    SourceFeed(ServiceState& state, std::string& logDetail, bool active)
        : m_state(state), m_logDetail(logDetail), m_active(active) {}

    // The source's changes; detail goes with their log lines. They wait for
    // Flush, so that the choice of source can be made in between: a source
    // that is left behind never shows its last changes.
    void Take(const std::vector<UpsChange>& changes, const std::string& detail);
    // The figures of the reading the next changes come from (each optional:
    // not given), and which UPS they are of; they reach the state before
    // those changes.
    // forDecisions: the charge and runtime also go to the shutdown decisions
    // (a source whose own tracker applies the thresholds gives false).
    void TakeFigures(const UpsFigures& figures, const UpsIdentity& identity,
                     bool forDecisions = true);
    // Gives the service the changes taken while this source is watched.
    void Flush(Time now);
    // Starts or stops carrying the changes; starting brings the service to
    // what this source knows, stopping drops what waits.
    void SetActive(bool active, const std::string& detail, Time now);

    bool active() const { return m_active; }
    const UpsSnapshot& known() const { return m_known; }

private:
    struct Figures {
        UpsFigures figures;
        UpsIdentity identity;
        bool forDecisions = true;
    };
    void Give(const Figures& figures, Time now);
    void Apply(const std::vector<UpsChange>& changes, const std::string& detail, Time now);

    ServiceState& m_state;
    std::string& m_logDetail;
    bool m_active;
    UpsSnapshot m_known;
    // Each reading's changes stay together: the service judges them as a whole.
    std::vector<std::pair<std::vector<UpsChange>, std::string>> m_waiting;
    std::optional<Figures> m_figures;  // the newest, not yet given
    std::optional<Figures> m_knownFigures;
};

// What the service now shows, as a snapshot.
UpsSnapshot ShownState(const ServiceState& state);
