#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "service/source/LowThresholds.h"
#include "service/source/UpsChange.h"
#include "service/source/UpsFigures.h"
#include "service/systemd/SystemBus.h"
#include "service/source/upower/UPowerStateTracker.h"

// A client of UPower (org.freedesktop.UPower on the system bus) that never
// blocks: it lives in its owner's poll loop and learns by signals, not by
// polling. It watches the first UPS (device Type 3) that UPower lists, follows
// its PropertiesChanged, DeviceAdded and DeviceRemoved, and UPower's coming
// and going on the bus (NameOwnerChanged); what it learns goes through a
// UPowerStateTracker and comes out as changes of the small state.
class UPowerClient {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;
    using Log = std::function<void(const std::string&)>;

    // After the bus could not be reached or UPower did not answer, the next
    // try waits this long. UPower's own coming to the bus is a signal.
    static constexpr std::chrono::seconds kRetry{30};
    static constexpr std::uint32_t kTypeUps = 3;

    UPowerClient(LowThresholds thresholds, Log log);

    void Start(Time now);
    void Stop();

    void AddPollFds(std::vector<pollfd>& fds) const;
    // The entries that AddPollFds added, with the poll's results.
    void HandlePoll(std::span<const pollfd> fds, Time now);
    // Bus time-outs and retries that are due.
    void Advance(Time now);
    std::optional<Time> NextWakeup() const;

    std::vector<UpsChange> TakeChanges() { return m_tracker.TakeChanges(); }
    const UPowerStateTracker& tracker() const { return m_tracker; }

    // A UPS is watched and present.
    bool HasUps() const { return !m_watched.empty() && m_reading.present; }
    // "'Back-UPS ES 700'": the UPS's model, else its vendor, else its object.
    std::string UpsName() const;
    // What UPower says of the watched UPS: charge, time to empty, battery
    // voltage and temperature where given, model, vendor, its name, and the
    // words its state amounts to. Nothing given while no UPS is watched.
    UpsFigures Figures() const;
    // "UPower, 80 %, 1200 s to empty" as far as UPower gives the figures.
    std::string Describe() const;
    // What UPower itself does at its action level ("HybridSleep"), once asked.
    void AskCriticalAction(std::function<void(const std::string& action)> done);

private:
    void Connect(Time now);
    void Enumerate();
    void ExamineNext(std::uint64_t generation);
    void Gone();
    void Failed(const std::string& what, const std::string& error);
    void Note(const std::string& line);

    LowThresholds m_thresholds;
    Log m_log;
    UPowerStateTracker m_tracker;
    SystemBus m_bus;
    bool m_started = false;
    bool m_busWasOpen = false;
    std::optional<Time> m_retryAt;
    // Replies to calls made before UPower came or went are stale.
    std::uint64_t m_generation = 0;
    std::deque<std::string> m_candidates;
    std::string m_watched;  // object path of the watched UPS
    UPowerReading m_reading;
    std::string m_model;
    std::string m_vendor;
    std::string m_lastNote;  // a repeated failure is logged once
};
