#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "service/source/LowThresholds.h"
#include "service/source/UpsChange.h"

// Why a shutdown countdown runs, from the least to the most urgent. The
// service state maps each to its delay (the settings' AC failure and battery
// low delays, a few seconds for a forced shutdown).
enum class Urgency { None = 0, AcFailure = 1, BatteryLow = 2, Forced = 3 };

// One thing the service does about a change, in order.
struct Decision {
    enum class Kind {
        Connection,  // value: 1 connected, 0 disconnected (notice and log record)
        Event,       // value: the UpsEvent code (notice and log record)
        Record,      // text: an event-log record without a notice
        Log,         // text: a line for the service's own log only
        Countdown,   // value: the Urgency; start it, unless one runs that ends sooner
        Abort,       // AC is back: the countdown stops with "Shutdown Aborted"
        Stop,        // the countdown stops without an abort (its time is hidden)
        // value: the longest a running countdown may still take, in s (what
        // the UPS says it has left, less the machine's shutdown time); text:
        // the event-log line for when it shortens the countdown.
        Limit,
        // The power-off at zero is asked for again (it failed, and the UPS is
        // still critical).
        PowerOff,
    };
    Kind kind;
    int value = 0;
    std::string text;

    bool operator==(const Decision&) const = default;
};

// Decides, from the changes any source of UPS state reports, what is shown
// and whether the machine must shut down, the way NUT's own monitor judges a
// UPS, with the user's thresholds on top:
// - A countdown runs only while the UPS is on battery (a low battery on line
//   power, common while it recharges, is shown but calls for nothing), and
//   never during a battery calibration.
// - Critical (on battery with a low battery, or a forced shutdown) is
//   latched: losing the server, the driver or the UPS never stops or restarts
//   a countdown; only a reading on line power calls it off.
// - A forced shutdown is final: nothing but the end of the service or an
//   explicit abort command stops it.
// - A UPS that fell silent while on battery is taken for one about to switch
//   off: the forced path, as for a forced shutdown.
// - No countdown runs past what the UPS says it has left: with a runtime, a
//   running countdown ends at most the machine's shutdown time before it.
// - After a resume from sleep the countdown holds until the source has read
//   the UPS afresh (or kResumeWait passed without a reading).
// - Once a countdown has reached zero, nothing starts again until the
//   service restarts; a failed power-off is asked for again every
//   kPowerOffRetry while the UPS is critical.
// No clocks of its own: times are passed in.
class ShutdownDecision {
public:
    using Time = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds kResumeWait{15};
    // How long the machine takes to shut down, unless told otherwise.
    static constexpr std::chrono::seconds kDefaultShutdownTime{60};
    static constexpr std::chrono::seconds kPowerOffRetry{30};

    explicit ShutdownDecision(LowThresholds thresholds = {},
                              std::chrono::seconds shutdownTime = kDefaultShutdownTime);

    std::vector<Decision> Change(UpsChange change, Time now);
    // The changes of one reading, judged together: the countdown is decided
    // once, for the reading as a whole (on battery and low at once starts
    // the battery-low countdown, not first the AC failure one).
    std::vector<Decision> Changes(const std::vector<UpsChange>& changes, Time now);
    // The battery figures as the source last read them (nullopt: not given).
    std::vector<Decision> Figures(std::optional<int> chargePercent, std::optional<int> runtimeSec);
    // The machine woke from sleep: the readings before it are no guide.
    std::vector<Decision> Resumed(Time now);
    // The resume wait, when it runs out.
    std::vector<Decision> Advance(Time now);
    std::optional<Time> NextWakeup() const;
    // An explicit abort command stopped the countdown: a forced shutdown is
    // no longer in force, and the present state does not start it again.
    void Dismissed();
    // The countdown reached zero: what it was for has been done, and nothing
    // starts again.
    std::vector<Decision> Ended();
    // The power-off at zero failed (refused, or could not be asked for).
    std::vector<Decision> PowerOffFailed(Time now);

    // Whether a countdown must neither tick nor end now.
    bool Holding() const { return m_holdUntil.has_value(); }
    Urgency called() const { return m_called; }
    bool critical() const { return m_forced || m_lowLatched; }
    bool latched() const { return m_latched; }
    std::chrono::seconds shutdownTime() const { return m_shutdownTime; }

private:
    void Apply(UpsChange change, std::vector<Decision>& out, bool& acBack, bool& judge);
    void Evaluate(std::vector<Decision>& out, bool acBack, bool decide = true);
    void ContactLost(std::vector<Decision>& out);
    bool Low() const;
    void Limit(std::vector<Decision>& out, bool started);

    LowThresholds m_thresholds;
    std::chrono::seconds m_shutdownTime;
    bool m_onBattery = false;
    bool m_sourceLow = false;  // the source says low
    bool m_forced = false;
    bool m_calibrating = false;
    // On battery and low: latched until a reading on line power.
    bool m_lowLatched = false;
    std::optional<int> m_charge;
    std::optional<int> m_runtime;
    bool m_saidNoCharge = false;
    bool m_saidNoRuntime = false;

    bool m_shownAc = false;            // an AC Failure is in force on the monitor
    bool m_shownLow = false;           // a Battery Low is in force on the monitor
    Urgency m_called = Urgency::None;  // what the running countdown was started for
    std::optional<Time> m_holdUntil;
    std::optional<int> m_limitSaid;  // the last Limit given for the running countdown
    bool m_latched = false;          // a countdown reached zero
    bool m_saidLatched = false;
    std::optional<Time> m_retryAt;  // the power-off is asked for again
};
