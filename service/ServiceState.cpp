/*
 * Holds what the service knows of the UPS and its host, and runs the shutdown countdown down to
 * zero. Commands come in through Apply; a source's changes and figures go to m_decision, whose
 * answers Execute carries out. Both paths share the countdown methods and Event, which tells the
 * monitor and the event log. Time comes from the caller: Advance takes the ticks and must be
 * called by the moment NextWakeup gives. Changed settings and records are written later by
 * SaveDue, or at once by Flush.
 */
#include "service/ServiceState.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "res/StringTable.h"
#include "res/UpsTexts.h"
#include "service/UpsEvent.h"

namespace {

// Copies the octets in memory order, without turning them into a host-order number: 1, 2, 3, 4
// reads as 0x04030201 on a little-endian machine.
std::uint32_t RecordAddress(const std::array<std::uint8_t, 4>& octets) {
    std::uint32_t address = 0;
    std::memcpy(&address, octets.data(), 4);
    return address;
}

}  // namespace

// m_answers and m_decision are built from m_hooks and m_config, not from the moved parameters, so
// the class must declare those two members first.
ServiceState::ServiceState(SettingsStore& settingsStore, LogStore& logStore, ServiceConfig config,
                           NoticeSink& sink, ServiceHooks hooks)
    : m_settingsStore(settingsStore),
      m_logStore(logStore),
      m_config(std::move(config)),
      m_sink(sink),
      m_hooks(std::move(hooks)),
      m_answers(*this, m_sink, m_hooks.queryHosts),
      m_decision(m_config.lowThresholds, m_config.shutdownTime) {
    if (!m_hooks.log) {
        m_hooks.log = [](const std::string&) {};
    }
    if (!m_hooks.wallClock) {
        m_hooks.wallClock = [] { return static_cast<std::int32_t>(std::time(nullptr)); };
    }
    m_settings = SettingsStore::Defaults();
    m_connected = m_config.startConnected;
    m_connectionState = m_connected ? 1 : 0;
    if (!m_config.countdownFile.empty()) {
        m_countdownFile.emplace(m_config.countdownFile);
    }
    if (m_config.sessionPlaces) {
        m_closedApps.emplace(*m_config.sessionPlaces);
    }
}

// No outcome here stops the start: damaged or unreadable files give a warning and the service goes
// on. A missing event log passes without a word, as on a first run.
void ServiceState::Load() {
    std::string note;
    switch (m_settingsStore.Load(m_settings, note)) {
        case SettingsStore::LoadStatus::Loaded:
            m_hooks.log("settings read from " + m_settingsStore.path());
            break;
        case SettingsStore::LoadStatus::Missing:
            m_hooks.log("no settings yet; starting with the defaults");
            break;
        case SettingsStore::LoadStatus::Damaged:
        case SettingsStore::LoadStatus::Failed:
            m_hooks.log("warning: " + note);
            break;
    }
    // The note serves both loads; cleared, it cannot carry a settings warning into the one about
    // the event log.
    note.clear();
    switch (m_logStore.Load(note)) {
        case LogStore::LoadStatus::Loaded:
            m_hooks.log("event log read from " + m_logStore.path() + ": " +
                        std::to_string(m_logStore.List().GetCount()) + " records");
            break;
        case LogStore::LoadStatus::Missing:
            break;
        case LogStore::LoadStatus::Damaged:
        case LogStore::LoadStatus::Failed:
            m_hooks.log("warning: " + note);
            break;
    }
    // A simulated UPS cannot be turned off; a real source says for itself
    // whether it can.
    if (m_settings.turnOffUps() != 0 && !m_hooks.sourceTurnsOffUps) {
        m_hooks.log(
            "note: the settings ask to turn the UPS off after a shutdown; this service "
            "cannot, and only logs it");
    }
}

// ---- requests ---------------------------------------------------------------

void ServiceState::HandleRequest(std::span<const std::uint8_t> datagram, SteadyTime now,
                                 const AskerRights& asker) {
    // Set before the answer is made: MonitorOpened takes no time of its own, and SendCurrentState
    // stamps the figures it sends with m_lastNow.
    m_lastNow = now;
    m_answers.Answer(datagram, asker);
    SaveDue(now);
}

// The file is written later, by SaveDue or Flush. A running countdown keeps the seconds it has,
// but the warning lead and the work at zero are read when needed and so follow the new record.
void ServiceState::ChangeSettings(const SettingsRecord& record) {
    m_settings = record;
    m_settingsDirty = true;
}

void ServiceState::MonitorOpened() {
    if (!m_monitorOpen) {
        m_hooks.log("monitor opened");
    }
    // Set before SendCurrentState, since SendToMonitor drops everything while this is false. A
    // monitor that announces itself again gets the whole state again; only the log line is kept to
    // the first time.
    m_monitorOpen = true;
    if (m_hooks.monitorPresence) {
        m_hooks.monitorPresence(true);
    }
    SendCurrentState();
}

std::vector<HostListEntry> ServiceState::Hosts() const {
    // Without a configured list the answer is the settings' host and two fixed entries from a
    // range reserved for documentation.
    if (!m_config.hosts.empty()) {
        return m_config.hosts;
    }
    const std::array<std::uint8_t, 4> host = m_settings.hostAddress();
    return {{1, host}, {2, {192, 0, 2, 20}}, {3, {192, 0, 2, 30}}};
}

// ---- notices ----------------------------------------------------------------

// Connection notice: code 4, bytes 8-11 zero, state at 12-15.
void ServiceState::SendConnection(std::int32_t state) {
    std::array<std::uint8_t, 16> bytes{};
    WriteInt32LE(bytes.data(), SVC_CONNECTION);
    WriteInt32LE(bytes.data() + 12, state);
    SendToMonitor(bytes);
}

// Event notice: code 5, event code at 8-11.
void ServiceState::SendEvent(std::int32_t code) {
    std::array<std::uint8_t, 12> bytes{};
    WriteInt32LE(bytes.data(), SVC_EVENT);
    WriteInt32LE(bytes.data() + 8, code);
    SendToMonitor(bytes);
}

// Countdown notice: code 7, seconds at 8-11 (NO_COUNTDOWN hides the time).
void ServiceState::SendCountdown(std::int32_t seconds) {
    std::array<std::uint8_t, 12> bytes{};
    WriteInt32LE(bytes.data(), SVC_COUNTDOWN);
    WriteInt32LE(bytes.data() + 8, seconds);
    SendToMonitor(bytes);
}

void ServiceState::SendToMonitor(std::span<const std::uint8_t> bytes) {
    // A notice dropped here is not queued. SendCurrentState makes up for it by building the state
    // afresh when a monitor opens.
    if (m_monitorOpen) {
        m_sink.Send(STATUS_PORT, bytes);
    }
}

// A fresh monitor must end up showing what a monitor that saw every change
// shows. The UPS-lost event sets the connection lamp, so while disconnected
// the connection notice goes after the events, or the lamp would say "UPS
// lost" instead of "disconnected"; the countdown goes last, because a
// disconnected notice hides it.
void ServiceState::SendCurrentState() {
    // What the UPS says goes first while it is current: the window names the
    // UPS in the lines that follow. Last known figures go last, after the
    // notices that tell the window they are not current.
    const bool current = m_connectionState == 1 && !m_upsLost;
    if (current) {
        for (const FiguresReport::Bytes& notice : m_report.All(m_lastNow)) {
            SendToMonitor(notice);
        }
    }
    const bool connected = m_connectionState == 1;
    if (connected) {
        SendConnection(m_connectionState);
    }
    // While the UPS is lost its AC and battery flags may still be set, but they are old news and
    // are left out.
    if (m_upsLost) {
        SendEvent(static_cast<std::int32_t>(UpsEvent::UpsLost));
    } else {
        if (m_acFailure) {
            SendEvent(static_cast<std::int32_t>(UpsEvent::AcFailure));
        }
        if (m_batteryLow) {
            SendEvent(static_cast<std::int32_t>(UpsEvent::BatteryLow));
        }
    }
    // Both tests are needed: m_warned keeps its value when a countdown stops, and only the next
    // StartCountdown clears it.
    if (m_countdownActive && m_warned) {
        SendEvent(static_cast<std::int32_t>(UpsEvent::ShutdownWarning));
    }
    if (!connected) {
        SendConnection(m_connectionState);
    }
    if (m_countdownActive) {
        SendCountdown(m_countdownLeft);
    }
    if (m_powerOffFailure) {
        SendToMonitor(BuildPowerOffFailedNotice(*m_powerOffFailure));
    }
    if (!current) {
        for (const FiguresReport::Bytes& notice : m_report.All(m_lastNow)) {
            SendToMonitor(notice);
        }
    }
}

void ServiceState::LogEvent(const std::string& text) {
    // The address is fixed when the record is made: m_recordHost if set, otherwise the settings'
    // host of this moment. A later change of host leaves earlier records as they are.
    m_logStore.Append(
        CEventRecord(m_hooks.wallClock(), text,
                     RecordAddress(m_recordHost.value_or(m_settings.hostAddress()))));
    m_hooks.log(text);
}

// Sends the code and logs its text; a code without a text is logged by its number. The flags such
// as m_acFailure are the callers' work, so the plain Event command shows an event without changing
// what the service believes.
void ServiceState::Event(std::int32_t code) {
    if (code == static_cast<std::int32_t>(UpsEvent::AcNormal)) {
        // Mains are back: a power-off that failed is no longer pressing.
        m_powerOffFailure.reset();
    }
    SendEvent(code);
    const char* text = UpsEventText(code);
    LogEvent(text != nullptr ? text : "Event " + std::to_string(code));
}

// ---- simulator ----------------------------------------------------------------

void ServiceState::SetConnection(std::int32_t state, bool stopCountdown) {
    // Only state 1 counts as connected. Other values are kept and sent as they are, so a step from
    // 0 to 2 sends a notice but writes no record, because m_connected stays false.
    const bool connected = state == 1;
    const bool changed = connected != m_connected;
    m_connectionState = state;
    m_connected = connected;
    SendConnection(state);
    if (changed) {
        LogEvent(ResString(connected ? IDS_CONNECTED : IDS_DISCONNECTED));
    }
    // Without the host the service no longer knows the power state.
    if (!connected && stopCountdown) {
        // Execute passes stopCountdown as false: with a source, m_decision says by its own
        // decisions when a countdown stops.
        StopCountdown("no connection to the monitored host");
    }
}

// Commands set the flags and start or stop the countdown directly, without asking m_decision what
// follows. A countdown started here is not written to the countdown file either; that happens in
// Execute. The answer is "ok", except for Status, which returns the state without looking at
// pending saves.
std::string ServiceState::Apply(const Command& command, SteadyTime now) {
    switch (command.kind) {
        case CommandKind::Connect:
            SetConnection(1);
            break;
        case CommandKind::Disconnect:
            SetConnection(0);
            break;
        case CommandKind::Connection:
            SetConnection(command.value);
            break;
        case CommandKind::AcFailure:
            m_acFailure = true;
            Event(static_cast<std::int32_t>(UpsEvent::AcFailure));
            CountdownAtMost(m_settings.acFailDelaySec(), now, "AC failure delay");
            break;
        case CommandKind::AcNormal:
            m_acFailure = false;
            Event(static_cast<std::int32_t>(UpsEvent::AcNormal));
            AbortCountdown("AC is back");
            break;
        case CommandKind::BatteryLow:
            m_batteryLow = true;
            Event(static_cast<std::int32_t>(UpsEvent::BatteryLow));
            CountdownAtMost(m_settings.batteryLowDelaySec(), now, "battery low delay");
            break;
        case CommandKind::BatteryNormal:
            m_batteryLow = false;
            Event(static_cast<std::int32_t>(UpsEvent::BatteryNormal));
            // On AC failure the countdown goes on; with AC present nothing
            // calls for a shutdown any more.
            if (!m_acFailure) {
                AbortCountdown("the battery is normal and AC is present");
            }
            break;
        case CommandKind::ShutdownWarning:
            // The warning counts as given only when a countdown runs; CheckWarning then stays
            // quiet for the rest of it.
            m_warned = m_countdownActive;
            Event(static_cast<std::int32_t>(UpsEvent::ShutdownWarning));
            break;
        case CommandKind::ShutdownAborted:
            m_decision.Dismissed();
            // The time is not hidden separately, since the event that follows tells of the end.
            // Unlike in AbortCountdown, that event goes out even when no countdown was running.
            StopCountdown("by command", false);
            Event(static_cast<std::int32_t>(UpsEvent::ShutdownAborted));
            break;
        case CommandKind::UpsLost:
            m_upsLost = true;
            Event(static_cast<std::int32_t>(UpsEvent::UpsLost));
            StopCountdown("the UPS is lost");
            break;
        case CommandKind::UpsRecovered:
            // The monitor shows AC and battery normal again; so does the service.
            m_upsLost = false;
            m_acFailure = false;
            m_batteryLow = false;
            Event(static_cast<std::int32_t>(UpsEvent::UpsRecovered));
            break;
        case CommandKind::ForcedShutdown:
            // The UPS is about to switch off: the shutdown path at once.
            CountdownAtMost(kForcedShutdownSec, now, "forced shutdown");
            // CountdownAtMost may have warned already, or left a shorter countdown running that
            // has; m_warned keeps it to one warning for each countdown.
            if (!m_warned) {
                Warn();
            }
            break;
        case CommandKind::Event:
            Event(command.value);
            break;
        case CommandKind::Countdown:
            StartCountdown(command.value, now, "by command");
            break;
        case CommandKind::CountdownOff:
            if (m_countdownActive) {
                StopCountdown("by command");
            } else {
                // Sent even though nothing runs, so that a time still shown on the monitor goes
                // away.
                SendCountdown(NO_COUNTDOWN);
            }
            break;
        case CommandKind::CloseMonitor:
            m_hooks.log(m_monitorOpen ? "asking the monitor to close"
                                      : "close-monitor: no monitor has announced itself");
            // The code takes the first byte and zeros follow, the same bytes WriteInt32LE would
            // give for a value below 256.
            SendToMonitor(std::array<std::uint8_t, 8>{SVC_CLOSE_MONITOR, 0, 0, 0, 0, 0, 0, 0});
            if (m_hooks.monitorPresence) {
                m_hooks.monitorPresence(false);
            }
            break;
        case CommandKind::Status:
            return StatusText();
        case CommandKind::Quit:
            m_hooks.log("quit requested");
            m_quit = true;
            break;
    }
    SaveDue(now);
    return "ok";
}

// ---- a source's changes -------------------------------------------------------

void ServiceState::SourceChange(UpsChange change, SteadyTime now) {
    Execute(m_decision.Change(change, now), now);
    SaveDue(now);
}

// SourceReport must have taken the same reading before this call, or Due has only older figures to
// offer. Being urgent, Due also releases figures that SourceReport had to hold back for the
// interval.
void ServiceState::SourceChanges(const std::vector<UpsChange>& changes, SteadyTime now) {
    // The figures of the reading go before the notices of its changes, so
    // that a window says them with the change, whatever the interval.
    for (const FiguresReport::Bytes& notice : m_report.Due(now, true)) {
        SendToMonitor(notice);
    }
    Execute(m_decision.Changes(changes, now), now);
    SaveDue(now);
}

// These values serve the shutdown decision alone. What the monitor shows comes through
// SourceReport.
void ServiceState::SourceFigures(std::optional<int> chargePercent, std::optional<int> runtimeSec,
                                 SteadyTime now) {
    Execute(m_decision.Figures(chargePercent, runtimeSec), now);
    SaveDue(now);
}

void ServiceState::SourceReport(const UpsFigures& figures, const UpsIdentity& identity,
                                 SteadyTime now) {
    m_lastNow = now;
    // A copy, because Take overwrites the figures it is compared with.
    const UpsFigures before = m_report.Figures();
    const bool first = !m_report.Given();
    m_report.Take(figures, identity);
    for (UpsWord word : kHealthWords) {
        // At the first report nothing counts as set before, so a condition already present when
        // the service starts is recorded too. A beginning goes to the event log, an end only to
        // the service's log.
        const bool was = !first && before.Has(word);
        const bool is = figures.Has(word);
        if (is && !was) {
            LogEvent(HealthBeginText(word, figures));
        } else if (was && !is) {
            m_hooks.log(HealthEndText(word, figures));
        }
    }
    SendReportDue(now);
}

void ServiceState::SendReportDue(SteadyTime now) {
    for (const FiguresReport::Bytes& notice : m_report.Due(now)) {
        SendToMonitor(notice);
    }
}

void ServiceState::Resumed(SteadyTime now) {
    Execute(m_decision.Resumed(now), now);
}

// Starts no countdown by itself. The saved deadline waits in m_restored until Execute meets a
// countdown decision at least as urgent; if none comes within kRestoreWindow, Advance drops it.
void ServiceState::RestoreCountdown(SteadyTime now) {
    if (!m_countdownFile) {
        return;
    }
    m_restored = m_countdownFile->Read();
    if (!m_restored) {
        // What cannot be read as a countdown is removed, so the next start does not meet it again.
        m_countdownFile->Remove();
        return;
    }
    // The file is from an earlier run, but this run now has to remove it; ForgetCountdownFile acts
    // only when this is set.
    m_countdownFileWritten = true;
    m_restoreUntil = now + kRestoreWindow;
    // The deadline is in wall-clock seconds, as steady time means nothing to another run. A
    // deadline of 1000 read at 940 leaves 60 s; read at 1010 it is past by 10 s.
    const std::int64_t left = m_restored->deadline - m_hooks.wallClock();
    m_hooks.log("an earlier run left a countdown " +
                (left > 0 ? "with " + std::to_string(left) + " s to go"
                          : "past its end by " + std::to_string(-left) + " s") +
                "; it goes on if the UPS still calls for it");
}

void ServiceState::ForgetCountdownFile() {
    m_restored.reset();
    m_restoreUntil.reset();
    // The flag is set only where m_countdownFile exists, so it also covers the dereference below.
    if (m_countdownFileWritten) {
        m_countdownFile->Remove();
        m_countdownFileWritten = false;
    }
}

// Brings the flags in line with the event before showing it. No countdown is touched here, unlike
// in Apply, because m_decision sends those steps as decisions of their own.
void ServiceState::ShowEvent(UpsEvent event) {
    switch (event) {
        case UpsEvent::AcFailure:
            m_acFailure = true;
            break;
        case UpsEvent::AcNormal:
            m_acFailure = false;
            break;
        case UpsEvent::BatteryLow:
            m_batteryLow = true;
            break;
        case UpsEvent::BatteryNormal:
            m_batteryLow = false;
            break;
        case UpsEvent::UpsLost:
            m_upsLost = true;
            break;
        case UpsEvent::UpsRecovered:
            m_upsLost = m_acFailure = m_batteryLow = false;
            break;
        default:
            break;
    }
    Event(static_cast<std::int32_t>(event));
}

// Carries the decisions out strictly in the order given, so m_decision controls what the monitor
// and the logs see first.
void ServiceState::Execute(const std::vector<Decision>& decisions, SteadyTime now) {
    for (const Decision& d : decisions) {
        switch (d.kind) {
            case Decision::Kind::Connection:
                SetConnection(d.value, false);
                break;
            case Decision::Kind::Event:
                ShowEvent(static_cast<UpsEvent>(d.value));
                break;
            case Decision::Kind::Record:
                LogEvent(d.text);
                break;
            case Decision::Kind::Log:
                m_hooks.log(d.text);
                break;
            case Decision::Kind::Countdown: {
                const auto urgency = static_cast<Urgency>(d.value);
                // Urgency::None also falls through to the forced values here and in the text
                // below, but the switch starts nothing for it.
                std::uint32_t delay = urgency == Urgency::AcFailure ? m_settings.acFailDelaySec()
                                      : urgency == Urgency::BatteryLow
                                          ? m_settings.batteryLowDelaySec()
                                          : kForcedShutdownSec;
                std::string why = urgency == Urgency::AcFailure    ? "AC failure delay"
                                  : urgency == Urgency::BatteryLow ? "battery low delay"
                                                                   : "forced shutdown";
                // The same outage as before a restart: its deadline holds.
                if (m_restored && static_cast<int>(urgency) >= m_restored->urgency) {
                    // With a delay of 300 s and a deadline 120 s away the countdown gets 120 s. A
                    // deadline already past gives 0, which ends the countdown as soon as it
                    // starts. The upper bound matters when the wall clock was set back: the wait
                    // never grows beyond the normal delay.
                    const std::int64_t left = m_restored->deadline - m_hooks.wallClock();
                    delay = static_cast<std::uint32_t>(
                        std::clamp<std::int64_t>(left, 0, static_cast<std::int64_t>(delay)));
                    why += ", going on from before the restart";
                    // The old deadline is used once. Clearing m_restoreUntil as well stops Advance
                    // from later dropping the file as one that nothing called for.
                    m_restored.reset();
                    m_restoreUntil.reset();
                }
                switch (urgency) {
                    case Urgency::AcFailure:
                    case Urgency::BatteryLow:
                        CountdownAtMost(delay, now, why);
                        break;
                    case Urgency::Forced:
                        // The UPS is about to switch off: the shutdown path at once.
                        CountdownAtMost(delay, now, why);
                        // With a delay of 0 the countdown has already run through to zero inside
                        // CountdownAtMost, and there is nothing left to warn of.
                        if (m_countdownActive && !m_warned) {
                            Warn();
                        }
                        break;
                    case Urgency::None:
                        break;
                }
                // Does nothing if the countdown ended at once, since CountdownEnded has cleared
                // m_countdownActive and removed the file.
                KeepCountdown();
                break;
            }
            case Decision::Kind::Limit:
                // A limit only cuts a running countdown. With 200 s left, a limit of 90 takes it
                // to 90, while a limit of 250 changes nothing.
                if (m_countdownActive && m_countdownLeft > d.value) {
                    ShortenCountdown(d.value, d.text);
                }
                break;
            case Decision::Kind::PowerOff:
                m_hooks.log("asking for the power-off again: the UPS is still critical");
                if (m_hooks.actions) {
                    m_hooks.actions->PowerOffAgain();
                }
                break;
            case Decision::Kind::Abort:
                // Abort tells the monitor, the event log and the terminals that the shutdown is
                // off; Stop below only ends the countdown and hides its time.
                AbortCountdown("AC is back");
                break;
            case Decision::Kind::Stop:
                StopCountdown(d.text);
                break;
        }
    }
}

// Saves the wall-clock moment of zero rather than the seconds left, so ordinary ticks need no new
// write. The urgency goes in as a number that Execute compares after a restart, so the values of
// Urgency must keep their order and meaning. A failed write costs only the restart, not the
// countdown.
void ServiceState::KeepCountdown() {
    if (m_countdownActive && m_countdownFile) {
        std::string error;
        if (m_countdownFile->Write(
                {m_hooks.wallClock() + m_countdownLeft, static_cast<int>(m_decision.called())},
                &error)) {
            m_countdownFileWritten = true;
        } else {
            m_hooks.log("warning: the countdown is not kept for a restart: " + error);
        }
    }
}

// m_nextTick is left alone, so the second already running goes on. A negative limit counts as 0
// and ends the countdown in this call.
void ServiceState::ShortenCountdown(std::int32_t seconds, const std::string& why) {
    m_countdownLeft = std::max(0, seconds);
    m_hooks.log("shutdown countdown shortened to " + std::to_string(m_countdownLeft) + " s");
    // The event log says it once a countdown; later cuts (a runtime that
    // falls faster than the clock) only in the service's log.
    if (!m_limitRecorded) {
        m_limitRecorded = true;
        LogEvent(why);
    } else {
        m_hooks.log(why);
    }
    SendCountdown(m_countdownLeft);
    CheckWarning();
    if (m_countdownLeft == 0) {
        CountdownEnded();
    } else {
        KeepCountdown();
    }
}

void ServiceState::PowerOffFailed(SteadyTime now, const std::string& why) {
    const std::vector<Decision> decisions = m_decision.PowerOffFailed(now);
    Execute(decisions, now);
    // Asked for again only while the UPS is critical.
    const auto retry = static_cast<std::int32_t>(
        decisions.empty() ? 0 : ShutdownDecision::kPowerOffRetry.count());
    // Kept as well as sent, so that SendCurrentState can tell a monitor that opens later. A retry
    // of 0 says that no further attempt is planned; the return of AC clears the entry in Event.
    m_powerOffFailure = PowerOffFailure{retry, why};
    SendToMonitor(BuildPowerOffFailedNotice(*m_powerOffFailure));
    if (!decisions.empty() && m_hooks.actions) {
        // The UPS is critical and the machine still on: whoever is at a
        // terminal learns it, whatever the settings say of warnings.
        m_hooks.actions->Broadcast(
            "Pylonwatch: the power-off failed; it is asked for again every " +
            std::to_string(ShutdownDecision::kPowerOffRetry.count()) +
            " s while the UPS is critical. Shut this machine down now.");
    }
}

// Also replaces a running countdown, which is why the warning and the limit record start afresh.
// With zero seconds the monitor gets the time, any warning follows, and CountdownEnded runs before
// this returns, so a caller must not assume that a countdown is active afterwards.
void ServiceState::StartCountdown(std::int32_t seconds, SteadyTime now, const std::string& why) {
    m_countdownActive = true;
    m_limitRecorded = false;
    m_countdownLeft = seconds;
    m_warned = false;
    m_nextTick = now + std::chrono::seconds(1);
    m_hooks.log("shutdown countdown: " + std::to_string(seconds) + " s (" + why + ")");
    if (m_hooks.actions) {
        m_hooks.actions->CountdownStarted();
    }
    SendCountdown(seconds);
    CheckWarning();
    if (m_countdownLeft <= 0) {
        CountdownEnded();
    }
}

void ServiceState::CountdownAtMost(std::uint32_t delaySec, SteadyTime now, const std::string& why) {
    // Delays are unsigned: without the cap 4294967295 would become -1 and end the countdown at
    // once.
    const auto seconds = static_cast<std::int32_t>(std::min<std::uint32_t>(delaySec, INT32_MAX));
    // The nearer end wins. With 120 s left, a call for 300 s is ignored and one for 60 s starts a
    // new countdown.
    if (!m_countdownActive || m_countdownLeft > seconds) {
        StartCountdown(seconds, now, why);
    }
}

// Without a countdown this does nothing, so callers need not test first. Pass hide as false when
// an event that tells of the end follows.
void ServiceState::StopCountdown(const std::string& why, bool hide) {
    if (m_countdownActive) {
        m_countdownActive = false;
        ForgetCountdownFile();
        m_hooks.log("shutdown countdown stopped: " + why);
        m_sessionEnds.CountdownEnded();
        if (m_closedApps) {
            m_closedApps->Reset();
        }
        if (m_hooks.actions) {
            m_hooks.actions->CountdownStopped();
        }
        // A time that no longer counts must not stay on the monitor.
        if (hide) {
            SendCountdown(NO_COUNTDOWN);
        }
    }
}

void ServiceState::AbortCountdown(const std::string& why) {
    // Tested here so that a short outage that never led to a countdown does not announce an
    // aborted shutdown.
    if (m_countdownActive) {
        StopCountdown(why, false);
        Event(static_cast<std::int32_t>(UpsEvent::ShutdownAborted));
        Broadcast(UpsEventText(static_cast<std::int32_t>(UpsEvent::ShutdownAborted)));
    }
}

void ServiceState::CheckWarning() {
    // The test is "at most", not "equal": with a lead of 30 s, a stall that takes the count from
    // 45 to 10 still brings the warning.
    if (m_countdownActive && !m_warned &&
        static_cast<std::int64_t>(m_countdownLeft) <= m_settings.notifyLeadSec()) {
        Warn();
    }
}

// The shutdown warning: to the monitor, the log and, when asked, the terminals.
void ServiceState::Warn() {
    m_warned = true;
    Event(static_cast<std::int32_t>(UpsEvent::ShutdownWarning));
    Broadcast(std::string(UpsEventText(static_cast<std::int32_t>(UpsEvent::ShutdownWarning))) +
              " " + std::to_string(m_countdownLeft) + " s left.");
}

// Warnings go to every terminal only when the settings ask for it.
void ServiceState::Broadcast(const std::string& text) {
    if (m_hooks.actions && m_settings.broadcastWarnings() != 0) {
        m_hooks.actions->Broadcast("Pylonwatch: " + text);
    }
}

void ServiceState::Report(const ActionReport& report) {
    if (report.eventLog) {
        LogEvent(report.text);
    } else {
        m_hooks.log(report.text);
    }
}

void ServiceState::Advance(SteadyTime now) {
    m_lastNow = now;
    SendReportDue(now);
    // Runs before the tick is taken, so a countdown that m_decision stops in this pass cannot
    // reach zero in the same pass.
    Execute(m_decision.Advance(now), now);
    if (m_restoreUntil && now >= *m_restoreUntil) {
        // The source did not call for a countdown soon after the start: the
        // outage of before is over.
        m_hooks.log("the countdown of the earlier run is dropped: nothing calls for it");
        ForgetCountdownFile();
    }
    // While holding, each pass moves the tick to a second from now. When the hold ends, the count
    // goes on from where it stood instead of taking the held time for a stall.
    if (m_countdownActive && m_decision.Holding()) {
        // Not a second counts until the UPS has been read again.
        m_nextTick = now + std::chrono::seconds(1);
    } else if (m_countdownActive && now >= m_nextTick) {
        // After a stall (a suspended machine) the time lost is taken at once,
        // with one notice, rather than one notice per second missed.
        const auto behind = std::chrono::duration_cast<std::chrono::seconds>(now - m_nextTick);
        // If the tick was due at 100.0 and it is now 103.4, 3 whole seconds are behind and 4 ticks
        // are taken. The next is due at 104.0, so the ticks keep their beat and do not drift with
        // late calls.
        const std::int64_t ticks = behind.count() + 1;
        m_nextTick += std::chrono::seconds(ticks);
        m_countdownLeft = static_cast<std::int32_t>(
            std::max<std::int64_t>(0, static_cast<std::int64_t>(m_countdownLeft) - ticks));
        SendCountdown(m_countdownLeft);
        // Comes before the test for zero, so a jump straight to zero still gives the warning
        // first.
        CheckWarning();
        // Zero is left out because CountdownEnded then reads the applications through AtZero.
        if (m_closedApps && m_countdownLeft > 0 &&
            m_countdownLeft <= ClosedApplicationsWatch::kWatchSeconds) {
            // A session that ends before zero takes its applications along.
            m_closedApps->Look();
        }
        if (m_countdownLeft == 0) {
            CountdownEnded();
        }
    }
    SaveDue(now);
}

// The countdown reached zero: it is over and forgotten, and zero is carried
// out (CarryOutZero) with the settings as they are now.
void ServiceState::CountdownEnded() {
    // Cleared before anything else, so that whatever asks during the work at zero finds no
    // countdown running.
    m_countdownActive = false;
    // Done with: a restart must not power off again for it.
    ForgetCountdownFile();
    m_hooks.log("shutdown countdown reached zero");
    ZeroSetup setup;
    if (m_closedApps) {
        // Handed over as a function, so the applications are read when CarryOutZero asks for them
        // and not already here. It holds this, and must not be called once this object is gone.
        setup.readApps = [this] {
            ClosedApplicationsWatch::Closed closed = m_closedApps->AtZero();
            for (const std::string& unit : closed.skippedUnits) {
                m_hooks.log("not listed as closed: " + unit +
                            " (no desktop file names it as an application)");
            }
            return closed.apps;
        };
    } else {
        setup.apps = m_config.apps;
    }
    m_sessionEnds.CountdownEnded();
    setup.dataDirectory = m_config.dataDirectory;
    setup.sharedCloseAppIni = m_config.sharedCloseAppIni;
    setup.actions = m_hooks.actions;
    setup.beforeZero = m_hooks.beforeZero;
    setup.upsTurnOffBySource = m_hooks.sourceTurnsOffUps && m_hooks.sourceTurnsOffUps();
    // Nothing starts again after this, whatever the UPS does next.
    for (const Decision& d : m_decision.Ended()) {
        // Only the text is used. These decisions do not pass through Execute, so none of them can
        // start another countdown.
        m_hooks.log(d.text);
    }
    // Last, when the countdown state is cleared and m_decision has been told; the settings are
    // read as they stand now.
    CarryOutZero(m_settings, setup, *this);
}

// The account is the uid the caller passes, not something the datagram says of itself. A report
// becomes a record only if it decodes and m_sessionEnds accepts it; Take is told whether a
// countdown runs.
void ServiceState::SessionEndReported(std::span<const std::uint8_t> datagram, uid_t uid) {
    const SessionEndDecoded decoded = DecodeSessionEndReport(datagram);
    if (!decoded.ok()) {
        m_hooks.log("dropped a damaged session-end report from account " + UserNameOf(uid));
        return;
    }
    const std::optional<std::string> line =
        m_sessionEnds.Take(decoded.report, uid, m_countdownActive);
    if (!line) {
        m_hooks.log("dropped a session-end report from account " + UserNameOf(uid) +
                    (m_countdownActive ? ": already reported in this countdown"
                                       : ": no countdown runs"));
        return;
    }
    LogEvent(*line);
    // Of the outcomes, only Asked concerns the watch on closed applications; the others end with
    // the record.
    if (m_closedApps && decoded.report.outcome == SessionEndOutcome::Asked) {
        m_closedApps->SessionEndAsked(uid);
    }
}

void ServiceState::SetHostAddress(const std::array<std::uint8_t, 4>& address, SteadyTime now) {
    // An unchanged address does not mark the settings dirty, which saves writing the file for
    // nothing.
    if (m_settings.hostAddress() != address) {
        m_settings.setHostAddress(address);
        m_settingsDirty = true;
        m_hooks.log("monitored host " + HostAddressText(address));
        SaveDue(now);
    }
}

std::optional<std::int32_t> ServiceState::countdown() const {
    // m_countdownLeft keeps its last value after a countdown ends, so it means nothing without
    // this test.
    if (!m_countdownActive) {
        return std::nullopt;
    }
    return m_countdownLeft;
}

std::string ServiceState::StatusText() const {
    // connected and connection-state can say different things: state 2 gives connected=0
    // connection-state=2.
    return std::string("connected=") + (m_connected ? "1" : "0") +
           " connection-state=" + std::to_string(m_connectionState) +
           " ac-failure=" + (m_acFailure ? "1" : "0") +
           " battery-low=" + (m_batteryLow ? "1" : "0") + " ups-lost=" + (m_upsLost ? "1" : "0") +
           " countdown=" + (m_countdownActive ? std::to_string(m_countdownLeft) : "off") +
           " monitor=" + (m_monitorOpen ? "1" : "0") +
           " log-records=" + std::to_string(m_logStore.List().GetCount());
}

std::string ServiceState::StateInWords() const {
    // The first match wins, so a lost connection hides what was last known of the UPS. With AC
    // failed, a low battery and 45 s to go the text is "on battery, battery low, shutdown in 45
    // s".
    std::string words = !m_connected  ? "not connected"
                        : m_upsLost   ? "UPS lost"
                        : m_acFailure ? "on battery"
                                      : "on line";
    if (m_connected && m_batteryLow) {
        words += ", battery low";
    }
    if (m_countdownActive) {
        words += ", shutdown in " + std::to_string(m_countdownLeft) + " s";
    }
    return words;
}

// ---- persistence --------------------------------------------------------------

void ServiceState::SaveDue(SteadyTime now) {
    if (!m_settingsDirty && !m_logStore.Dirty()) {
        return;
    }
    // The first call that finds something unsaved only sets the time. Later changes do not push it
    // back, so a steady stream of events is still written once each interval.
    if (!m_saveDue) {
        m_saveDue = now + kSaveInterval;
        return;
    }
    if (now < *m_saveDue) {
        return;
    }
    bool failed = false;
    std::string error;
    if (m_settingsDirty) {
        if (m_settingsStore.Save(m_settings, &error)) {
            // Cleared only after a successful save; otherwise the settings are written again at
            // the retry.
            m_settingsDirty = false;
        } else {
            failed = true;
            m_hooks.log("warning: settings not saved, the previous file stays: " + error);
        }
    }
    // Tried even when the settings could not be saved, as one store's trouble should not hold up
    // the other.
    if (m_logStore.Dirty() && !m_logStore.Save(&error)) {
        failed = true;
        m_hooks.log("warning: event log not saved, the previous file stays: " + error);
    }
    m_saveDue.reset();
    if (failed) {
        m_saveDue = now + kSaveRetry;
    }
}

// Writes without waiting for the interval. A failure is only logged and no retry is set, but the
// settings stay marked, so a later SaveDue begins a new interval for them.
void ServiceState::Flush() {
    std::string error;
    if (m_settingsDirty) {
        if (m_settingsStore.Save(m_settings, &error)) {
            m_settingsDirty = false;
        } else {
            m_hooks.log("warning: settings not saved, the previous file stays: " + error);
        }
    }
    if (m_logStore.Dirty() && !m_logStore.Save(&error)) {
        m_hooks.log("warning: event log not saved, the previous file stays: " + error);
    }
    m_saveDue.reset();
}

// Gives the earliest of the moments at which Advance has work, or nothing when none is waiting.
// Any new timed work must be added here too, or it waits until something else wakes the loop. The
// tick is left out during a hold, when Advance would only move it on.
std::optional<SteadyTime> ServiceState::NextWakeup() const {
    std::optional<SteadyTime> next = m_decision.NextWakeup();
    if (m_restoreUntil && (!next || *m_restoreUntil < *next)) {
        next = m_restoreUntil;
    }
    if (m_countdownActive && !m_decision.Holding() && (!next || m_nextTick < *next)) {
        next = m_nextTick;
    }
    if (m_saveDue && (!next || *m_saveDue < *next)) {
        next = m_saveDue;
    }
    if (const std::optional<SteadyTime> report = m_report.NextWakeup();
        report && (!next || *report < *next)) {
        next = report;
    }
    return next;
}
