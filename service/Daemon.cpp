#include "service/Daemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "link/LocalSender.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/UdpSocket.h"
#include "platform/Directories.h"
#include "platform/NamedEvent.h"
#include "service/AtomicFile.h"
#include "service/CloseAppIni.h"
#include "service/ControlChannel.h"
#include "service/LogLimiter.h"
#include "service/LogStore.h"
#include "service/MonitorPresence.h"
#include "service/RequestPolicy.h"
#include "service/Scenario.h"
#include "service/ServiceState.h"
#include "service/SettingsStore.h"
#include "service/Simulator.h"
#include "service/action/ShutdownActions.h"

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

    const std::string dataDir = DataDirectory();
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
        DaemonLog(std::string("error: cannot bind 127.0.0.1:") + std::to_string(SERVICE_PORT) +
                  ": " + std::strerror(err) +
                  (err == EADDRINUSE ? " (is another pylonwatchd running?)" : ""));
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
         {settingsPath, logPath, dataDir + "/" + std::string(kCloseAppIniName)}) {
        if (int removed = RemoveStaleTemporaries(path); removed > 0) {
            DaemonLog("removed " + std::to_string(removed) + " unfinished copies of " + path);
        }
    }

    std::unique_ptr<NamedEvent> closeEvent = NamedEvent::Create(kServiceCloseEventName, &error);
    if (!closeEvent) {
        DaemonLog(std::string("warning: no ") + kServiceCloseEventName + ": " + error);
    }
    ControlServer control;
    const std::string runtimeDir = RuntimeDirectory(&error);
    if (runtimeDir.empty()) {
        DaemonLog("warning: no control socket: " + error);
    } else if (!control.Open(ControlSocketPath(runtimeDir), &error)) {
        DaemonLog("warning: no control socket: " + error);
    }
    // "SERCLOSE_EVENT" is a file in the runtime directory: a write there wakes
    // the loop, which then reads the event, instead of a poll four times a second.
    const int eventWatch = runtimeDir.empty() ? -1 : ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const bool watched = eventWatch >= 0 && ::inotify_add_watch(eventWatch, runtimeDir.c_str(),
                                                                IN_MODIFY | IN_CLOSE_WRITE) >= 0;

    const bool watchNut = !options.demo && options.scenarioPath.empty();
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
    ShutdownActionsConfig actionsConfig;
    actionsConfig.dryRun = options.dryRun;
    actionsConfig.shutdownCommand = options.shutdownCommand;
    ServiceState* reportTo = nullptr;
    ShutdownActions actions(actionsConfig, [&reportTo](const ActionReport& report) {
        reportTo ? reportTo->Report(report) : DaemonLog(report.text);
    });
    config.startConnected = !watchNut;
    // Log lines of a change from NUT carry the UPS and its battery figures.
    std::string logDetail;
    std::unique_ptr<NutWatch> nut;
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
    if (watchNut) {
        hooks.queryHosts = [&nut] { nut->QueryHosts(Clock::now()); };
    }
    ServiceState state(settingsStore, logStore, config, sink, hooks);
    reportTo = &state;
    state.Load();
    actions.Start();
    if (watchNut) {
        if (freshSettings) {
            state.SetHostAddress({127, 0, 0, 1}, Clock::now());
        }
        nut = std::make_unique<NutWatch>(options.nut, state, sink, DaemonLog, logDetail);
    }

    const Clock::time_point start = Clock::now();
    Simulator simulator(scenario, start);
    if (presence.WasAnnounced()) {
        // A window announced itself to an earlier run and may still be open.
        DaemonLog("a monitor announced itself before this start; sending it the current state");
        state.HandleRequest(BuildRequest(SVC_MONITOR_OPEN), start);
    }
    DaemonLog("listening on 127.0.0.1:" + std::to_string(SERVICE_PORT) + ", data in " + dataDir +
              (options.demo                   ? ", demo scenario"
               : options.scenarioPath.empty() ? ""
                                              : ", scenario " + options.scenarioPath));
    if (nut) {
        nut->Start(start);
    }

    std::vector<std::uint8_t> buffer(kReceiveBuffer);
    RequestPolicy requestPolicy(options.systemWide);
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
        actions.Process(now);
        state.Advance(now);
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
            now + (!watched ? std::chrono::duration_cast<Clock::duration>(kEventPoll)
                   : DaemonLogHolding()
                       ? std::chrono::duration_cast<Clock::duration>(LogLimiter::kWindow)
                       : std::chrono::duration_cast<Clock::duration>(kIdleWait));
        for (std::optional<Clock::time_point> t :
             {simulator.NextDue(), state.NextWakeup(), actions.NextWakeup(),
              nut ? nut->NextWakeup() : std::nullopt}) {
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
            nut->HandlePoll(std::span<const pollfd>(fds).subspan(5), now);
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

    if (nut) {
        nut->Stop();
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
