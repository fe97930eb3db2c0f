#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/types.h>

#include "service/ServiceState.h"
#include "service/watch/SourceFeed.h"
#include "service/discovery/HostSweep.h"
#include "service/discovery/Ipv4Range.h"
#include "service/source/nut/NutSession.h"
#include "service/source/nut/NutShutdownDuty.h"

// How pylonwatchd watches a UPS through Network UPS Tools.
struct NutWatchOptions {
    std::string target;  // --nut, UPS@HOST[:PORT] or HOST[:PORT]; empty: the settings' host
    std::string user;    // --nut-user
    std::string passwordFile;  // --nut-password-file
    std::optional<NutLogin> login;  // read from the file by FinishNutOptions
    std::chrono::milliseconds poll{2000};
    std::vector<Ipv4Range> scanNets;  // --scan-net
    bool given = false;  // any of these options was on the command line
    // --nut-primary: claim the UPS's primary role; at zero set FSD and wait
    // for the other machines, up to --nut-host-sync seconds.
    bool primary = false;
    std::chrono::seconds hostSync{15};
    // Not options of their own: the daemon's.
    bool dryRun = false;
    std::chrono::seconds shutdownTime{60};
};

// Takes one of --nut, --nut-user, --nut-password-file, --nut-poll,
// --nut-primary, --nut-host-sync and --scan-net at argv[i] (and its value,
// moving i past it). 0: not one of them; 1: taken; -1: bad, with the reason
// in error.
int TakeNutOption(int argc, char** argv, int& i, NutWatchOptions& options, std::string& error);
// After the whole command line: the user and the password file go together;
// the password is read, refused if others could read it.
bool FinishNutOptions(NutWatchOptions& options, std::string& error);
// The lines --help shows for these options.
const char* NutOptionsHelp();

// The daemon's NUT source: a NutSession whose changes go into the service
// state as the simulator's commands do, the host query answered by a sweep,
// and the watch moved when the monitor names another host. The log lines of
// a change carry the UPS and its battery figures through logDetail.
class NutWatch {
public:
    using Time = std::chrono::steady_clock::time_point;

    NutWatch(const NutWatchOptions& options, ServiceState& state, NoticeSink& sink,
             std::function<void(const std::string&)> log, std::string& logDetail);

    void Start(Time now);
    void Stop();
    void AddPollFds(std::vector<pollfd>& fds) const;
    void HandlePoll(std::span<const pollfd> fds, Time now);
    // Everything due by now; the changes wait for Flush.
    void Advance(Time now);
    // The changes taken, into the state (while NUT is the watched source).
    void Flush(Time now);
    std::optional<Time> NextWakeup() const;

    // The UPS watched, as UPS@HOST:PORT (HOST:PORT for the first one listed).
    std::string Watching() const;

    // SVC_QUERY_HOSTS: starts a sweep, or joins the one running.
    void QueryHosts(Time now);
    // The machine woke from sleep: the UPS is read afresh at once.
    void Resumed(Time now);
    // A countdown reached zero (powerOff: the machine is to go down): the
    // primary sets FSD and waits for the other machines; a logged-in
    // secondary logs out.
    void BeginZero(Time now, bool powerOff);
    // Right before the power-off: the UPS turned off after it, where this
    // machine may; go runs when the power-off may be asked for.
    void BeforePowerOff(std::function<void()> go);
    // The power-off failed: a UPS told to turn off is told not to.
    void PowerOffFailed();
    // A window shows the figures: read them at every poll (else with each
    // change of the status and on battery).
    void SetFiguresWanted(bool wanted) { m_session.SetFiguresEveryPoll(wanted); }

    // upsd answers at the watched host and its UPS's state is known.
    bool Answering() const;
    // Whether its changes reach the service state (from the start: yes).
    // Becoming the watched source again brings the service to what NUT knows.
    void SetActive(bool active, Time now);
    bool Active() const { return m_feed.active(); }

    // Within kSweepInterval of the last sweep's start, a host query gets the
    // last list again.
    static constexpr std::chrono::seconds kSweepInterval{10};
    // The accounts a local upsd is believed from when the command line did
    // not name it: root, the account NUT runs as, and the service's own.
    static constexpr const char* kNutAccount = "nut";

private:
    void ApplyChanges();
    // Whether the server at the other end of the connection fd is believed:
    // nothing, or why not.
    std::optional<std::string> AdmitServer(int fd);
    // The watch is moved by the settings to host (or back).
    void MoveTo(const std::array<std::uint8_t, 4>& host, Time now);

    NutWatchOptions m_options;
    ServiceState& m_state;
    NoticeSink& m_sink;
    std::function<void(const std::string&)> m_log;
    SourceFeed m_feed;
    std::uint64_t m_pollsAtConnect = 0;
    std::array<std::uint8_t, 4> m_settingsHost{};
    NutSession m_session;
    NutShutdownDuty m_duty;
    std::unique_ptr<HostSweep> m_sweep;
    std::optional<Time> m_lastSweepStart;
    std::vector<HostListEntry> m_lastHosts;
    mutable std::size_t m_sessionFds = 0;  // entries AddPollFds gave the session
    std::uint64_t m_figuresSeen = 0;
    std::optional<UpsFigures> m_figuresGiven;  // the figures last given to the feed
    // The first target (--nut, else the settings' host at start) and its
    // address once known: the login belongs to it, and a target named by
    // --nut is believed without asking who runs it.
    bool m_atFirstTarget = true;
    std::optional<std::array<std::uint8_t, 4>> m_firstAddress;
    // The account last named in the event log for an untrusted local upsd.
    std::optional<uid_t> m_refusedAccount;
};
