#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/SettingsRecord.h"
#include "link/UpsNotices.h"
#include "service/FiguresReport.h"
#include "service/ShutdownDecision.h"
#include "service/UpsEvent.h"
#include "service/action/CarryOutZero.h"
#include "service/action/PowerActions.h"
#include "service/action/SessionApplications.h"
#include "service/requests/Command.h"
#include "service/requests/HostList.h"
#include "service/requests/NoticeSink.h"
#include "service/requests/RequestAnswers.h"
#include "service/requests/SessionEndReports.h"
#include "service/source/LowThresholds.h"
#include "service/source/UpsChange.h"
#include "service/store/CloseAppIni.h"
#include "service/store/CountdownFile.h"
#include "service/store/LogStore.h"
#include "service/store/SettingsStore.h"

using SteadyTime = std::chrono::steady_clock::time_point;

// What the service does besides answering, given by its owner.
struct ServiceHooks {
    // One line for the service's own log (stderr).
    std::function<void(const std::string&)> log;
    // Seconds since 1970 for the records of the event log.
    std::function<std::int32_t()> wallClock;
    // What is done about a countdown (inhibitor, program, power-off, wall
    // messages). None: nothing is done or logged for it.
    PowerActions* actions = nullptr;
    // Answers SVC_QUERY_HOSTS itself, later, when set (a search of the
    // network); empty: the configured hosts are sent at once.
    std::function<void()> queryHosts;
    // A countdown reached zero: called after the event log is written out,
    // right before the actions are asked for the program and the power-off.
    std::function<void()> beforeZero;
    // Whether the watched source turns the UPS off after the shutdown itself
    // (or has said why it cannot): then zero writes no line of its own for it.
    std::function<bool()> sourceTurnsOffUps;
    // A monitor announced itself (true, before it is answered) or was asked
    // to close (false).
    std::function<void(bool open)> monitorPresence;
};

struct ServiceConfig {
    std::vector<HostListEntry> hosts;  // empty: the monitored host (kind 1) and two more
    // A real run: the applications closed at zero are those running in the
    // users' desktop sessions, read from these places. Unset (a simulation):
    // the made-up ones of apps.
    std::optional<SessionPlaces> sessionPlaces;
    std::vector<ClosedApp> apps;       // the simulator's applications "closed" at zero
    std::string dataDirectory;         // where CLOSEAPP.INI goes
    bool sharedCloseAppIni = false;    // every user may read it (the system service's)
    bool startConnected = true;        // false: disconnected until a source says otherwise
    LowThresholds lowThresholds;       // the user's own battery-low limits (off: unset)
    std::string countdownFile;         // where a running countdown is kept; empty: nowhere
    // How long the machine takes to shut down: a countdown ends at least
    // this long before the UPS's runtime does.
    std::chrono::seconds shutdownTime = ShutdownDecision::kDefaultShutdownTime;
};

// The service's state without sockets or clocks of its own: the settings,
// the event log, the UPS state (simulated or from a source, through the
// shutdown decisions) and the shutdown countdown, with the notices sent
// through the sink once a monitor has announced itself. Requests are
// answered by RequestAnswers (requests/) and zero is carried out by
// CarryOutZero (action/), both on this state. Times are passed in, so tests
// drive it step by step.
class ServiceState : private RequestTarget, private ZeroRecord {
public:
    ServiceState(SettingsStore& settingsStore, LogStore& logStore, ServiceConfig config,
                 NoticeSink& sink, ServiceHooks hooks);

    // Loads the settings and the log; damaged files are reported through the
    // log hook and whatever could be read is used.
    void Load();

    // One request from a local sender, whatever its size and content.
    void HandleRequest(std::span<const std::uint8_t> datagram, SteadyTime now,
                       const AskerRights& asker = {});
    // One simulator command; the text is the answer for the control channel.
    // Commands act as they say; a source's changes go through the decisions.
    std::string Apply(const Command& command, SteadyTime now);
    // A change reported by a source of UPS state (NUT, UPower): judged by the
    // shutdown decisions before anything is shown or started.
    void SourceChange(UpsChange change, SteadyTime now);
    // The changes of one reading, judged together.
    void SourceChanges(const std::vector<UpsChange>& changes, SteadyTime now);
    // The source's battery figures, as last read (for the thresholds).
    void SourceFigures(std::optional<int> chargePercent, std::optional<int> runtimeSec,
                       SteadyTime now);
    // What the source says of its UPS beyond the small state: told to the
    // monitor (figures and identity notices); a health alert (replace
    // battery, overload, bypass, output off) that begins is an event-log
    // record, one that ends a line of the service's log. None starts a
    // countdown.
    void SourceReport(const UpsFigures& figures, const UpsIdentity& identity, SteadyTime now);
    const FiguresReport& UpsReport() const { return m_report; }
    // The machine woke from sleep: no countdown goes on or ends before the
    // source has read the UPS afresh.
    void Resumed(SteadyTime now);
    // At start: a countdown that an earlier run of this boot left in the
    // countdown file goes on from its deadline, if the source calls for a
    // countdown within kRestoreWindow.
    void RestoreCountdown(SteadyTime now);
    static constexpr std::chrono::seconds kRestoreWindow{60};
    // Countdown ticks and deferred saves that are due by now.
    void Advance(SteadyTime now);
    // The next time Advance has something to do.
    std::optional<SteadyTime> NextWakeup() const;
    // Saves what is unsaved now (at exit).
    void Flush();
    // The monitored host, as a source of UPS state names it; kept like
    // settings the monitor sends.
    void SetHostAddress(const std::array<std::uint8_t, 4>& address, SteadyTime now);

    // The host the event log's records carry, instead of the settings' host
    // (a source on this machine: 127.0.0.1); nullopt: the settings' host.
    void SetRecordHost(std::optional<std::array<std::uint8_t, 4>> host) { m_recordHost = host; }

    // What an action did, for the service's log and, when asked, the event log.
    void Report(const ActionReport& report);
    // The power-off at zero failed (why: as the event log says it): every
    // window is told, until mains return; while the UPS is critical it is
    // also said to the terminals and asked for again.
    void PowerOffFailed(SteadyTime now, const std::string& why);
    // A window's report of its session end (SVC_SESSION_END), from a socket
    // of account uid: logged once per account while a countdown runs.
    void SessionEndReported(std::span<const std::uint8_t> datagram, uid_t uid);

    bool QuitRequested() const { return m_quit; }
    std::string StatusText() const;
    // The state in a few words for people: "on line", "on battery, battery
    // low, shutdown in 42 s", "UPS lost", "not connected".
    std::string StateInWords() const;

    const SettingsRecord& settings() const override { return m_settings; }
    bool connected() const { return m_connected; }
    bool acFailure() const { return m_acFailure; }
    bool batteryLow() const { return m_batteryLow; }
    bool upsLost() const { return m_upsLost; }
    bool monitorOpen() const { return m_monitorOpen; }
    std::optional<std::int32_t> countdown() const;
    std::vector<HostListEntry> Hosts() const override;

    // Saves are grouped: at most one per interval, so a flood of changes does
    // not turn into a flood of disk flushes.
    static constexpr std::chrono::milliseconds kSaveInterval{200};
    // After a failed save (a full disk) the next try waits this long.
    static constexpr std::chrono::seconds kSaveRetry{5};
    // The longest countdown after the UPS orders a shutdown.
    static constexpr std::int32_t kForcedShutdownSec = 5;

private:
    void SendToMonitor(std::span<const std::uint8_t> bytes);
    void SendConnection(std::int32_t state);
    void SendEvent(std::int32_t code);
    void SendCountdown(std::int32_t seconds);
    void LogEvent(const std::string& text);
    void Event(std::int32_t code);

    void SendCurrentState();
    void SendReportDue(SteadyTime now);
    // A disconnect from a command stops the countdown; one from a source
    // leaves it to the decisions.
    void SetConnection(std::int32_t state, bool stopCountdown = true);
    void Execute(const std::vector<Decision>& decisions, SteadyTime now);
    void ShowEvent(UpsEvent event);
    void StartCountdown(std::int32_t seconds, SteadyTime now, const std::string& why);
    // Starts the countdown at delaySec unless one already runs that ends sooner.
    void CountdownAtMost(std::uint32_t delaySec, SteadyTime now, const std::string& why);
    // A running countdown ends sooner (what the UPS has left); why goes into
    // the event log once a countdown.
    void ShortenCountdown(std::int32_t seconds, const std::string& why);
    // The running countdown into the countdown file, for a restart.
    void KeepCountdown();
    // Stops a running countdown; hide: the monitor is told to hide its time
    // (an abort event hides it by itself).
    void StopCountdown(const std::string& why, bool hide = true);
    // Stops a running countdown and tells the monitor it was aborted.
    void AbortCountdown(const std::string& why);
    void CheckWarning();
    void Warn();
    void Broadcast(const std::string& text);
    void CountdownEnded();

    void SaveDue(SteadyTime now);

    // What the answers and zero change and write.
    void ChangeSettings(const SettingsRecord& record) override;
    LogStore& EventLog() override { return m_logStore; }
    void MonitorOpened() override;
    void Log(const std::string& text) override { m_hooks.log(text); }
    void Record(const std::string& text) override { LogEvent(text); }
    void WriteOut() override { Flush(); }

    SettingsStore& m_settingsStore;
    LogStore& m_logStore;
    ServiceConfig m_config;
    NoticeSink& m_sink;
    ServiceHooks m_hooks;
    RequestAnswers m_answers;

    void ForgetCountdownFile();

    ShutdownDecision m_decision;
    std::optional<CountdownFile> m_countdownFile;
    bool m_countdownFileWritten = false;
    std::optional<CountdownFile::Saved> m_restored;  // from an earlier run
    std::optional<SteadyTime> m_restoreUntil;
    SettingsRecord m_settings;
    bool m_settingsDirty = false;
    std::optional<SteadyTime> m_saveDue;  // when unsaved changes are written

    bool m_monitorOpen = false;
    bool m_connected = true;
    std::int32_t m_connectionState = 1;
    bool m_acFailure = false;
    bool m_batteryLow = false;
    bool m_upsLost = false;

    bool m_countdownActive = false;
    std::int32_t m_countdownLeft = 0;
    bool m_warned = false;
    bool m_limitRecorded = false;  // the runtime's cut is in the event log
    SteadyTime m_nextTick{};
    // The last failed power-off, told to every window that opens until mains
    // return: the machine still runs on a UPS that was to see it off.
    std::optional<PowerOffFailure> m_powerOffFailure;

    // The applications in the users' sessions (a real run only), and the
    // session ends the windows reported in this countdown.
    std::optional<ClosedApplicationsWatch> m_closedApps;
    SessionEndReports m_sessionEnds;

    std::optional<std::array<std::uint8_t, 4>> m_recordHost;
    bool m_quit = false;
    FiguresReport m_report;
    SteadyTime m_lastNow{};  // the time of the last call that gave one
};
