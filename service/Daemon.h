#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/UdpSocket.h"
#include "platform/NamedEvent.h"
#include "service/ServiceState.h"
#include "service/action/ShutdownActions.h"
#include "service/config/DaemonOptions.h"
#include "service/history/HistoryFormat.h"
#include "service/history/HistoryStore.h"
#include "service/requests/Command.h"
#include "service/requests/ControlChannel.h"
#include "service/requests/MonitorPresence.h"
#include "service/requests/RequestLimiter.h"
#include "service/requests/RequestPolicy.h"
#include "service/requests/WindowRoutes.h"
#include "service/source/sim/Scenario.h"
#include "service/source/sim/SimulatedBattery.h"
#include "service/source/sim/Simulator.h"
#include "service/store/KeptWindows.h"
#include "service/store/LogStore.h"
#include "service/store/SettingsStore.h"
#include "service/systemd/ServicePortWatch.h"
#include "service/systemd/SystemdNotifier.h"
#include "service/watch/NutWatch.h"
#include "service/watch/UPowerWatch.h"

struct pollfd;
struct sd_bus_message;

// The service's datagrams, sent from a socket of their own to 127.0.0.1:
// to the ports the routes name (the announced windows, the asking account's),
// or, without routes, to the port given.
class UdpSink : public NoticeSink {
public:
    explicit UdpSink(UdpSocket& socket) : m_socket(socket) {}
    void Send(std::uint16_t port, std::span<const std::uint8_t> bytes) override;
    void SetRoutes(WindowRoutes* routes) { m_routes = routes; }

private:
    UdpSocket& m_socket;
    WindowRoutes* m_routes = nullptr;
};

// pylonwatchd running: the parts it owns, built by Start in the order they
// are declared, one poll loop turned by Turn, and Finish at the end. It runs
// until SIGTERM, SIGINT, "SERCLOSE_EVENT" or a quit command.
class Daemon {
public:
    using Clock = std::chrono::steady_clock;

    explicit Daemon(DaemonOptions options);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Builds every part and tells systemd it is ready. False when it does not
    // run: ExitCode says with what to end (1: cannot start, such as the port
    // in use or no data directory; 2: a bad scenario; 0: another account's
    // service watches this machine already).
    bool Start();
    // One turn of the loop: what is due by now, then a wait for the next
    // thing to do and that thing. False once the daemon is to end.
    bool Turn();
    // Stops the sources, writes what is unsaved and tells systemd. Returns
    // the exit code.
    int Finish();
    // Start, turns until the end, Finish: the process exit code.
    int Run();

    int ExitCode() const { return m_exitCode; }

private:
    // Start, in steps.
    bool WatchSignals();
    bool LoadScenario();
    bool PrepareDataDirectory();
    bool BindServicePort();
    void RemoveStaleCopies();
    void OpenControl();
    void BuildState();
    void OpenHistory();
    void BuildSources();
    void Announce();
    // The windows an earlier run kept, those still there taken back; how many.
    std::size_t RestoreWindows();
    // Writes the announced windows when they changed since the last write.
    void KeepWindows();

    // One turn.
    void DoWhatIsDue(Clock::time_point now);
    // The simulated UPS's figures, after its commands of this turn.
    void SimulateFigures(Clock::time_point now);
    bool EndAsked();
    Clock::time_point NextWake(Clock::time_point now) const;
    void HandleReady(std::span<const pollfd> fds);
    void ReadSignals();
    void TakeRequests(Clock::time_point now);
    // One datagram read into slot (cut to it), from got.sender.
    void TakeRequest(std::span<const std::uint8_t> slot, const UdpSocket::Received& got,
                     Clock::time_point now);
    void TakeControl(Clock::time_point now);
    // A reading of the UPS for the history, at the pace of the poll.
    void SampleHistory(Clock::time_point now);
    bool HistoryWakes() const;
    HistoryReading CurrentReading(std::int64_t wallMs) const;
    // NUT while its upsd answers; else UPower's UPS once it has one, until
    // UPower leaves the bus. Then the changes of the watched source go into
    // the state.
    void ChooseSource(Clock::time_point now);
    // For systemd's status: what is watched or simulated; while UPower is the
    // source, "UPower: <its UPS>".
    std::string SourceInWords() const;

    // What the parts ask of the daemon.
    void ActionReported(const ActionReport& report);
    void MonitorPresenceChanged(bool open);
    void StateLog(const std::string& text);
    void BeforeZero();
    void QueryHosts();
    void PrepareForSleep(sd_bus_message* message);

    bool Simulated() const { return m_options.demo || !m_options.scenarioPath.empty(); }

    const DaemonOptions m_options;
    // Without a simulation: NUT, and while no upsd answers, UPower's UPS;
    // --nut: NUT only; --upower: UPower only.
    const bool m_watchNut;
    const bool m_watchUPower;
    int m_exitCode = 0;

    int m_signalFd = -1;
    Scenario m_scenario;
    std::string m_dataDir;
    std::string m_settingsPath;
    std::string m_logPath;
    UdpSocket m_service;
    UdpSocket m_sender;
    UdpSink m_sink{m_sender};
    // The user's own service ends when the user's window sets this event;
    // the system service serves every user and ends only when systemd says.
    std::unique_ptr<NamedEvent> m_closeEvent;
    std::string m_runtimeDir;
    ControlServer m_control;
    // "SERCLOSE_EVENT" is a file in the runtime directory: a write there
    // wakes the loop, which then reads the event, instead of a poll four
    // times a second.
    int m_eventWatch = -1;
    bool m_eventWatched = false;
    std::size_t m_upowerFds = 0;  // where UPower's entries start in this turn's poll set

    std::optional<SettingsStore> m_settingsStore;
    std::optional<LogStore> m_logStore;
    std::optional<ShutdownActions> m_actions;
    // Remembers an announced window, so that a restarted daemon reaches it.
    std::optional<MonitorPresence> m_presence;
    std::optional<ServiceState> m_state;
    // The figures' history in the data directory, and when it next takes a
    // reading.
    std::optional<HistoryStore> m_history;
    Clock::time_point m_nextHistorySample{};
    // Log lines of a change from NUT carry the UPS and its battery figures.
    std::string m_logDetail;
    std::unique_ptr<NutWatch> m_nut;
    std::unique_ptr<UPowerWatch> m_upower;
    std::optional<Simulator> m_simulator;
    std::optional<SimulatedBattery> m_battery;  // the simulated UPS's figures
    SystemdNotifier m_notifier;
    std::string m_source;  // what is watched or simulated, for systemd's status

    RequestPolicy m_requestPolicy;
    // Where notices and answers go: the windows that announced themselves.
    KernelPortHolders m_portHolders;
    WindowRoutes m_routes;
    // The announced windows on disk for a restarted service, and the
    // routes' changes written there.
    std::optional<KeptWindowsFile> m_keptWindows;
    std::uint64_t m_keptChanges = 0;
    // How often each account's requests are answered.
    RequestLimiter m_limiter;
    // The service port came bound from systemd's socket unit.
    bool m_portFromSystemd = false;
    // Other accounts' sockets beside that port, looked for now and then.
    std::optional<ServicePortWatch> m_portWatch;
    std::vector<std::uint8_t> m_buffer;
    std::vector<UdpSocket::Received> m_received;
    std::vector<Command> m_due;
    std::uint64_t m_foreign = 0;  // datagrams from other machines dropped
    // After a resume from sleep the UPS is read afresh before a countdown
    // goes on (logind says so with PrepareForSleep(false)).
    bool m_resumed = false;
    bool m_saidNoTurnOff = false;  // UPower cannot turn the UPS off: said once
    std::string m_endReason;
};

// One line on stderr: "pylonwatchd: HH:MM:SS text".
void DaemonLog(const std::string& text);
