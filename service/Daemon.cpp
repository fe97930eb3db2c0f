#include "service/Daemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "link/LocalSender.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/SocketOwner.h"
#include "link/UdpSocket.h"
#include "platform/Directories.h"
#include "platform/NamedEvent.h"
#include "service/store/AtomicFile.h"
#include "service/store/CloseAppIni.h"
#include "service/requests/ControlChannel.h"
#include "service/store/CountdownFile.h"
#include "service/LogLimiter.h"
#include "service/store/LogStore.h"
#include "service/requests/MonitorPresence.h"
#include "service/requests/RequestPolicy.h"
#include "service/source/sim/Scenario.h"
#include "service/ServiceState.h"
#include "service/store/SettingsStore.h"
#include "service/systemd/SystemdNotifier.h"
#include "service/watch/UPowerWatch.h"
#include "service/source/sim/Simulator.h"
#include "service/action/ShutdownActions.h"

#include <systemd/sd-bus.h>

namespace {

using Clock = std::chrono::steady_clock;

// How often "SERCLOSE_EVENT" is looked at when the runtime directory cannot
// be watched: the daemon ends within a second.
constexpr std::chrono::milliseconds kEventPoll{250};
// The longest sleep when nothing is due: the loop wakes only for its work.
constexpr std::chrono::hours kIdleWait{1};
// Datagrams taken in one go before signals and the clock get their turn.
constexpr int kDrainBudget = 256;
// Larger than any UDP datagram over IPv4.
constexpr std::size_t kReceiveBuffer = 65536;

class UdpSink : public NoticeSink {
public:
    explicit UdpSink(UdpSocket& socket) : m_socket(socket) {}
    void Send(std::uint16_t port, std::span<const std::uint8_t> bytes) override {
        m_socket.SendTo(bytes, SERVICE_ADDRESS, port);
    }

private:
    UdpSocket& m_socket;
};

std::string RequestName(std::int32_t code) {
    switch (code) {
        case SVC_QUERY_HOSTS:
            return "query hosts";
        case SVC_MONITOR_OPEN:
            return "monitor open";
        case SVC_GET_SETTINGS:
            return "get settings";
        case SVC_PUT_SETTINGS:
            return "put settings";
        case SVC_GET_EVENT_LOG:
            return "get event log";
        case SVC_CLEAR_EVENT_LOG:
            return "clear event log";
        default:
            return "code " + std::to_string(code);
    }
}

// The account that holds the service port, when the kernel tells.
std::optional<uid_t> PortHolder() {
    SocketOwner owners;
    const SocketOwner::Owner owner =
        owners.OfUdpBound(in_addr{htonl(INADDR_LOOPBACK)}, SERVICE_PORT);
    return owner.found() ? std::optional<uid_t>(owner.uid) : std::nullopt;
}

std::string AccountName(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name
                                                         : "uid " + std::to_string(uid);
}

// Folds floods of one kind of line (see LogLimiter).
LogLimiter g_logLimiter;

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

int TakeDecisionOption(int argc, char** argv, int& i, DaemonOptions& options, std::string& error) {
    const std::string arg = argv[i];
    if (arg != "--low-charge" && arg != "--low-runtime" && arg != "--at-zero") {
        return 0;
    }
    if (i + 1 >= argc) {
        error = arg + " needs a value";
        return -1;
    }
    const std::string value = argv[++i];
    if (arg == "--at-zero") {
        if (value == "poweroff") {
            options.atZero = AtZeroMode::PowerOff;
        } else if (value == "hibernate") {
            options.atZero = AtZeroMode::Hibernate;
        } else if (value == "hybrid-sleep") {
            options.atZero = AtZeroMode::HybridSleep;
        } else {
            error = "--at-zero: poweroff, hibernate or hybrid-sleep";
            return -1;
        }
        return 1;
    }
    const bool charge = arg == "--low-charge";
    const int most = charge ? 100 : 86400;
    int number = -1;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end != value.data() + value.size() || number < 0 || number > most) {
        error = arg + (charge ? ": a percentage from 0 to 100" : ": seconds from 0 to 86400");
        return -1;
    }
    (charge ? options.low.chargePercent : options.low.runtimeSec) = number;
    return 1;
}

const char* DecisionOptionsHelp() {
    return "  --low-charge PERCENT    on battery, a charge at or below PERCENT counts as a\n"
           "                          low battery, before the UPS says so (default: off)\n"
           "  --low-runtime SECONDS   on battery, a runtime at or below SECONDS counts as\n"
           "                          a low battery (default: off)\n"
           "  --at-zero poweroff|hibernate|hybrid-sleep\n"
           "                          what logind is asked for at zero when the settings\n"
           "                          ask for a shutdown (default poweroff); hibernate and\n"
           "                          hybrid-sleep fall back to poweroff where logind says\n"
           "                          the machine cannot\n";
}

void DaemonLog(const std::string& text) {
    for (const std::string& line : g_logLimiter.Admit(text, Clock::now())) {
        WriteLogLine(line);
    }
}

int RunDaemon(const DaemonOptions& options) {
    // Signals are read from a descriptor in the loop; no handler does work.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGCHLD);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        DaemonLog(std::string("error: cannot watch signals: ") + std::strerror(errno));
        return 1;
    }

    Scenario scenario;
    std::string error;
    if (options.demo) {
        if (!ParseScenario(DemoScenarioText(), "demo", scenario, error)) {
            DaemonLog("error: " + error);
            return 2;
        }
    } else if (!options.scenarioPath.empty() &&
               !LoadScenarioFile(options.scenarioPath, scenario, error)) {
        DaemonLog("error: " + error);
        return 2;
    }

    const std::string dataDir = options.system ? SystemDataDirectory() : DataDirectory();
    // The system service's folder is open to every user's window, which
    // reads CLOSEAPP.INI there; systemd makes it so (StateDirectoryMode).
    if (options.system && ::mkdir(dataDir.c_str(), 0755) == 0) {
        ::chmod(dataDir.c_str(), 0755);
    }
    if (dataDir.empty() || !EnsureDirectory(dataDir, &error)) {
        DaemonLog("error: no data directory " + dataDir + ": " + error);
        return 1;
    }
    if (!CheckDataDirectory(dataDir, &error)) {
        DaemonLog("error: " + error);
        return 1;
    }

    UdpSocket service;
    if (!service.IsOpen() || !service.Bind(SERVICE_PORT, INADDR_LOOPBACK)) {
        const int err = errno;
        const std::optional<uid_t> holder =
            err == EADDRINUSE ? PortHolder() : std::optional<uid_t>{};
        if (holder && *holder != ::geteuid() && !options.system) {
            // The system service (its own account) or another user's service
            // watches already: one is enough, and ending well keeps systemd
            // from starting this one again and again.
            const std::string why = "pylonwatchd of the account '" + AccountName(*holder) +
                                    "' already watches this machine";
            DaemonLog(why + "; this one ends");
            // Ready, then gone: a clean end for systemd, not a failed start.
            SystemdNotifier notifier;
            notifier.Ready(why);
            notifier.Stopping(why);
            return 0;
        }
        DaemonLog(std::string("error: cannot bind 127.0.0.1:") + std::to_string(SERVICE_PORT) +
                  ": " + std::strerror(err) +
                  (holder && *holder != ::geteuid()
                       ? " (held by the account '" + AccountName(*holder) + "')"
                   : err == EADDRINUSE ? " (is another pylonwatchd running?)"
                                       : ""));
        return 1;
    }
    UdpSocket sender;
    if (sender.IsOpen()) {
        // A reply that cannot go at once is dropped, as UDP may anyway.
        ::fcntl(sender.fd(), F_SETFL, ::fcntl(sender.fd(), F_GETFL) | O_NONBLOCK);
    }

    const std::string settingsPath = dataDir + "/" + kSettingsFileName;
    const std::string logPath = dataDir + "/" + kLogFileName;
    for (const std::string& path :
         {settingsPath, logPath, dataDir + "/" + std::string(kCloseAppIniName),
          dataDir + "/" + std::string(kCountdownFileName)}) {
        if (int removed = RemoveStaleTemporaries(path); removed > 0) {
            DaemonLog("removed " + std::to_string(removed) + " unfinished copies of " + path);
        }
    }

    // The user's own service ends when the user's window sets this event;
    // the system service serves every user and ends only when systemd says.
    std::unique_ptr<NamedEvent> closeEvent;
    if (!options.system) {
        closeEvent = NamedEvent::Create(kServiceCloseEventName, &error);
        if (!closeEvent) {
            DaemonLog(std::string("warning: no ") + kServiceCloseEventName + ": " + error);
        }
    }
    ControlServer control;
    const std::string runtimeDir =
        options.system ? SystemRuntimeDirectory(&error) : RuntimeDirectory(&error);
    if (runtimeDir.empty()) {
        DaemonLog("warning: no control socket: " + error);
    } else if (!control.Open(
                   ControlSocketPath(runtimeDir), &error,
                   options.system ? ControlServer::Access::Group : ControlServer::Access::Owner)) {
        DaemonLog("warning: no control socket: " + error);
    }
    // "SERCLOSE_EVENT" is a file in the runtime directory: a write there wakes
    // the loop, which then reads the event, instead of a poll four times a second.
    const int eventWatch =
        runtimeDir.empty() || !closeEvent ? -1 : ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const bool watched = eventWatch >= 0 && ::inotify_add_watch(eventWatch, runtimeDir.c_str(),
                                                                IN_MODIFY | IN_CLOSE_WRITE) >= 0;

    // Without a simulation: NUT, and while no upsd answers, UPower's UPS;
    // --nut: NUT only; --upower: UPower only.
    const bool simulated = options.demo || !options.scenarioPath.empty();
    const bool watchNut = !simulated && !options.upower;
    const bool watchUPower = !simulated && options.nut.target.empty();
    const bool freshSettings = ::access(settingsPath.c_str(), F_OK) != 0;
    SettingsStore settingsStore(settingsPath);
    LogStore logStore(logPath);
    logStore.SetLog(DaemonLog);
    UdpSink sink(sender);
    ServiceConfig config;
    config.hosts = scenario.hosts;
    config.apps = scenario.apps;
    if (config.apps.empty()) {
        config.apps = {{"Text Editor", {"/home/user/Documents/letter.txt"}}};
    }
    config.dataDirectory = dataDir;
    config.sharedCloseAppIni = options.system;
    ShutdownActionsConfig actionsConfig;
    actionsConfig.dryRun = options.dryRun;
    actionsConfig.shutdownCommand = options.shutdownCommand;
    actionsConfig.atZero = options.atZero;
    ServiceState* reportTo = nullptr;
    ShutdownActions actions(actionsConfig, [&reportTo](const ActionReport& report) {
        reportTo ? reportTo->Report(report) : DaemonLog(report.text);
    });
    config.startConnected = !watchNut && !watchUPower;
    config.lowThresholds = options.low;
    if (watchNut || watchUPower) {
        config.countdownFile = dataDir + "/" + kCountdownFileName;
    }
    // Log lines of a change from NUT carry the UPS and its battery figures.
    std::string logDetail;
    std::unique_ptr<NutWatch> nut;
    std::unique_ptr<UPowerWatch> upower;
    // Remembers an announced window, so that a restarted daemon reaches it.
    MonitorPresence presence(runtimeDir);
    ServiceHooks hooks;
    hooks.monitorPresence = [&presence](bool open) {
        if (open) {
            presence.Announced();
        } else {
            presence.Closed();
        }
    };
    hooks.log = [&logDetail](const std::string& text) {
        DaemonLog(logDetail.empty() ? text : text + " (" + logDetail + ")");
    };
    hooks.actions = &actions;
    // A logged-in secondary logs out right before the power-off is asked for.
    hooks.beforeZero = [&nut] {
        if (nut) {
            nut->LogOut();
        }
    };
    if (watchNut || watchUPower) {
        hooks.queryHosts = [&nut, &upower, &sink] {
            if (upower && upower->Active()) {
                // The UPS is this machine's own, read by UPower.
                const HostListEntry local{1, {127, 0, 0, 1}};
                sink.Send(QUERY_PORT, EncodeHostList(std::span(&local, 1)));
            } else if (nut) {
                nut->QueryHosts(Clock::now());
            }
        };
    }
    ServiceState state(settingsStore, logStore, config, sink, hooks);
    reportTo = &state;
    state.Load();
    state.RestoreCountdown(Clock::now());
    actions.Start();
    if ((watchNut || watchUPower) && freshSettings) {
        state.SetHostAddress({127, 0, 0, 1}, Clock::now());
    }
    if (watchNut) {
        NutWatchOptions nutOptions = options.nut;
        nutOptions.figuresOnBattery = options.low.chargePercent || options.low.runtimeSec;
        nut = std::make_unique<NutWatch>(nutOptions, state, sink, DaemonLog, logDetail);
    }
    // After a resume from sleep the UPS is read afresh before a countdown
    // goes on (logind says so with PrepareForSleep(false)).
    bool resumed = false;
    if (std::string busError; !actions.bus().Subscribe(
            "PrepareForSleep",
            [&resumed](sd_bus_message* message) {
                int start = 1;
                if (sd_bus_message_read(message, "b", &start) >= 0 && start == 0) {
                    resumed = true;
                }
            },
            &busError)) {
        DaemonLog("warning: a resume from sleep cannot be noticed: " + busError);
    }
    if (watchUPower) {
        upower = std::make_unique<UPowerWatch>(options.low, state, DaemonLog, logDetail,
                                               /*active=*/!watchNut);
    }
    // NUT while its upsd answers; else UPower's UPS once it has one, until
    // UPower leaves the bus.
    // Then the changes of the watched source go into the state.
    const auto chooseSource = [&nut, &upower](Clock::time_point now) {
        if (nut && upower) {
            const bool useUPower =
                !nut->Answering() &&
                (upower->HasUps() || (upower->Active() && upower->Connected()));
            if (useUPower && !upower->Active()) {
                nut->SetActive(false, now);
                upower->SetActive(true, now);
            } else if (!useUPower && upower->Active()) {
                upower->SetActive(false, now);
                nut->SetActive(true, now);
            }
        }
        if (nut) {
            nut->Flush(now);
        }
        if (upower) {
            upower->Flush(now);
        }
    };

    const Clock::time_point start = Clock::now();
    Simulator simulator(scenario, start);
    if (presence.WasAnnounced()) {
        // A window announced itself to an earlier run and may still be open.
        DaemonLog("a monitor announced itself before this start; sending it the current state");
        state.HandleRequest(BuildRequest(SVC_MONITOR_OPEN), start);
    }
    DaemonLog(std::string(options.system ? "system service, " : "") +
              "listening on 127.0.0.1:" + std::to_string(SERVICE_PORT) + ", data in " + dataDir +
              (options.configFile.empty() ? "" : ", settings from " + options.configFile) +
              (options.demo                   ? ", demo scenario"
               : options.scenarioPath.empty() ? ""
                                              : ", scenario " + options.scenarioPath));
    if (nut) {
        nut->Start(start);
    }
    if (upower) {
        if (!nut) {
            DaemonLog("watching the UPS that UPower knows");
        }
        upower->Start(start);
    }
    chooseSource(start);
    const std::string source = nut            ? "watching " + nut->Watching()
                               : upower       ? std::string("watching the UPS that UPower knows")
                               : options.demo ? "simulating (demo)"
                                              : "simulating (" + options.scenarioPath + ")";
    SystemdNotifier notifier;
    notifier.Ready(source + ": " + state.StateInWords());

    std::vector<std::uint8_t> buffer(kReceiveBuffer);
    RequestPolicy requestPolicy(options.system);
    std::vector<Command> due;
    std::uint64_t foreign = 0;
    std::string endReason;
    while (endReason.empty()) {
        FlushDaemonLog();
        Clock::time_point now = Clock::now();
        due.clear();
        simulator.Due(now, due);
        for (const Command& command : due) {
            state.Apply(command, now);
        }
        if (nut) {
            nut->Advance(now);
        }
        if (upower) {
            upower->Advance(now);
        }
        chooseSource(now);
        actions.Process(now);
        if (resumed) {
            resumed = false;
            DaemonLog("the machine resumed from sleep");
            state.Resumed(now);
            if (nut) {
                nut->Resumed(now);
            }
        }
        state.Advance(now);
        notifier.Status(source + ": " + state.StateInWords());
        notifier.Alive(now);
        if (state.QuitRequested()) {
            endReason = "quit command";
            break;
        }
        if (closeEvent && closeEvent->IsSet()) {
            endReason = std::string(kServiceCloseEventName) + " set";
            break;
        }

        // Folded log lines are written once their second is over.
        Clock::time_point wake =
            now + (closeEvent && !watched ? std::chrono::duration_cast<Clock::duration>(kEventPoll)
                   : DaemonLogHolding()
                       ? std::chrono::duration_cast<Clock::duration>(LogLimiter::kWindow)
                       : std::chrono::duration_cast<Clock::duration>(kIdleWait));
        for (std::optional<Clock::time_point> t :
             {simulator.NextDue(), state.NextWakeup(), actions.NextWakeup(),
              nut ? nut->NextWakeup() : std::nullopt,
              upower ? upower->NextWakeup() : std::nullopt, notifier.NextWakeup()}) {
            if (t && *t < wake) {
                wake = *t;
            }
        }
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        // The service port, signals, the control socket, the actions and the
        // event watch (-1: skipped by poll), then the source's.
        std::vector<pollfd> fds = {{service.fd(), POLLIN, 0},
                                   {signalFd, POLLIN, 0},
                                   {control.fd(), POLLIN, 0},
                                   {actions.Fd(), actions.Events(), 0},
                                   {watched ? eventWatch : -1, POLLIN, 0}};
        if (nut) {
            nut->AddPollFds(fds);
        }
        const std::size_t upowerFds = fds.size();
        if (upower) {
            upower->AddPollFds(fds);
        }
        const int ready =
            ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, waitMs)));
        if (ready < 0 && errno != EINTR) {
            DaemonLog(std::string("error: poll: ") + std::strerror(errno));
            endReason = "error";
            break;
        }
        if (ready <= 0) {
            continue;
        }
        now = Clock::now();
        if (nut) {
            nut->HandlePoll(std::span<const pollfd>(fds).subspan(5, upowerFds - 5), now);
        }
        if (upower) {
            upower->HandlePoll(std::span<const pollfd>(fds).subspan(upowerFds), now);
        }
        if (fds[4].revents & POLLIN) {
            char events[4096];
            while (::read(eventWatch, events, sizeof events) > 0) {
            }
        }

        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            while (::read(signalFd, &info, sizeof info) == sizeof info) {
                if (info.ssi_signo == SIGCHLD) {
                    int childStatus = 0;
                    for (pid_t pid; (pid = ::waitpid(-1, &childStatus, WNOHANG)) > 0;) {
                        actions.ChildExited(pid, childStatus);
                    }
                } else {
                    endReason =
                        std::string("signal ") + ::strsignal(static_cast<int>(info.ssi_signo));
                }
            }
        }
        if (fds[0].revents & POLLIN) {
            requestPolicy.Forget();
            for (int i = 0; i < kDrainBudget && service.WaitReadable(std::chrono::microseconds(0));
                 ++i) {
                std::optional<UdpSocket::Received> got = service.ReceiveFrom(buffer);
                if (!got) {
                    break;
                }
                if (!IsLocalSender(got->sender)) {
                    if (++foreign <= 10 || foreign % 10000 == 0) {
                        DaemonLog("dropped a datagram from another machine (" +
                                  std::to_string(foreign) + " so far)");
                    }
                    continue;
                }
                const std::span<const std::uint8_t> datagram(buffer.data(), got->size);
                const std::int32_t code = ServiceDatagram(datagram).code();
                if (const RequestPolicy::Decision decision =
                        requestPolicy.Decide(code, got->sender);
                    !decision.take) {
                    DaemonLog("dropped a request (" + RequestName(code) + ") from port " +
                              std::to_string(ntohs(got->sender.sin_port)) + ": " + decision.why);
                    continue;
                }
                if (options.verbose) {
                    DaemonLog("request: " + RequestName(ServiceDatagram(datagram).code()) + ", " +
                              std::to_string(got->size) + " bytes");
                }
                state.HandleRequest(datagram, now);
            }
        }
        if (control.fd() >= 0 && (fds[2].revents & POLLIN)) {
            ControlServer::Message message;
            while (control.Receive(message)) {
                Command command;
                std::string why;
                if (!ParseCommand(message.text, command, why)) {
                    control.Reply(message, "error: " + why);
                    continue;
                }
                if (command.kind != CommandKind::Status) {
                    DaemonLog("control: " + FormatCommand(command));
                }
                control.Reply(message, state.Apply(command, now));
            }
        }
    }

    notifier.Stopping("stopping (" + endReason + ")");
    if (nut) {
        nut->Stop();
    }
    if (upower) {
        upower->Stop();
    }
    state.Flush();
    control.Close();
    FlushDaemonLog(true);
    DaemonLog("stopped (" + endReason + ")");
    ::close(signalFd);
    if (eventWatch >= 0) {
        ::close(eventWatch);
    }
    return endReason == "error" ? 1 : 0;
}
