#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <poll.h>

#include "service/ServiceState.h"
#include "service/watch/SourceFeed.h"
#include "service/source/LowThresholds.h"
#include "service/source/upower/UPowerClient.h"

// The daemon's UPower source: a UPowerClient whose changes go into the
// service state while UPower is the watched source. Becoming the watched
// source says so in the log and the event log, and once what UPower itself
// does at its action level.
class UPowerWatch {
public:
    using Time = std::chrono::steady_clock::time_point;

    UPowerWatch(LowThresholds thresholds, ServiceState& state,
                std::function<void(const std::string&)> log, std::string& logDetail,
                bool active);

    void Start(Time now);
    void Stop();
    void AddPollFds(std::vector<pollfd>& fds) const;
    void HandlePoll(std::span<const pollfd> fds, Time now);
    // Bus work due by now; the changes wait for Flush.
    void Advance(Time now);
    // The changes taken, into the state (while UPower is the watched source).
    void Flush(Time now);
    std::optional<Time> NextWakeup() const;

    // UPower lists a UPS, present.
    bool HasUps() const { return m_client.HasUps(); }
    // UPower is on the bus.
    bool Connected() const { return m_feed.known().connected; }
    void SetActive(bool active, Time now);
    bool Active() const { return m_feed.active(); }

private:
    void Announce();

    ServiceState& m_state;
    std::function<void(const std::string&)> m_log;
    UPowerClient m_client;
    SourceFeed m_feed;
    std::string m_announced;  // the UPS last named in the logs
    bool m_actionAsked = false;
    UpsFigures m_lastFigures;  // the figures last given to the feed
};
