#include "service/watch/UPowerWatch.h"

#include "service/source/upower/UPowerPolicy.h"

namespace {

// UPower reads a UPS on this machine: records and the host query name it.
constexpr std::array<std::uint8_t, 4> kLocalHost{127, 0, 0, 1};

}  // namespace

UPowerWatch::UPowerWatch(LowThresholds thresholds, ServiceState& state,
                         std::function<void(const std::string&)> log, std::string& logDetail,
                         bool active)
    : m_state(state),
      m_log(log),
      m_client(thresholds, std::move(log)),
      m_feed(state, logDetail, active) {
    if (active) {
        m_state.SetRecordHost(kLocalHost);
    }
}

void UPowerWatch::Start(Time now) {
    m_client.Start(now);
    Advance(now);
}

void UPowerWatch::Stop() {
    m_client.Stop();
}

void UPowerWatch::AddPollFds(std::vector<pollfd>& fds) const {
    m_client.AddPollFds(fds);
}

void UPowerWatch::HandlePoll(std::span<const pollfd> fds, Time now) {
    m_client.HandlePoll(fds, now);
}

void UPowerWatch::Advance(Time now) {
    m_client.Advance(now);
    // The figures go with the reading the changes come from.
    if (UpsFigures figures = m_client.Figures(); figures != m_lastFigures) {
        m_lastFigures = std::move(figures);
        m_feed.TakeFigures(m_lastFigures,
                           {UpsSource::UPower, m_lastFigures.name, "", m_lastFigures.manufacturer,
                            m_lastFigures.model},
                           false);  // UPower's tracker judges its figures itself
    }
    // The words for the log lines only when there is something to log.
    if (const std::vector<UpsChange> changes = m_client.TakeChanges(); !changes.empty()) {
        m_feed.Take(changes, m_client.Describe());
    }
}

void UPowerWatch::Flush(Time now) {
    if (m_feed.active()) {
        Announce();
    }
    m_feed.Flush(now);
}

std::optional<UPowerWatch::Time> UPowerWatch::NextWakeup() const {
    return m_client.NextWakeup();
}

void UPowerWatch::SetActive(bool active, Time now) {
    if (active && !m_feed.active()) {
        m_state.SetRecordHost(kLocalHost);
        m_announced.clear();
        Announce();
    } else if (!active && m_feed.active()) {
        m_state.SetRecordHost(std::nullopt);
    }
    m_feed.SetActive(active, m_client.Describe(), now);
}

// Names the UPS watched, once per UPS; and asks, once, what UPower itself
// will do at its action level, which no setting of this service prevents.
void UPowerWatch::Announce() {
    if (!m_client.HasUps() || m_client.UpsName() == m_announced) {
        return;
    }
    m_announced = m_client.UpsName();
    m_state.Report({"Watching the UPS " + m_announced + " through UPower", true});
    if (m_actionAsked) {
        return;
    }
    m_actionAsked = true;
    m_client.AskCriticalAction([log = m_log](const std::string& action) {
        const UPowerPolicy policy = ReadUPowerPolicy();
        log("note: UPower itself will " + action + " this machine when the UPS is at " +
            policy.Level() + ", whatever this service decides (CriticalPowerAction in " +
            kUPowerConfigPath + "); to let pylonwatchd decide, keep its countdown ending before "
            "that level, or lower the level there");
    });
}
