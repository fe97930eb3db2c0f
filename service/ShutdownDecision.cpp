/*
 * Turns what a UPS source reports into an ordered list of decisions, such as events to show, a
 * countdown to start, cut, stop or abort, and log lines, and leaves carrying them out to the
 * caller. Changes and battery figures update the stored state, then Evaluate compares what that
 * state demands with the urgency already called for, so a repeated reading starts nothing new.
 * Ended latches the object after a shutdown, and from then on no countdown is asked for. Times are
 * passed in: Resumed and PowerOffFailed set deadlines that NextWakeup reports and Advance acts on.
 */
#include "service/ShutdownDecision.h"

#include <algorithm>

#include "service/UpsEvent.h"

namespace {

Decision EventOf(UpsEvent event) {
    return {Decision::Kind::Event, static_cast<int>(event), {}};
}

Decision Text(Decision::Kind kind, std::string text) {
    return {kind, 0, std::move(text)};
}

}  // namespace

// A negative shutdown time becomes 0; otherwise Limit would allow a countdown longer than the
// battery's remaining runtime.
ShutdownDecision::ShutdownDecision(LowThresholds thresholds, std::chrono::seconds shutdownTime)
    : m_thresholds(thresholds), m_shutdownTime(std::max(shutdownTime, std::chrono::seconds(0))) {}

// The source's own low flag counts on line power too, but there Evaluate only shows it: latching
// it, and so demanding a countdown for it, needs the UPS on battery.
bool ShutdownDecision::Low() const {
    // The user's limits count only on battery: on line power a battery that
    // is still charging is no reason for anything.
    return m_sourceLow || (m_onBattery && IsLowByThresholds(m_thresholds, m_charge, m_runtime));
}

std::vector<Decision> ShutdownDecision::Change(UpsChange change, Time now) {
    return Changes({change}, now);
}

// Each change is applied and its events are emitted in order, but the countdown is decided once,
// on the final state. AcFailure and BatteryLow in one reading thus give both events and a single
// countdown at BatteryLow urgency; AcFailure followed by AcNormal gives both events and no
// countdown. acBack gathers over the whole batch, so the final decision knows that line power
// returned in it.
std::vector<Decision> ShutdownDecision::Changes(const std::vector<UpsChange>& changes, Time now) {
    (void)now;
    std::vector<Decision> out;
    bool acBack = false;
    bool judge = false;
    for (UpsChange change : changes) {
        bool judgeThis = false;
        Apply(change, out, acBack, judgeThis);
        if (judgeThis) {
            // The events as each change comes; the countdown once, below.
            Evaluate(out, acBack, false);
            judge = true;
        }
    }
    if (judge) {
        Evaluate(out, acBack);
    }
    return out;
}

// Stores one change and emits what does not depend on the rest of the state. judge stays true
// unless the change leaves the demand untouched, in which case Evaluate is not needed for it.
void ShutdownDecision::Apply(UpsChange change, std::vector<Decision>& out, bool& acBack,
                             bool& judge) {
    judge = true;
    switch (change) {
        case UpsChange::Connected:
            out.push_back({Decision::Kind::Connection, 1, {}});
            judge = false;
            return;
        case UpsChange::Disconnected:
            out.push_back({Decision::Kind::Connection, 0, {}});
            ContactLost(out);
            judge = false;
            return;
        case UpsChange::UpsLost:
            out.push_back(EventOf(UpsEvent::UpsLost));
            ContactLost(out);
            judge = false;
            return;
        case UpsChange::UpsRecovered:
            // The monitor shows AC and battery normal at a recovery; what is
            // in force is announced again. The countdown stays as it is.
            out.push_back(EventOf(UpsEvent::UpsRecovered));
            m_shownAc = m_shownLow = false;
            return;
        case UpsChange::AcFailure:
            m_onBattery = true;
            return;
        // m_forced is left set: returning line power alone does not withdraw a forced shutdown,
        // only Dismissed does.
        case UpsChange::AcNormal:
            m_onBattery = false;
            acBack = true;
            m_lowLatched = false;
            return;
        case UpsChange::BatteryLow:
            m_sourceLow = true;
            return;
        case UpsChange::BatteryNormal:
            m_sourceLow = false;
            return;
        case UpsChange::ForcedShutdown:
            m_forced = true;
            return;
        case UpsChange::SilentOnBattery:
            // As NUT's own monitor: a UPS on battery that stopped answering
            // may be about to switch off; there is no time for the delays.
            m_sourceLow = true;
            // The record is written once per forced state, and not after a shutdown has been
            // carried out.
            if (!m_forced && !m_latched) {
                out.push_back(Text(Decision::Kind::Record,
                                   "The UPS has not answered for 15 s while on battery: "
                                   "shutting down at once"));
            }
            m_forced = true;
            return;
        case UpsChange::CalibrationStarted:
            m_calibrating = true;
            out.push_back(Text(Decision::Kind::Record,
                               "The battery is being calibrated: no shutdown while it runs"));
            return;
        case UpsChange::CalibrationEnded:
            m_calibrating = false;
            out.push_back(Text(Decision::Kind::Record, "The battery calibration has ended"));
            return;
        // Means something only while a resume hold is pending; at other times a fresh reading
        // yields nothing.
        case UpsChange::FreshReading:
            judge = false;
            if (m_holdUntil) {
                m_holdUntil.reset();
                out.push_back(Text(Decision::Kind::Log,
                                   m_called == Urgency::None
                                       ? "read the UPS afresh after the resume"
                                       : "read the UPS afresh after the resume: the countdown "
                                         "goes on, as the UPS still calls for it"));
            }
            return;
    }
}

// Within a batch m_called still has its value from before the batch, because it is updated only by
// the final Evaluate.
void ShutdownDecision::ContactLost(std::vector<Decision>& out) {
    // What was last read stays in force: a countdown for it goes on. One the
    // source never called for (a command's) stops, as nothing backs it now.
    if (m_called == Urgency::None) {
        out.push_back({Decision::Kind::Stop, 0, "no contact with the UPS"});
    }
}

std::vector<Decision> ShutdownDecision::Figures(std::optional<int> chargePercent,
                                                std::optional<int> runtimeSec) {
    std::vector<Decision> out;
    m_charge = chargePercent;
    const bool runtimeChanged = m_runtime != runtimeSec;
    m_runtime = runtimeSec;
    if (m_thresholds.chargePercent && !chargePercent && !m_saidNoCharge) {
        m_saidNoCharge = true;
        out.push_back(Text(Decision::Kind::Log,
                           "note: the UPS does not report its charge (battery.charge); the "
                           "low-charge limit cannot trigger"));
    }
    if (m_thresholds.runtimeSec && !runtimeSec && !m_saidNoRuntime) {
        m_saidNoRuntime = true;
        out.push_back(Text(Decision::Kind::Log,
                           "note: the UPS does not report its runtime (battery.runtime); the "
                           "low-runtime limit cannot trigger"));
    }
    // Evaluate comes first because it may start a countdown and state its limit; the Limit call
    // below then finds the same figure in m_limitSaid and stays silent.
    Evaluate(out, false);
    if (runtimeChanged) {
        Limit(out, false);
    }
    return out;
}

// Brings the shown events, and when decide is true the countdown too, in line with the stored
// state. The low latch is set first because both the display and the demand read it: a
// BatteryNormal that arrives on battery neither clears the display nor lowers the demand.
void ShutdownDecision::Evaluate(std::vector<Decision>& out, bool acBack, bool decide) {
    const bool low = Low();
    if (m_onBattery && !m_calibrating && low) {
        m_lowLatched = true;
    }

    // An outage that begins during a calibration is not shown; if the UPS is still on battery when
    // the calibration ends, it is shown then.
    if (m_onBattery && !m_calibrating && !m_shownAc) {
        m_shownAc = true;
        out.push_back(EventOf(UpsEvent::AcFailure));
    } else if (!m_onBattery && m_shownAc) {
        m_shownAc = false;
        out.push_back(EventOf(UpsEvent::AcNormal));
    }
    // A critical battery stays low on the monitor until line power is back.
    const bool showLow = low || m_lowLatched;
    if (showLow && !m_shownLow) {
        m_shownLow = true;
        out.push_back(EventOf(UpsEvent::BatteryLow));
    } else if (!showLow && m_shownLow) {
        m_shownLow = false;
        out.push_back(EventOf(UpsEvent::BatteryNormal));
    }

    if (!decide) {
        return;
    }
    // The worst condition wins. Calibration holds back only the plain outage and a new low latch;
    // a forced shutdown or a low latched earlier still counts.
    const Urgency demand = m_forced                        ? Urgency::Forced
                           : m_lowLatched                  ? Urgency::BatteryLow
                           : m_onBattery && !m_calibrating ? Urgency::AcFailure
                                                           : Urgency::None;
    if (demand > m_called && m_latched) {
        // The shutdown has been carried out already: whatever the UPS does
        // now, a second one would only repeat it (or power off a machine
        // someone switched on again on purpose).
        m_called = demand;
        // m_called returns to None when line power does, so without this flag each later outage
        // would log the line again.
        if (!m_saidLatched) {
            m_saidLatched = true;
            out.push_back(Text(Decision::Kind::Log,
                               "the UPS calls for a shutdown again, but one has been carried out "
                               "already: nothing starts again until the service restarts"));
        }
    } else if (demand > m_called) {
        m_called = demand;
        out.push_back({Decision::Kind::Countdown, static_cast<int>(demand), {}});
        // Must follow the Countdown decision, since the limit cuts the countdown just started.
        Limit(out, true);
    } else if (demand == Urgency::None && m_called != Urgency::None) {
        // A demand that falls but not to None changes nothing. Without line power back, only a
        // calibration gets here, as the low latch and m_forced both outlast it.
        m_called = Urgency::None;
        m_limitSaid.reset();
        if (acBack) {
            out.push_back({Decision::Kind::Abort, 0, {}});
        } else {
            out.push_back({Decision::Kind::Stop, 0, "the battery is being calibrated"});
        }
    }
}

// Caps the countdown so that the shutdown fits in the remaining runtime: with 100 s left and a 30
// s shutdown the limit is 70 s, with 20 s left it is 0. An unchanged limit is not repeated, except
// after a new Countdown, which would otherwise run uncapped.
void ShutdownDecision::Limit(std::vector<Decision>& out, bool started) {
    if (m_called == Urgency::None || m_latched || !m_runtime) {
        return;
    }
    const auto shutdown = static_cast<int>(m_shutdownTime.count());
    const int limit = std::max(0, *m_runtime - shutdown);
    if (!started && m_limitSaid == limit) {
        return;
    }
    m_limitSaid = limit;
    out.push_back({Decision::Kind::Limit, limit,
                   "The UPS has " + std::to_string(*m_runtime) +
                       " s of battery left and the shutdown takes " + std::to_string(shutdown) +
                       " s: the countdown ends in at most " + std::to_string(limit) + " s"});
}

std::vector<Decision> ShutdownDecision::Ended() {
    m_latched = true;
    m_limitSaid.reset();
    return {Text(Decision::Kind::Log,
                 "the shutdown has been carried out: no countdown, program or power-off starts "
                 "again until the service restarts")};
}

// Schedules one retry, and only after Ended while the UPS is critical. Advance clears the time
// before asking, so a further attempt needs another failure reported here.
std::vector<Decision> ShutdownDecision::PowerOffFailed(Time now) {
    if (!m_latched || !critical()) {
        return {};
    }
    m_retryAt = now + kPowerOffRetry;
    return {Text(Decision::Kind::Log, "the UPS is critical: the power-off is asked for again in " +
                                          std::to_string(kPowerOffRetry.count()) + " s")};
}

// Sets only the deadline: Evaluate does not look at the hold, so decisions are still produced
// during it.
std::vector<Decision> ShutdownDecision::Resumed(Time now) {
    m_holdUntil = now + kResumeWait;
    return {Text(Decision::Kind::Log,
                 "resumed from sleep: the UPS is read afresh before any countdown goes on")};
}

std::vector<Decision> ShutdownDecision::Advance(Time now) {
    std::vector<Decision> out;
    if (m_holdUntil && now >= *m_holdUntil) {
        m_holdUntil.reset();
        out.push_back(Text(Decision::Kind::Log,
                           "no fresh reading of the UPS within 15 s of the resume; going on from "
                           "the last one"));
    }
    if (m_retryAt && now >= *m_retryAt) {
        m_retryAt.reset();
        if (critical()) {
            out.push_back({Decision::Kind::PowerOff, 0, {}});
        } else {
            out.push_back(Text(Decision::Kind::Log,
                               "the UPS is no longer critical: the power-off is not asked for "
                               "again"));
        }
    }
    return out;
}

// The earlier of the two deadlines, the one that is set, or nullopt when neither is.
std::optional<ShutdownDecision::Time> ShutdownDecision::NextWakeup() const {
    if (m_holdUntil && m_retryAt) {
        return std::min(*m_holdUntil, *m_retryAt);
    }
    return m_holdUntil ? m_holdUntil : m_retryAt;
}

// m_forced has to go, or the next Evaluate would find Forced above m_called and start again at
// once. The choice below mirrors the demand in Evaluate without Forced, and the two must stay in
// step.
void ShutdownDecision::Dismissed() {
    m_forced = false;
    // What is in force now does not start it again; something worse, or a
    // new outage after line power, does.
    m_called = m_lowLatched                    ? Urgency::BatteryLow
               : m_onBattery && !m_calibrating ? Urgency::AcFailure
                                               : Urgency::None;
}
