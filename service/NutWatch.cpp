/*
 * Ties a NUT session to the service's state, and runs a host sweep when one is asked for. The
 * first functions turn command-line options into a target, a login and a poll interval. After that
 * an event loop drives the object: AddPollFds, then HandlePoll with the same descriptors, then
 * Advance, where the session's changes are taken and passed through m_feed. The host address flows
 * both ways between settings and session, and m_settingsHost remembers the last one seen so that
 * neither side answers its own change.
 */
#include "service/NutWatch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "link/ServiceCodes.h"
#include "service/HostList.h"

namespace {

NutTarget InitialTarget(const NutWatchOptions& options, const ServiceState& state) {
    NutTarget target;
    std::string ignored;
    // Without a usable target the watch goes to the host named in the settings.
    if (options.target.empty() || !ParseNutTarget(options.target, target, ignored)) {
        target.host = HostAddressText(state.settings().hostAddress());
    }
    return target;
}

NutSession::Options SessionOptions(const NutWatchOptions& options) {
    NutSession::Options out;
    out.poll = options.poll;
    out.login = options.login;
    out.figuresOnBattery = options.figuresOnBattery;
    return out;
}

}  // namespace

// Returns 0 for an argument that is not handled here, 1 when the option and its value were taken,
// and -1 with error set. On a match i is moved on to the value, so the caller's loop goes on
// behind it.
int TakeNutOption(int argc, char** argv, int& i, NutWatchOptions& options, std::string& error) {
    const std::string arg = argv[i];
    if (arg != "--nut" && arg != "--nut-user" && arg != "--nut-password-file" &&
        arg != "--nut-poll" && arg != "--scan-net") {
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
        if (value.empty() || value.find_first_of(" \t\r\n\"\\") != std::string::npos) {
            error = "--nut-user: a user name without blanks or quotes";
            return -1;
        }
        options.user = value;
    } else if (arg == "--nut-password-file") {
        options.passwordFile = value;
    } else if (arg == "--nut-poll") {
        char* end = nullptr;
        const double seconds = std::strtod(value.c_str(), &end);
        // The dead time (15 s) must hold several polls.
        if (end == value.c_str() || *end != '\0' || !(seconds >= 0.1 && seconds <= 10)) {
            error = "--nut-poll: seconds from 0.1 to 10";
            return -1;
        }
        // 0.25 becomes 250 ms; rounding keeps a product just under a whole number from losing a
        // millisecond.
        options.poll = std::chrono::milliseconds(std::lround(seconds * 1000));
    } else {
        Ipv4Range range;
        if (!ParseIpv4Range(value, range, error)) {
            error = "--scan-net " + error;
            return -1;
        }
        options.scanNets.push_back(range);
    }
    return 1;
}

// Runs after all arguments are taken, because the user and the password file may come in either
// order. The login is set only once the password has been read, so options.login stays empty on
// every failure here.
bool FinishNutOptions(NutWatchOptions& options, std::string& error) {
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
           "  --scan-net CIDR         the host query also tries this range (at most a /22;\n"
           "                          repeatable); public ranges are tried only if named\n";
}

// The session gets m_log because log has been moved from. Members are built in the order the class
// declares them, so m_log must stand before m_session there.
NutWatch::NutWatch(const NutWatchOptions& options, ServiceState& state, NoticeSink& sink,
                   std::function<void(const std::string&)> log, std::string& logDetail)
    : m_options(options),
      m_state(state),
      m_sink(sink),
      m_log(std::move(log)),
      m_feed(state, logDetail, true),
      m_settingsHost(state.settings().hostAddress()),
      m_session(InitialTarget(options, state), SessionOptions(options), m_log) {}

void NutWatch::Start(Time now) {
    m_log("watching UPS state through upsd at " + FormatNutTarget(m_session.target()) +
          (m_session.target().ups.empty() ? " (its first UPS)" : "") + ", polled every " +
          std::to_string(m_options.poll.count()) + " ms" +
          (m_options.login ? ", logging in as " + m_options.login->user : ""));
    m_session.Start(now);
    ApplyChanges();
}

void NutWatch::Stop() {
    m_session.Stop();
}

void NutWatch::AddPollFds(std::vector<pollfd>& fds) const {
    const std::size_t before = fds.size();
    m_session.AddPollFds(fds);
    // The count tells HandlePoll where the session's descriptors end and the sweep's begin. With 1
    // from the session and 4 from the sweep, entry 0 goes to the session and entries 1 to 4 to the
    // sweep; the span must therefore start where this call began adding.
    m_sessionFds = fds.size() - before;
    if (m_sweep) {
        m_sweep->AddPollFds(fds);
    }
}

void NutWatch::HandlePoll(std::span<const pollfd> fds, Time now) {
    m_session.HandlePoll(fds.first(std::min(m_sessionFds, fds.size())), now);
    if (m_sweep && fds.size() > m_sessionFds) {
        m_sweep->HandlePoll(fds.subspan(m_sessionFds), now);
    }
    // What the replies changed is taken by Advance at the top of the loop.
}

void NutWatch::Advance(Time now) {
    // A monitor that names another host moves the watch there.
    const std::array<std::uint8_t, 4> host = m_state.settings().hostAddress();
    if (host != m_settingsHost) {
        m_settingsHost = host;
        // No move when the session is already at that address, which would only break a working
        // connection.
        if (m_session.Address() != host) {
            m_session.MoveTo(HostAddressText(host), now);
        }
    }
    m_session.Advance(now);
    ApplyChanges();
    // --nut with a host name: the settings take its address once known.
    if (const auto address = m_session.Address(); address && *address != m_settingsHost) {
        // Noted before the settings change, so that the next Advance does not take this address
        // for a monitor's wish and move the session.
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
            // Dropped before the answer goes out; from here on QueryHosts can start a new sweep.
            m_sweep.reset();
            m_sink.Send(QUERY_PORT, EncodeHostList(hosts));
        }
    }
}

void NutWatch::ApplyChanges() {
    const std::vector<UpsChange> changes = m_session.TakeChanges();
    // Answering counts from here: if Polls() is 7 when Connected arrives, it needs 9.
    if (std::find(changes.begin(), changes.end(), UpsChange::Connected) != changes.end()) {
        m_pollsAtConnect = m_session.Polls();
    }
    // The figures go with the status the changes come from.
    if (m_session.FiguresRead() != m_figuresSeen) {
        // The counter stops one reading of the figures from being fed in twice.
        m_figuresSeen = m_session.FiguresRead();
        m_feed.TakeFigures(m_session.ChargePercent(), m_session.RuntimeSec());
    }
    m_feed.Take(changes, m_session.Describe());
}

void NutWatch::Flush(Time now) {
    m_feed.Flush(now);
}

void NutWatch::Resumed(Time now) {
    m_session.Resumed(now);
}

void NutWatch::LogOut() {
    m_session.LogOut();
}

bool NutWatch::Answering() const {
    // Two status replies after upsd answered: the changes of the first are
    // out, so a switch to NUT shows its UPS as it is, without a flicker.
    return m_feed.known().connected && m_session.Polls() >= m_pollsAtConnect + 2;
}

void NutWatch::SetActive(bool active, Time now) {
    // Tested before SetActive changes the feed, so the line is reported only on the step from
    // inactive to active.
    if (active && !m_feed.active()) {
        m_state.Report(
            {"Watching the UPS " + FormatNutTarget(m_session.target()) + " through NUT", true});
    }
    m_feed.SetActive(active, m_session.Describe(), now);
}

std::optional<NutWatch::Time> NutWatch::NextWakeup() const {
    std::optional<Time> next = m_session.NextWakeup();
    if (m_sweep) {
        if (const std::optional<Time> sweep = m_sweep->NextWakeup();
            sweep && (!next || *sweep < *next)) {
            next = sweep;
        }
    }
    return next;
}

void NutWatch::QueryHosts(Time now) {
    // A query during a sweep starts nothing; the host list of the running sweep answers both.
    if (m_sweep) {
        return;
    }
    // The session has no address until its host name is resolved; until then the settings' host
    // stands in.
    const std::uint32_t watched = Ipv4FromOctets(m_session.Address().value_or(m_settingsHost));
    m_sweep = std::make_unique<HostSweep>(
        SweepCandidates(watched, InterfaceIpv4Addresses(), m_options.scanNets),
        m_session.target().port, now);
}

std::string NutWatch::Watching() const {
    return FormatNutTarget(m_session.target());
}
