/*
 * Follows one UPS through a NUT server and passes its state on to the service. In each turn of the
 * loop AddPollFds collects the descriptors, HandlePoll hands the results to the session and to a
 * running host sweep, and Advance acts on them: it follows the settings' host, drives the shutdown
 * duty, feeds changes to m_feed and finishes a completed sweep. The login belongs to the first
 * target alone, which m_atFirstTarget and m_firstAddress keep track of. TakeNutOption for each
 * argument, then FinishNutOptions once, turn the command line into the options used here.
 */
#include "service/watch/NutWatch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <arpa/inet.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "link/LocalSender.h"
#include "link/ServiceCodes.h"
#include "link/SocketOwner.h"
#include "service/requests/HostList.h"
#include "service/requests/RequestPolicy.h"

namespace {

// Takes the target from the command line, else the settings' host. The parse error is ignored
// because TakeNutOption has already refused a target that does not parse.
NutTarget InitialTarget(const NutWatchOptions& options, const ServiceState& state) {
    NutTarget target;
    std::string ignored;
    if (options.target.empty() || !ParseNutTarget(options.target, target, ignored)) {
        target.host = HostAddressText(state.settings().hostAddress());
    }
    return target;
}

NutSession::Options SessionOptions(const NutWatchOptions& options,
                                   std::function<std::optional<std::string>(int fd)> admitServer) {
    NutSession::Options out;
    out.poll = options.poll;
    out.login = options.login;
    // Until a window announces itself, nobody is shown the figures.
    out.figuresEveryPoll = false;
    out.admitServer = std::move(admitServer);
    out.primary = options.primary;
    return out;
}

NutShutdownDuty::Options DutyOptions(const NutWatchOptions& options) {
    NutShutdownDuty::Options out;
    out.hostSync = options.hostSync;
    out.shutdownTime = options.shutdownTime;
    out.dryRun = options.dryRun;
    return out;
}

// The settings' UPS turn-off: its delay, or nothing when not asked for.
std::optional<int> TurnOffDelay(const SettingsRecord& settings) {
    // The index comes from the settings record as it was stored or sent, so it is checked against
    // the table before use; one out of range counts as no turn-off.
    const std::int32_t index = settings.upsOffDelayIndex();
    if (settings.turnOffUps() == 0 || index < 0 ||
        index >= static_cast<std::int32_t>(UPS_OFF_DELAYS.size())) {
        return std::nullopt;
    }
    return static_cast<int>(UPS_OFF_DELAYS[static_cast<std::size_t>(index)]);
}

}  // namespace

// Returns 1 when argv[i] is one of these options, 0 when it is not, and -1 with error set when it
// is wrong. An option with a value moves i onto that value, so the caller's own step then goes
// past both.
int TakeNutOption(int argc, char** argv, int& i, NutWatchOptions& options, std::string& error) {
    const std::string arg = argv[i];
    if (arg == "--nut-primary") {
        options.primary = true;
        options.given = true;
        return 1;
    }
    if (arg != "--nut" && arg != "--nut-user" && arg != "--nut-password-file" &&
        arg != "--nut-poll" && arg != "--nut-host-sync" && arg != "--scan-net") {
        return 0;
    }
    if (i + 1 >= argc) {
        error = arg + " needs a value";
        return -1;
    }
    const std::string value = argv[++i];
    options.given = true;
    if (arg == "--nut") {
        NutTarget target;
        if (!ParseNutTarget(value, target, error)) {
            error = "--nut " + error;
            return -1;
        }
        options.target = value;
    } else if (arg == "--nut-user") {
        // In upsd's line protocol blanks separate words, and quotes and backslashes have a meaning
        // of their own, so a name that holds them would not arrive as one word.
        if (value.empty() || value.find_first_of(" \t\r\n\"\\") != std::string::npos) {
            error = "--nut-user: a user name without blanks or quotes";
            return -1;
        }
        options.user = value;
    } else if (arg == "--nut-password-file") {
        options.passwordFile = value;
    } else if (arg == "--nut-poll") {
        char* end = nullptr;
        // strtod also accepts "nan", which fails every comparison; the range test below is written
        // negated so that it is refused as well.
        const double seconds = std::strtod(value.c_str(), &end);
        // The dead time (15 s) must hold several polls.
        if (end == value.c_str() || *end != '\0' || !(seconds >= 0.1 && seconds <= 10)) {
            error = "--nut-poll: seconds from 0.1 to 10";
            return -1;
        }
        // Rounded, not cut, so that a product a hair below a whole number does not lose a
        // millisecond: 0.25 gives 250.
        options.poll = std::chrono::milliseconds(std::lround(seconds * 1000));
    } else if (arg == "--nut-host-sync") {
        int seconds = -1;
        // The whole text must be used up: "15s" stops early and is refused, as are "+15" and "
        // 15", which from_chars does not accept.
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (ec != std::errc() || end != value.data() + value.size() || seconds < 0 ||
            seconds > 600) {
            error = "--nut-host-sync: seconds from 0 to 600";
            return -1;
        }
        options.hostSync = std::chrono::seconds(seconds);
    } else {
        Ipv4Range range;
        if (!ParseIpv4Range(value, range, error)) {
            error = "--scan-net " + error;
            return -1;
        }
        // Each --scan-net adds a range, while repeating one of the other options with a value
        // replaces what it gave before.
        options.scanNets.push_back(range);
    }
    return 1;
}

// Checks what can be judged only after all options are read, since they may come in any order, and
// then reads the password. Without a user there is no login and no file is opened.
bool FinishNutOptions(NutWatchOptions& options, std::string& error) {
    if (options.primary && options.user.empty()) {
        error = "--nut-primary needs --nut-user (a user with \"upsmon primary\" in upsd.users)";
        return false;
    }
    if (options.user.empty() != options.passwordFile.empty()) {
        error = "--nut-user and --nut-password-file go together";
        return false;
    }
    if (options.user.empty()) {
        return true;
    }
    std::string password;
    if (!ReadNutPasswordFile(options.passwordFile, password, error)) {
        return false;
    }
    options.login = NutLogin{options.user, password};
    return true;
}

const char* NutOptionsHelp() {
    return "  --nut UPS@HOST[:PORT]   watch this UPS on this upsd (HOST[:PORT] alone: its\n"
           "                          first UPS); default: the first UPS on the settings'\n"
           "                          host (127.0.0.1 at first), port 3493\n"
           "  --nut-user NAME         log in to upsd as NAME and attach as a secondary\n"
           "  --nut-password-file FILE  the password for --nut-user, on the first line of\n"
           "                          FILE, which must be yours and readable by you alone\n"
           "  --nut-poll SECONDS      how often the UPS is asked (0.1 to 10, default 2)\n"
           "  --nut-primary           be the UPS's primary (the machine it feeds that goes\n"
           "                          down last): at zero set FSD, wait for the other\n"
           "                          machines, then power off; needs --nut-user with\n"
           "                          \"upsmon primary\"\n"
           "  --nut-host-sync SECONDS how long the primary waits for the other machines to\n"
           "                          log out (0 to 600, default 15)\n"
           "  --scan-net CIDR         the host query also tries this range (at most a /22;\n"
           "                          repeatable); public ranges are tried only if named\n";
}

// Members are initialised in the order the class declares them, not the order here, so m_log must
// be declared before m_session, which receives it, and m_session before m_duty. The callbacks
// capture this, so the object must stay at its address for as long as they can run.
NutWatch::NutWatch(const NutWatchOptions& options, ServiceState& state, NoticeSink& sink,
                   std::function<void(const std::string&)> log, std::string& logDetail)
    : m_options(options),
      m_state(state),
      m_sink(sink),
      m_log(std::move(log)),
      m_feed(state, logDetail, true),
      m_settingsHost(state.settings().hostAddress()),
      m_session(InitialTarget(options, state),
                SessionOptions(options, [this](int fd) { return AdmitServer(fd); }), m_log),
      m_duty(m_session, DutyOptions(options), [this](const std::string& text, bool eventLog) {
          m_state.Report({text, eventLog});
      }) {}

void NutWatch::Start(Time now) {
    m_log("watching UPS state through upsd at " + FormatNutTarget(m_session.target()) +
          (m_session.target().ups.empty() ? " (its first UPS)" : "") + ", polled every " +
          std::to_string(m_options.poll.count()) + " ms" +
          (m_options.login ? ", logging in as " + m_options.login->user : ""));
    m_session.Start(now);
    // Takes the changes that starting the session has already caused, without waiting for the
    // first Advance.
    ApplyChanges();
}

void NutWatch::Stop() {
    m_session.Stop();
}

void NutWatch::AddPollFds(std::vector<pollfd>& fds) const {
    const std::size_t before = fds.size();
    m_session.AddPollFds(fds);
    // HandlePoll has only this count to tell the session's entries from the sweep's, so the
    // session must be added first and the results must keep this order. With 1 entry from the
    // session and 20 from the sweep, entry 0 goes to the session and entries 1 to 20 to the sweep.
    m_sessionFds = fds.size() - before;
    if (m_sweep) {
        m_sweep->AddPollFds(fds);
    }
}

void NutWatch::HandlePoll(std::span<const pollfd> fds, Time now) {
    // The min keeps first() within the span, which it does not check itself.
    m_session.HandlePoll(fds.first(std::min(m_sessionFds, fds.size())), now);
    // A sweep that began after AddPollFds has no entries in this span and is left alone until the
    // next round.
    if (m_sweep && fds.size() > m_sessionFds) {
        m_sweep->HandlePoll(fds.subspan(m_sessionFds), now);
    }
    // What the replies changed is taken by Advance at the top of the loop.
}

void NutWatch::Advance(Time now) {
    // A monitor that names another host moves the watch there.
    const std::array<std::uint8_t, 4> host = m_state.settings().hostAddress();
    // m_settingsHost is the host last seen in the settings, so this acts once for each change.
    // Naming the host that the session already reads does not restart it.
    if (host != m_settingsHost) {
        m_settingsHost = host;
        if (m_session.Address() != host) {
            MoveTo(host, now);
        }
    }
    // The session goes first, so that the duty and the changes applied below work from its state
    // in this turn.
    m_session.Advance(now);
    // The turn-off is upsd's job only at the first target, where the login is.
    m_duty.SetTurnOffDelay(m_atFirstTarget ? TurnOffDelay(m_state.settings()) : std::nullopt);
    // The delay is given anew just before this in every turn, so a changed setting or a move away
    // from the first target counts at once.
    m_duty.Advance(now);
    if (m_atFirstTarget && !m_firstAddress) {
        // Learned once and then kept, since MoveTo needs it to recognise the first target when the
        // settings name it again.
        m_firstAddress = m_session.Address();
    }
    ApplyChanges();
    // --nut with a host name: the settings take its address once known.
    if (const auto address = m_session.Address(); address && *address != m_settingsHost) {
        // Noted before the settings are changed, so that the next Advance does not see the
        // service's own change as a new host.
        m_settingsHost = *address;
        m_state.SetHostAddress(*address, now);
    }
    if (m_sweep) {
        m_sweep->Advance(now);
        if (m_sweep->Done()) {
            std::vector<HostListEntry> hosts;
            for (const HostSweep::Found& found : m_sweep->Results()) {
                hosts.push_back({found.kind, Ipv4Octets(found.address)});
            }
            m_log("host query: " + std::to_string(hosts.size()) + " found, " +
                  std::to_string(m_sweep->Connects()) + " addresses tried");
            // Gone before the list is sent, so a query that comes from now on is answered from
            // m_lastHosts or starts a new sweep.
            m_sweep.reset();
            m_sink.Send(QUERY_PORT, EncodeHostList(hosts));
            // Moved only after EncodeHostList has read the list; QueryHosts repeats it to those
            // who ask again too soon.
            m_lastHosts = std::move(hosts);
        }
    }
}

void NutWatch::MoveTo(const std::array<std::uint8_t, 4>& host, Time now) {
    // Also false when the first address was never learned, since nothing then shows that this host
    // is the first target.
    m_atFirstTarget = m_firstAddress && *m_firstAddress == host;
    // The login was given for the first target: another server, which the
    // settings can name from a monitor, never sees it.
    m_session.SetLogin(m_atFirstTarget ? m_options.login : std::nullopt);
    // A refusal at the old server says nothing about the new one; forgetting it lets the same
    // account be reported again there.
    m_refusedAccount.reset();
    m_session.MoveTo(HostAddressText(host), now);
    if (m_options.login && !m_atFirstTarget) {
        m_log(
            "reading " + HostAddressText(host) + " without a login: the login as " +
            m_options.login->user + " is only for " +
            (m_firstAddress ? HostAddressText(*m_firstAddress) : std::string("the first target")));
    }
}

// Returns nothing to accept the server at the other end of fd, or the reason to refuse it. A
// server on this machine is judged by the accounts that own its listening sockets; when those
// cannot be found or identified, it is refused.
std::optional<std::string> NutWatch::AdmitServer(int fd) {
    // A target the command line names is the user's choice.
    if (m_atFirstTarget && !m_options.target.empty()) {
        return std::nullopt;
    }
    sockaddr_in local{};
    sockaddr_in remote{};
    socklen_t localLength = sizeof local;
    socklen_t remoteLength = sizeof remote;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0 ||
        remote.sin_family != AF_INET) {
        return "the server's address is unknown";
    }
    // Another machine's server is run by whoever runs that machine.
    if ((ntohl(remote.sin_addr.s_addr) >> 24) != 127 && !IsLocalAddress(remote.sin_addr)) {
        return std::nullopt;
    }
    // The listening sockets tell who runs the server: a server started by
    // root that then drops to its own account (as NUT's upsd does) listens
    // on root's socket, while each connection it accepts is its account's.
    // Every socket that could have taken the connection must be trusted.
    SocketOwner owners;
    const passwd* nut = ::getpwnam(kNutAccount);
    // Without such an account this stays empty. An empty optional differs from every uid, so only
    // root and the service's own account then pass the test below.
    const std::optional<uid_t> nutUid =
        nut != nullptr ? std::optional<uid_t>(nut->pw_uid) : std::nullopt;
    std::optional<SocketOwner::Owner> untrusted;
    const std::vector<SocketOwner::Owner> listeners =
        owners.TcpListeners(remote.sin_addr, ntohs(remote.sin_port));
    // The loop goes on past an untrusted owner: a listener that cannot be identified decides the
    // answer wherever it stands in the list, and among several untrusted owners the last one is
    // named.
    for (const SocketOwner::Owner& owner : listeners) {
        if (!owner.found()) {
            return "the server's socket could not be identified; not believed";
        }
        if (owner.uid != 0 && owner.uid != ::geteuid() && owner.uid != nutUid) {
            untrusted = owner;
        }
    }
    if (listeners.empty()) {
        return "the server's listening socket could not be found; not believed";
    }
    if (!untrusted) {
        // Acceptance clears the memory, so if the same account is refused later, that is reported
        // again.
        m_refusedAccount.reset();
        return std::nullopt;
    }
    const SocketOwner::Owner& owner = *untrusted;
    const std::string why = "upsd there runs as account " + AccountText(owner.uid) +
                            ", not root, " + kNutAccount +
                            " or this service's account; not believed";
    // The event log gets one record for as long as the same account stays refused, while the
    // reason is returned each time.
    if (m_refusedAccount != owner.uid) {
        m_refusedAccount = owner.uid;
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &remote.sin_addr, address, sizeof address);
        m_state.Report({std::string("upsd at ") + address + ":" +
                            std::to_string(ntohs(remote.sin_port)) + " not believed: it runs as " +
                            "account " + AccountText(owner.uid),
                        true});
    }
    return why;
}

// Moves what the session has gathered into the feed. TakeChanges is called once and its result
// used twice, for the poll count at the connection and for the feed.
void NutWatch::ApplyChanges() {
    const std::vector<UpsChange> changes = m_session.TakeChanges();
    if (std::find(changes.begin(), changes.end(), UpsChange::Connected) != changes.end()) {
        // Answering counts its two polls from here.
        m_pollsAtConnect = m_session.Polls();
    }
    // The figures go with the status the changes come from. Each reading is
    // looked at once; a steady UPS's figures are not given again at every poll.
    if (m_session.FiguresRead() != m_figuresSeen) {
        // The counter shows that a new reading came in, and the comparison below then drops one
        // that equals the figures last given. The figures go to the feed before the changes do.
        m_figuresSeen = m_session.FiguresRead();
        const UpsFigures& figures = m_session.Figures();
        if (!m_figuresGiven || !(figures == *m_figuresGiven)) {
            m_figuresGiven = figures;
            const NutTarget& target = m_session.target();
            m_feed.TakeFigures(figures, {UpsSource::Nut, target.ups,
                                         target.host + ":" + std::to_string(target.port),
                                         figures.manufacturer, figures.model});
        }
    }
    if (!changes.empty()) {
        m_feed.Take(changes, m_session.Describe());
    }
}

void NutWatch::Flush(Time now) {
    m_feed.Flush(now);
}

void NutWatch::Resumed(Time now) {
    m_session.Resumed(now);
}

void NutWatch::BeginZero(Time now, bool powerOff) {
    m_duty.Begin(now, powerOff);
}

void NutWatch::BeforePowerOff(std::function<void()> go) {
    m_duty.BeforePowerOff(std::move(go));
}

void NutWatch::PowerOffFailed() {
    m_duty.PowerOffFailed();
}

// If upsd connected when the poll count stood at 7, this turns true at 9. A new connection moves
// the mark, so the two polls are waited for again.
bool NutWatch::Answering() const {
    // Two status replies after upsd answered: the changes of the first are
    // out, so a switch to NUT shows its UPS as it is, without a flicker.
    return m_feed.known().connected && m_session.Polls() >= m_pollsAtConnect + 2;
}

void NutWatch::SetActive(bool active, Time now) {
    // Judged before SetActive changes the feed, so only the step from inactive to active is
    // reported and a repeated call adds no record.
    if (active && !m_feed.active()) {
        m_state.Report(
            {"Watching the UPS " + FormatNutTarget(m_session.target()) + " through NUT", true});
    }
    m_feed.SetActive(active, m_session.Describe(), now);
}

// Gives the earliest time at which the session, the duty or a running sweep wants its turn. An
// empty time is passed over, so the result is empty only when none of them waits for anything.
std::optional<NutWatch::Time> NutWatch::NextWakeup() const {
    std::optional<Time> next = m_session.NextWakeup();
    if (const std::optional<Time> duty = m_duty.NextWakeup(); duty && (!next || *duty < *next)) {
        next = duty;
    }
    if (m_sweep) {
        if (const std::optional<Time> sweep = m_sweep->NextWakeup();
            sweep && (!next || *sweep < *next)) {
            next = sweep;
        }
    }
    return next;
}

// Answers a monitor's host query without letting sweeps pile up: one runs at a time, and a new one
// starts no sooner than kSweepInterval after the last began. A query in between gets the previous
// list at once.
void NutWatch::QueryHosts(Time now) {
    if (m_sweep) {
        return;  // its list goes to every monitor that asked
    }
    if (m_lastSweepStart && now - *m_lastSweepStart < kSweepInterval) {
        m_sink.Send(QUERY_PORT, EncodeHostList(m_lastHosts));
        return;
    }
    m_lastSweepStart = now;
    // While the session has no address yet, the settings' host takes its place as the watched one.
    const std::uint32_t watched = Ipv4FromOctets(m_session.Address().value_or(m_settingsHost));
    // Only set up here; Advance drives it from turn to turn and sends the list when it is done. It
    // tries the port of the target being watched.
    m_sweep = std::make_unique<HostSweep>(
        SweepCandidates(watched, InterfaceIpv4Addresses(), m_options.scanNets),
        m_session.target().port, now);
}

std::string NutWatch::Watching() const {
    return FormatNutTarget(m_session.target());
}
