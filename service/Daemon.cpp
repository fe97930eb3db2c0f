#include "service/Daemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "link/LocalSender.h"
#include "link/OwnCodes.h"
#include "link/ServiceAccount.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/SocketOwner.h"
#include "link/UdpSocket.h"
#include "platform/Directories.h"
#include "platform/NamedEvent.h"
#include "service/LogLimiter.h"
#include "service/action/SessionApplications.h"
#include "service/requests/PortHolder.h"
#include "service/requests/RequestAnswers.h"
#include "service/store/AtomicFile.h"
#include "service/store/CloseAppIni.h"
#include "service/store/CountdownFile.h"
#include "service/systemd/PassedSocket.h"

#include <systemd/sd-bus.h>

namespace {

using Clock = std::chrono::steady_clock;

// How often "SERCLOSE_EVENT" is looked at when the runtime directory cannot
// be watched: the daemon ends within a second.
constexpr std::chrono::milliseconds kEventPoll{250};
// The longest sleep when nothing is due: the loop wakes only for its work.
constexpr std::chrono::hours kIdleWait{1};
// Datagrams taken in one go before signals and the clock get their turn.
constexpr std::size_t kDrainBudget = 256;
// Larger than any UDP datagram over IPv4.
constexpr std::size_t kReceiveBuffer = 65536;
// Datagrams read with one system call: a flood costs the loop little more
// than the kernel's copy of each datagram.
constexpr std::size_t kBatch = 16;
// The service port's receive buffer: about 2,000 requests of the window's size.
constexpr int kServiceReceiveBuffer = 4 << 20;

// The account that holds the service port, when the kernel tells.
std::optional<uid_t> PortHolder() {
    SocketOwner owners;
    const SocketOwner::Owner owner =
        owners.OfUdpBound(in_addr{htonl(INADDR_LOOPBACK)}, SERVICE_PORT);
    return owner.found() ? std::optional<uid_t>(owner.uid) : std::nullopt;
}

// Folds floods of one kind of line (see LogLimiter).
LogLimiter g_logLimiter;

// Writes without asking the limiter: the text must already have been let through by it, as
// DaemonLog and FlushDaemonLog see to.
void WriteLogLine(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    // One write per line, so lines of a busy daemon never interleave.
    std::string line = std::string("pylonwatchd: ") + stamp + " " + text + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

// Whether the limiter holds folded lines that FlushDaemonLog will write.
bool DaemonLogHolding() {
    return g_logLimiter.Holding();
}

// Writes what the limiter folded in seconds that are over.
void FlushDaemonLog(bool final = false) {
    for (const std::string& line : g_logLimiter.Flush(Clock::now(), final)) {
        WriteLogLine(line);
    }
}

}  // namespace


// The limiter returns the lines to write now; what it holds back comes out through FlushDaemonLog,
// which the main loop calls at the start of each round.
void DaemonLog(const std::string& text) {
    for (const std::string& line : g_logLimiter.Admit(text, Clock::now())) {
        WriteLogLine(line);
    }
}

void UdpSink::Send(std::uint16_t port, std::span<const std::uint8_t> bytes) {
    if (m_routes == nullptr) {
        m_socket.SendTo(bytes, SERVICE_ADDRESS, port);
        return;
    }
    for (const std::uint16_t to : m_routes->Ports(port)) {
        m_socket.SendTo(bytes, SERVICE_ADDRESS, to);
    }
}

Daemon::Daemon(DaemonOptions options)
    : m_options(std::move(options)),
      m_watchNut(!Simulated() && !m_options.upower),
      m_watchUPower(!Simulated() && m_options.nut.target.empty()),
      m_requestPolicy(m_options.system),
      m_routes(
          m_portHolders, [this](uid_t uid) { return m_requestPolicy.Allowed(uid); },
          m_options.system),
      m_buffer(kReceiveBuffer * kBatch),
      m_received(kBatch) {
    m_sink.SetRoutes(&m_routes);
}

Daemon::~Daemon() {
    // The sources hold the state, and the actions report into it: they go
    // first, then the state, so that a late report only reaches the log.
    m_nut.reset();
    m_upower.reset();
    m_state.reset();
    if (m_signalFd >= 0) {
        ::close(m_signalFd);
    }
    if (m_eventWatch >= 0) {
        ::close(m_eventWatch);
    }
}

int Daemon::Run() {
    if (!Start()) {
        return ExitCode();
    }
    while (Turn()) {
    }
    return Finish();
}

bool Daemon::Start() {
    if (!WatchSignals() || !LoadScenario() || !PrepareDataDirectory() || !BindServicePort()) {
        return false;
    }
    RemoveStaleCopies();
    OpenControl();
    BuildState();
    OpenHistory();
    BuildSources();
    Announce();
    return true;
}

bool Daemon::WatchSignals() {
    // Signals are read from a descriptor in the loop; no handler does work.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGCHLD);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    m_signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_signalFd < 0) {
        DaemonLog(std::string("error: cannot watch signals: ") + std::strerror(errno));
        m_exitCode = 1;
        return false;
    }
    return true;
}

bool Daemon::LoadScenario() {
    std::string error;
    if (m_options.demo) {
        if (!ParseScenario(DemoScenarioText(), "demo", m_scenario, error)) {
            DaemonLog("error: " + error);
            m_exitCode = 2;
            return false;
        }
    } else if (!m_options.scenarioPath.empty() &&
               !LoadScenarioFile(m_options.scenarioPath, m_scenario, error)) {
        DaemonLog("error: " + error);
        m_exitCode = 2;
        return false;
    }
    return true;
}

bool Daemon::PrepareDataDirectory() {
    std::string error;
    m_dataDir = m_options.system ? SystemDataDirectory() : DataDirectory();
    // The system service's folder is open to every user's window, which
    // reads CLOSEAPP.INI there; systemd makes it so (StateDirectoryMode).
    if (m_options.system && ::mkdir(m_dataDir.c_str(), 0755) == 0) {
        ::chmod(m_dataDir.c_str(), 0755);
    }
    if (m_dataDir.empty() || !EnsureDirectory(m_dataDir, &error)) {
        DaemonLog("error: no data directory " + m_dataDir + ": " + error);
        m_exitCode = 1;
        return false;
    }
    if (!CheckDataDirectory(m_dataDir, &error)) {
        DaemonLog("error: " + error);
        m_exitCode = 1;
        return false;
    }
    m_settingsPath = m_dataDir + "/" + kSettingsFileName;
    m_logPath = m_dataDir + "/" + kLogFileName;
    return true;
}

bool Daemon::BindServicePort() {
    // Under systemd the socket unit bound the port at boot and keeps it across
    // restarts; nobody can have taken it in between.
    const PassedSocket passed = TakePassedServiceSocket();
    if (passed.status == PassedSocket::Status::Wrong) {
        DaemonLog("error: " + passed.error);
        m_exitCode = 2;
        return false;
    }
    if (passed.status == PassedSocket::Status::Taken) {
        m_service = UdpSocket::Adopt(passed.fd);
        m_portFromSystemd = true;
        // Bound with SO_REUSEADDR until taken: another account's socket may
        // have joined it before. A port the service binds itself cannot be
        // shared.
        m_portWatch.emplace(passed.fd, ServicePortWatch::IntervalFromEnvironment());
    } else if (!m_service.IsOpen() || !m_service.Bind(SERVICE_PORT, INADDR_LOOPBACK)) {
        const int err = errno;
        const std::optional<uid_t> holder =
            err == EADDRINUSE ? PortHolder() : std::optional<uid_t>{};
        if (err == EADDRINUSE && !m_options.system) {
            // One service is enough when the holder watches this machine
            // rightly, and ending well keeps systemd from starting this one
            // again and again. Any other holder is not to be left the port:
            // failing makes systemd try again until it is free.
            if (ForPortHolder(holder, ::geteuid(), SystemServiceUid()) == HeldPort::StepAside) {
                const std::string why = "pylonwatchd of the account '" + ServicePortWatch::AccountName(*holder) +
                                        "' already watches this machine";
                DaemonLog(why + "; this one ends");
                // Ready, then gone: a clean end for systemd, not a failed start.
                m_notifier.Ready(why);
                m_notifier.Stopping(why);
                m_exitCode = 0;
                return false;
            }
            DaemonLog("error: cannot bind 127.0.0.1:" + std::to_string(SERVICE_PORT) + ": " +
                      std::strerror(err) + " (held by " +
                      (holder ? "the account '" + ServicePortWatch::AccountName(*holder) + "'"
                              : std::string("an account the kernel does not name")) +
                      ", which is neither root, 'pylonwatch' nor this service's own account: "
                      "this service does not step aside for it and fails, so that it is "
                      "started again)");
            m_exitCode = 1;
            return false;
        }
        DaemonLog(std::string("error: cannot bind 127.0.0.1:") + std::to_string(SERVICE_PORT) +
                  ": " + std::strerror(err) +
                  (holder && *holder != ::geteuid()
                       ? " (held by the account '" + ServicePortWatch::AccountName(*holder) + "')"
                   : err == EADDRINUSE ? " (is another pylonwatchd running?)"
                                       : ""));
        m_exitCode = 1;
        return false;
    }
    // Room for a flood's bursts, so that other accounts' requests are not
    // dropped by the kernel before the loop reads them (capped at
    // net.core.rmem_max unless the service may administer the network; the
    // socket unit sets it for the socket systemd holds).
    if (!m_portFromSystemd) {
        m_service.SetReceiveBuffer(kServiceReceiveBuffer);
    }
    if (m_sender.IsOpen()) {
        // A reply that cannot go at once is dropped, as UDP may anyway.
        ::fcntl(m_sender.fd(), F_SETFL, ::fcntl(m_sender.fd(), F_GETFL) | O_NONBLOCK);
    }
    return true;
}

void Daemon::RemoveStaleCopies() {
    for (const std::string& path :
         {m_settingsPath, m_logPath, m_dataDir + "/" + std::string(kCloseAppIniName),
          m_dataDir + "/" + std::string(kCountdownFileName)}) {
        if (int removed = RemoveStaleTemporaries(path); removed > 0) {
            DaemonLog("removed " + std::to_string(removed) + " unfinished copies of " + path);
        }
    }
}

void Daemon::OpenControl() {
    std::string error;
    if (!m_options.system) {
        m_closeEvent = NamedEvent::Create(kServiceCloseEventName, &error);
        if (!m_closeEvent) {
            DaemonLog(std::string("warning: no ") + kServiceCloseEventName + ": " + error);
        }
    }
    m_runtimeDir = m_options.system ? SystemRuntimeDirectory(&error) : RuntimeDirectory(&error);
    if (m_runtimeDir.empty()) {
        DaemonLog("warning: no control socket: " + error);
    } else if (!m_control.Open(ControlSocketPath(m_runtimeDir), &error,
                               m_options.system ? ControlServer::Access::Group
                                                : ControlServer::Access::Owner)) {
        DaemonLog("warning: no control socket: " + error);
    }
    m_eventWatch = m_runtimeDir.empty() || !m_closeEvent
                       ? -1
                       : ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_eventWatched = m_eventWatch >= 0 && ::inotify_add_watch(m_eventWatch, m_runtimeDir.c_str(),
                                                              IN_MODIFY | IN_CLOSE_WRITE) >= 0;
}

void Daemon::BuildState() {
    const bool freshSettings = ::access(m_settingsPath.c_str(), F_OK) != 0;
    m_settingsStore.emplace(m_settingsPath);
    m_logStore.emplace(m_logPath);
    m_logStore->SetLog(DaemonLog);
    ServiceConfig config;
    config.hosts = m_scenario.hosts;
    if (m_options.demo || !m_options.scenarioPath.empty()) {
        // The simulator's made-up applications, for the demo and scenarios.
        config.apps = ScenarioApps(m_scenario);
    } else {
        // What really runs in the users' sessions; tests give a tree of their own.
        const char* root = std::getenv("PYLONWATCH_SESSION_ROOT");
        config.sessionPlaces = SessionPlacesUnder(root != nullptr ? root : "");
    }
    config.dataDirectory = m_dataDir;
    config.sharedCloseAppIni = m_options.system;
    ShutdownActionsConfig actionsConfig;
    actionsConfig.dryRun = m_options.dryRun;
    actionsConfig.shutdownCommand = m_options.shutdownCommand;
    actionsConfig.atZero = m_options.atZero;
    m_actions.emplace(actionsConfig, std::bind_front(&Daemon::ActionReported, this));
    config.startConnected = !m_watchNut && !m_watchUPower;
    config.lowThresholds = m_options.low;
    config.shutdownTime = m_options.shutdownTime;
    if (m_watchNut || m_watchUPower) {
        config.countdownFile = m_dataDir + "/" + kCountdownFileName;
    }
    m_presence.emplace(m_runtimeDir);
    ServiceHooks hooks;
    hooks.monitorPresence = std::bind_front(&Daemon::MonitorPresenceChanged, this);
    hooks.log = std::bind_front(&Daemon::StateLog, this);
    hooks.actions = &*m_actions;
    hooks.beforeZero = std::bind_front(&Daemon::BeforeZero, this);
    // A real source answers for the UPS turn-off (NUT does it, UPower says it
    // cannot); only the simulator leaves it to the log at zero.
    if (m_watchNut || m_watchUPower) {
        hooks.sourceTurnsOffUps = [this] {
            return (m_nut && m_nut->Active()) || (m_upower && m_upower->Active());
        };
    }
    m_actions->SetBeforePowerOff([this](std::function<void()> go) {
        if (m_nut && m_nut->Active()) {
            m_nut->BeforePowerOff(std::move(go));
        } else {
            go();
        }
    });
    if (m_watchNut || m_watchUPower) {
        hooks.queryHosts = std::bind_front(&Daemon::QueryHosts, this);
    }
    m_state.emplace(*m_settingsStore, *m_logStore, config, m_sink, hooks);
    m_state->Load();
    m_state->RestoreCountdown(Clock::now());
    m_actions->Start();
    if ((m_watchNut || m_watchUPower) && freshSettings) {
        m_state->SetHostAddress({127, 0, 0, 1}, Clock::now());
    }
}

namespace {

std::int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void Daemon::OpenHistory() {
    // Every user's window reads the system service's history, as its
    // answers to reads go to every user.
    m_history.emplace(m_dataDir + "/" + kHistoryFileName, DaemonLog,
                      m_options.system ? 0644u : 0600u);
    m_history->Open(WallMs());
    m_nextHistorySample = Clock::now();
}

HistoryReading Daemon::CurrentReading(std::int64_t wallMs) const {
    HistoryReading r;
    r.timeMs = wallMs;
    r.connected = m_state->connected() && !m_state->upsLost();
    if (!r.connected) {
        return r;  // nothing is known of the UPS, its last figures included
    }
    r.onBattery = m_state->acFailure();
    // The figures of the source's newest reading; a figure it does not give
    // stays empty.
    const FiguresReport& report = m_state->UpsReport();
    if (report.Given()) {
        const UpsFigures& f = report.Figures();
        auto figure = [](const auto& v) {
            return v ? std::optional<float>(static_cast<float>(*v)) : std::nullopt;
        };
        r.figure(HistoryFigure::Charge) = figure(f.chargePercent);
        r.figure(HistoryFigure::Runtime) = figure(f.runtimeSec);
        r.figure(HistoryFigure::Load) = figure(f.loadPercent);
        r.figure(HistoryFigure::InputVoltage) = figure(f.inputVoltage);
    }
    return r;
}

bool Daemon::HistoryWakes() const {
    // A NUT watch that reads the UPS polls at the history's pace and wakes
    // the loop for it; anything else (the simulator, UPower's signals, a
    // upsd that does not answer) leaves the readings to a wake-up of their own.
    return m_history && !(m_nut && m_nut->Active() && m_state->connected());
}

void Daemon::SampleHistory(Clock::time_point now) {
    if (!m_history) {
        return;
    }
    const auto interval = m_watchNut ? std::chrono::duration_cast<Clock::duration>(
                                           m_options.nut.poll)
                                     : std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::seconds(2));
    // A watched source wakes the loop at its own pace: the reading is taken
    // at the turn of its poll, a little early or late as it comes, and costs
    // no wake-up of its own.
    if (now + interval / 4 < m_nextHistorySample) {
        return;
    }
    m_nextHistorySample = std::max(m_nextHistorySample + interval, now + interval / 2);
    const std::int64_t wall = WallMs();
    m_history->Add(CurrentReading(wall));
    m_history->Advance(wall);
}

void Daemon::BuildSources() {
    if (m_watchNut) {
        NutWatchOptions nutOptions = m_options.nut;
        // On battery the runtime limits the countdown: the session reads the
        // figures at every poll on battery.
        nutOptions.dryRun = m_options.dryRun;
        nutOptions.shutdownTime = m_options.shutdownTime;
        m_nut = std::make_unique<NutWatch>(nutOptions, *m_state, m_sink, DaemonLog, m_logDetail);
    }
    if (std::string busError; !m_actions->bus().Subscribe(
            "PrepareForSleep", std::bind_front(&Daemon::PrepareForSleep, this), &busError)) {
        DaemonLog("warning: a resume from sleep cannot be noticed: " + busError);
    }
    if (m_watchUPower) {
        m_upower = std::make_unique<UPowerWatch>(m_options.low, *m_state, DaemonLog, m_logDetail,
                                                 /*active=*/!m_watchNut);
    }
}

void Daemon::Announce() {
    const Clock::time_point start = Clock::now();
    m_simulator.emplace(m_scenario, start);
    if (Simulated() && m_scenario.figures) {
        m_battery.emplace(start);
        SimulateFigures(start);
    }
    // Windows of their own ports announced themselves to an earlier run and
    // hear this one too, as they would after announcing themselves again.
    const std::size_t windows = RestoreWindows();
    if (m_presence->WasAnnounced()) {
        // A window announced itself to an earlier run and may still be open.
        DaemonLog("a monitor announced itself before this start; sending it the current state");
    }
    if (m_presence->WasAnnounced() || windows > 0) {
        m_state->HandleRequest(BuildRequest(SVC_MONITOR_OPEN), start);
    }
    DaemonLog(std::string(m_options.system ? "system service, " : "") +
              "listening on 127.0.0.1:" + std::to_string(SERVICE_PORT) +
              (m_portFromSystemd ? " (the socket systemd holds)" : "") + ", data in " +
              m_dataDir +
              (m_options.configFile.empty() ? "" : ", settings from " + m_options.configFile) +
              (m_options.demo                   ? ", demo scenario"
               : m_options.scenarioPath.empty() ? ""
                                                : ", scenario " + m_options.scenarioPath));
    if (m_nut) {
        m_nut->Start(start);
    }
    if (m_upower) {
        if (!m_nut) {
            DaemonLog("watching the UPS that UPower knows");
        }
        m_upower->Start(start);
    }
    ChooseSource(start);
    m_source = m_nut              ? "watching " + m_nut->Watching()
               : m_upower         ? std::string("watching the UPS that UPower knows")
               : m_options.demo   ? "simulating (demo)"
                                  : "simulating (" + m_options.scenarioPath + ")";
    m_notifier.Ready(SourceInWords() + ": " + m_state->StateInWords());
}

std::size_t Daemon::RestoreWindows() {
    m_keptWindows.emplace(m_runtimeDir);
    std::string error;
    const std::vector<KeptWindow> kept = m_keptWindows->Read(WindowRoutes::kMost, &error);
    if (!error.empty()) {
        DaemonLog("warning: the windows announced before this start are not known: " + error);
    }
    const std::size_t taken = m_routes.Restore(kept);
    if (taken > 0) {
        DaemonLog(std::to_string(taken) + (taken == 1 ? " window" : " windows") +
                  " of a port of its own announced before this start; sending " +
                  (taken == 1 ? "it" : "them") + " the current state");
    }
    if (kept.size() > taken) {
        DaemonLog(std::to_string(kept.size() - taken) +
                  " of the windows announced before this start are gone (the port closed or "
                  "held by another account)");
    }
    KeepWindows();
    return taken;
}

void Daemon::KeepWindows() {
    if (!m_keptWindows || m_routes.Changes() == m_keptChanges) {
        return;
    }
    m_keptChanges = m_routes.Changes();
    const std::vector<KeptWindow> windows(m_routes.Windows().begin(), m_routes.Windows().end());
    if (std::string error; !m_keptWindows->Write(windows, &error)) {
        DaemonLog("warning: the announced windows are not kept for a restart: " + error);
    }
}

std::string Daemon::SourceInWords() const {
    // While UPower is the source, it is named, not the NUT server waiting behind it.
    if (m_upower && m_upower->Active()) {
        const UpsIdentity& identity = m_state->UpsReport().Identity();
        const std::string& model = !identity.model.empty() ? identity.model : identity.name;
        return identity.source == UpsSource::UPower && !model.empty()
                   ? "UPower: " + model
                   : std::string("watching the UPS that UPower knows");
    }
    return m_source;
}

bool Daemon::Turn() {
    FlushDaemonLog();
    const Clock::time_point now = Clock::now();
    DoWhatIsDue(now);
    if (EndAsked()) {
        return false;
    }
    KeepWindows();
    const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(NextWake(now) - now).count();
    // The service port, signals, the control socket, the actions and the
    // event watch (-1: skipped by poll), then the source's.
    std::vector<pollfd> fds = {{m_service.fd(), POLLIN, 0},
                               {m_signalFd, POLLIN, 0},
                               {m_control.fd(), POLLIN, 0},
                               {m_actions->Fd(), m_actions->Events(), 0},
                               {m_eventWatched ? m_eventWatch : -1, POLLIN, 0}};
    if (m_nut) {
        m_nut->AddPollFds(fds);
    }
    m_upowerFds = fds.size();
    if (m_upower) {
        m_upower->AddPollFds(fds);
    }
    const int ready =
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, waitMs)));
    if (ready < 0 && errno != EINTR) {
        DaemonLog(std::string("error: poll: ") + std::strerror(errno));
        m_endReason = "error";
        return false;
    }
    if (ready > 0) {
        HandleReady(fds);
    }
    return m_endReason.empty();
}

void Daemon::DoWhatIsDue(Clock::time_point now) {
    m_due.clear();
    m_simulator->Due(now, m_due);
    for (const Command& command : m_due) {
        m_state->Apply(command, now);
    }
    SimulateFigures(now);
    if (m_nut) {
        m_nut->Advance(now);
    }
    if (m_upower) {
        m_upower->Advance(now);
    }
    ChooseSource(now);
    if (m_upower && m_upower->Active() && m_state->settings().turnOffUps() != 0 &&
        !m_saidNoTurnOff) {
        m_saidNoTurnOff = true;
        m_state->Report({"The UPS cannot be turned off after the shutdown: UPower has no way to "
                         "tell it to; only a UPS watched through NUT can be",
                         true});
    }
    m_actions->Process(now);
    if (m_resumed) {
        m_resumed = false;
        DaemonLog("the machine resumed from sleep");
        m_state->Resumed(now);
        if (m_nut) {
            m_nut->Resumed(now);
        }
    }
    m_state->Advance(now);
    SampleHistory(now);
    for (const std::string& line : m_limiter.TakeReport(now)) {
        DaemonLog(line);
    }
    if (m_portWatch) {
        for (const ServicePortWatch::Report& report : m_portWatch->Check(now)) {
            m_state->Report({report.text, report.eventLog});
        }
    }
    m_notifier.Status(SourceInWords() + ": " + m_state->StateInWords() +
                      (m_portWatch ? m_portWatch->StatusText() : std::string()));
    m_notifier.Alive(now);
}

bool Daemon::EndAsked() {
    if (m_state->QuitRequested()) {
        m_endReason = "quit command";
        return true;
    }
    if (m_closeEvent && m_closeEvent->IsSet()) {
        m_endReason = std::string(kServiceCloseEventName) + " set";
        return true;
    }
    return false;
}

void Daemon::SimulateFigures(Clock::time_point now) {
    // Nothing is heard of a UPS that is lost or behind a lost connection:
    // its last figures stay, as the window shows them, not current.
    if (!m_battery) {
        return;
    }
    const UpsFigures figures =
        m_battery->Advance(now, m_state->acFailure(), m_state->batteryLow());
    if (m_state->connected() && !m_state->upsLost()) {
        m_state->SourceReport(figures, SimulatedBattery::Identity(), now);
    }
}

Daemon::Clock::time_point Daemon::NextWake(Clock::time_point now) const {
    // Folded log lines are written once their second is over.
    Clock::time_point wake =
        now + (m_closeEvent && !m_eventWatched
                   ? std::chrono::duration_cast<Clock::duration>(kEventPoll)
               : DaemonLogHolding()
                   ? std::chrono::duration_cast<Clock::duration>(LogLimiter::kWindow)
                   : std::chrono::duration_cast<Clock::duration>(kIdleWait));
    for (std::optional<Clock::time_point> t :
         {m_simulator->NextDue(), m_state->NextWakeup(), m_actions->NextWakeup(),
          m_nut ? m_nut->NextWakeup() : std::nullopt,
          m_upower ? m_upower->NextWakeup() : std::nullopt, m_notifier.NextWakeup(),
          m_limiter.NextReport(), m_portWatch ? m_portWatch->NextCheck() : std::nullopt,
          HistoryWakes() ? std::optional(m_nextHistorySample) : std::nullopt}) {
        if (t && *t < wake) {
            wake = *t;
        }
    }
    return wake;
}

void Daemon::HandleReady(std::span<const pollfd> fds) {
    const Clock::time_point now = Clock::now();
    if (m_nut) {
        m_nut->HandlePoll(fds.subspan(5, m_upowerFds - 5), now);
    }
    if (m_upower) {
        m_upower->HandlePoll(fds.subspan(m_upowerFds), now);
    }
    if (fds[4].revents & POLLIN) {
        char events[4096];
        while (::read(m_eventWatch, events, sizeof events) > 0) {
        }
    }
    if (fds[1].revents & POLLIN) {
        ReadSignals();
    }
    if (fds[0].revents & POLLIN) {
        TakeRequests(now);
    }
    if (m_control.fd() >= 0 && (fds[2].revents & POLLIN)) {
        TakeControl(now);
    }
}

void Daemon::ReadSignals() {
    signalfd_siginfo info{};
    while (::read(m_signalFd, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGCHLD) {
            int childStatus = 0;
            for (pid_t pid; (pid = ::waitpid(-1, &childStatus, WNOHANG)) > 0;) {
                m_actions->ChildExited(pid, childStatus);
            }
        } else {
            m_endReason = std::string("signal ") + ::strsignal(static_cast<int>(info.ssi_signo));
        }
    }
}

void Daemon::TakeRequests(Clock::time_point now) {
    m_requestPolicy.Forget(now);
    for (std::size_t read = 0; read < kDrainBudget;) {
        const std::size_t count = m_service.ReceiveBatch(m_buffer, kReceiveBuffer, m_received);
        if (count == 0) {
            break;
        }
        read += count;
        for (std::size_t i = 0; i < count; ++i) {
            TakeRequest(std::span(m_buffer).subspan(i * kReceiveBuffer, kReceiveBuffer),
                        m_received[i], now);
        }
    }
}

void Daemon::TakeRequest(std::span<const std::uint8_t> slot, const UdpSocket::Received& got,
                         Clock::time_point now) {
    if (!IsLocalSender(got.sender)) {
        if (++m_foreign <= 10 || m_foreign % 10000 == 0) {
            DaemonLog("dropped a datagram from another machine (" + std::to_string(m_foreign) +
                      " so far)");
        }
        return;
    }
    const std::span<const std::uint8_t> datagram = slot.first(std::min(got.size, slot.size()));
    const std::int32_t code = ServiceDatagram(datagram).code();
    const RequestPolicy::Decision decision = m_requestPolicy.Decide(code, got.sender);
    if (!decision.take) {
        DaemonLog("dropped a request (" + RequestName(code) + ") from port " +
                  std::to_string(ntohs(got.sender.sin_port)) + ": " + decision.why);
        return;
    }
    // Each account's requests within its limit; the event log, the largest
    // answer, to one that may not change settings once a second.
    if (!m_limiter.Admit(decision.uid, code == SVC_GET_EVENT_LOG && !decision.mayChange, now)) {
        return;
    }
    if (m_options.verbose) {
        DaemonLog("request: " + RequestName(code) + ", " + std::to_string(datagram.size()) +
                  " bytes");
    }
    if (code == SVC_SESSION_END && decision.uid) {
        m_state->SessionEndReported(datagram, *decision.uid);
        return;
    }
    // Answers go to 127.0.0.1 only: a socket on another of the machine's
    // addresses is answered through the classic ports alone.
    const std::uint16_t port =
        got.sender.sin_addr.s_addr == htonl(INADDR_LOOPBACK) ? ntohs(got.sender.sin_port) : 0;
    if (code == SVC_MONITOR_OPEN && decision.uid && port != 0) {
        m_routes.Announce(port, *decision.uid);
        // On disk before the window hears anything: a service killed right
        // after still reaches it when started again.
        KeepWindows();
    }
    // What the answer sends goes to the asking account's windows only.
    m_routes.BeginAnswer({port, decision.uid, code});
    m_state->HandleRequest(datagram, now, AskerRights{decision.uid, decision.mayChange});
    m_routes.EndAnswer();
}

void Daemon::TakeControl(Clock::time_point now) {
    ControlServer::Message message;
    while (m_control.Receive(message)) {
        Command command;
        std::string why;
        if (!ParseCommand(message.text, command, why)) {
            m_control.Reply(message, "error: " + why);
            continue;
        }
        if (command.kind != CommandKind::Status) {
            DaemonLog("control: " + FormatCommand(command));
        }
        // A made-up forced shutdown would power the machine off on line power.
        if (!Simulated() && MakesUpUpsState(command.kind)) {
            const std::string refusal = RefusedOnARealUps(command);
            DaemonLog("control: " + refusal);
            m_control.Reply(message, refusal);
            continue;
        }
        m_control.Reply(message, m_state->Apply(command, now));
    }
}

void Daemon::ChooseSource(Clock::time_point now) {
    if (m_nut && m_upower) {
        const bool useUPower = !m_nut->Answering() &&
                               (m_upower->HasUps() || (m_upower->Active() && m_upower->Connected()));
        if (useUPower && !m_upower->Active()) {
            m_nut->SetActive(false, now);
            m_upower->SetActive(true, now);
        } else if (!useUPower && m_upower->Active()) {
            m_upower->SetActive(false, now);
            m_nut->SetActive(true, now);
        }
    }
    if (m_nut) {
        m_nut->Flush(now);
    }
    if (m_upower) {
        m_upower->Flush(now);
    }
}

int Daemon::Finish() {
    m_notifier.Stopping("stopping (" + m_endReason + ")");
    if (m_nut) {
        m_nut->Stop();
    }
    if (m_upower) {
        m_upower->Stop();
    }
    m_state->Flush();
    KeepWindows();
    if (m_history) {
        m_history->Flush(WallMs());
    }
    m_control.Close();
    FlushDaemonLog(true);
    DaemonLog("stopped (" + m_endReason + ")");
    return m_endReason == "error" ? 1 : 0;
}

void Daemon::ActionReported(const ActionReport& report) {
    m_state ? m_state->Report(report) : DaemonLog(report.text);
    if (report.powerOffFailed && m_state) {
        if (m_nut && m_nut->Active()) {
            m_nut->PowerOffFailed();
        }
        m_state->PowerOffFailed(Clock::now(), report.text);
    }
}

void Daemon::MonitorPresenceChanged(bool open) {
    if (m_nut) {
        m_nut->SetFiguresWanted(open);
    }
    if (open) {
        m_presence->Announced();
    } else {
        // The windows were asked to close: a restart looks for none of them.
        m_presence->Closed();
        m_routes.ForgetWindows();
        KeepWindows();
    }
}

void Daemon::StateLog(const std::string& text) {
    DaemonLog(m_logDetail.empty() ? text : text + " (" + m_logDetail + ")");
}

void Daemon::BeforeZero() {
    // The history up to the shutdown is on disk before the power goes.
    if (m_history) {
        const std::int64_t wall = WallMs();
        m_history->Add(CurrentReading(wall));
        m_history->Mark(HistoryMarkKind::Shutdown, wall);
        m_history->Flush(wall);
    }
    // A logged-in secondary logs out right before the power-off is asked
    // for; the primary sets FSD and waits for the others.
    if (m_nut && m_nut->Active()) {
        m_nut->BeginZero(Clock::now(), m_state->settings().shutdownWindows() != 0);
    }
}

void Daemon::QueryHosts() {
    if (m_upower && m_upower->Active()) {
        // The UPS is this machine's own, read by UPower.
        const HostListEntry local{1, {127, 0, 0, 1}};
        m_sink.Send(QUERY_PORT, EncodeHostList(std::span(&local, 1)));
    } else if (m_nut) {
        m_nut->QueryHosts(Clock::now());
    }
}

void Daemon::PrepareForSleep(sd_bus_message* message) {
    int start = 1;
    if (sd_bus_message_read(message, "b", &start) >= 0 && start == 0) {
        m_resumed = true;
    }
}
