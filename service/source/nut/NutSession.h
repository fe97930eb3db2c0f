#pragma once

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/source/nut/NutReplyParser.h"
#include "service/source/nut/NutStateTracker.h"
#include "service/source/nut/NutTarget.h"
#include "service/source/UpsChange.h"
#include "service/source/UpsFigures.h"

// A client of upsd's line protocol that never blocks: it lives in its
// owner's poll loop (AddPollFds / HandlePoll / Advance / NextWakeup), with a
// non-blocking socket and, for a host name, a lookup on a thread of its own.
// It connects, finds the UPS, logs in when asked, and polls the UPS's status
// and battery; what it learns goes through a NutStateTracker and comes out as
// changes of the small state (TakeChanges), and what the UPS says of itself
// as its figures (Figures). It never sends datagrams. A poll is one request,
// LIST VAR: the status and every figure come in its one reply (or, while no
// one shows the figures and the UPS is steady on line, GET VAR ups.status).
class NutSession {
public:
    using Time = std::chrono::steady_clock::time_point;
    using Log = std::function<void(const std::string&)>;

    struct Options {
        std::chrono::milliseconds poll{2000};
        std::chrono::milliseconds connectTimeout{3000};
        std::chrono::milliseconds replyTimeout{5000};
        std::chrono::milliseconds lookupTimeout{10000};
        std::optional<NutLogin> login;
        // The figures at every poll (someone shows them); else with every
        // change of the status, every poll on battery, and the status alone
        // while it stays on line power.
        bool figuresEveryPoll = true;
        // Asked once a connection is made, with its socket: a reason not to
        // believe the server (the connection then ends as a failed one
        // does, nothing is sent), or nothing.
        std::function<std::optional<std::string>(int fd)> admitServer;
        // After each login: claim the primary role of the UPS (PRIMARY, or
        // MASTER for an older upsd), as NUT's own monitor does on the
        // machine the UPS feeds.
        bool primary = false;
    };
    // A reply to Request: the line, or for a LIST the lines between its BEGIN
    // and END; nothing when the connection ended first.
    using Reply = std::optional<std::vector<NutReply>>;
    // Waits before the next attempt after a failed or lost connection; the
    // last one repeats. Back to the first after a whole poll was answered.
    static constexpr std::array<int, 5> kRetrySeconds{1, 2, 5, 10, 30};
    // How long the loop waits for a poll's list to be all there before it
    // reads what came.
    static constexpr std::chrono::milliseconds kWholeListWait{50};
    // The figures are read at least this often even with no one to show them
    // to, so that the history's minutes have them.
    static constexpr std::chrono::seconds kListAtLeastEvery{60};

    NutSession(NutTarget target, Options options, Log log);
    ~NutSession();
    NutSession(const NutSession&) = delete;
    NutSession& operator=(const NutSession&) = delete;

    // The first attempt, at once.
    void Start(Time now);
    // Watches another host (same port): the same UPS if that server lists it,
    // else its first. The old connection ends without a notice.
    void MoveTo(const std::string& host, Time now);
    // The login for the next connections (nothing: read without one).
    void SetLogin(std::optional<NutLogin> login) { m_options.login = std::move(login); }
    void SetFiguresEveryPoll(bool every) { m_options.figuresEveryPoll = every; }
    // Says goodbye to upsd (LOGOUT) and closes.
    void Stop();
    // Logs out from upsd (a primary waits for its logged-in secondaries
    // before it cuts the power) and watches on without logging in again.
    void LogOut();
    // The machine woke from sleep: poll at once; the next status is fresh.
    void Resumed(Time now);
    // A request line of the caller's own, sent after the login of the
    // connection that is open now: done gets the answer. Without an open
    // connection done runs at once with nothing.
    void Request(const std::string& line, std::function<void(Reply)> done);
    // The primary role was granted on the connection open now.
    bool IsPrimary() const { return IsOpen() && m_primary; }
    // Logged in on the connection open now (the login was accepted).
    bool LoggedIn() const { return IsOpen() && m_options.login && m_loginDone && !m_loginFailed; }
    // Connections made so far (a new one logs in, and claims, again).
    std::uint64_t Connections() const { return m_connections; }

    void AddPollFds(std::vector<pollfd>& fds) const;
    // The entries that AddPollFds added, with the poll's results.
    void HandlePoll(std::span<const pollfd> fds, Time now);
    // Time-outs, retries and polls that are due.
    void Advance(Time now);
    std::optional<Time> NextWakeup() const;

    // The changes since the last call.
    std::vector<UpsChange> TakeChanges();

    // "ups1@127.0.0.1:3493, battery.charge 80 %, battery.runtime 1200 s" as far
    // as the UPS gives them.
    std::string Describe() const;
    const NutTarget& target() const { return m_target; }
    // The server's IPv4 address once known (first number first).
    std::optional<std::array<std::uint8_t, 4>> Address() const { return m_address; }
    bool IsOpen() const { return m_phase == Phase::Open && m_fd >= 0; }
    // Status replies read so far.
    std::uint64_t Polls() const { return m_polls; }
    // The figures as last read (each not given until the UPS gives it), and
    // how many times they have been read.
    const UpsFigures& Figures() const { return m_figures; }
    std::optional<int> ChargePercent() const;
    std::optional<int> RuntimeSec() const;
    std::uint64_t FiguresRead() const { return m_figuresRead; }

    struct Resolution;

private:
    enum class Phase { Idle, Resolving, Connecting, Open };
    // Status: the poll's LIST VAR; StatusOnly: its GET VAR ups.status.
    enum class Ask {
        ListUps,
        Username,
        Password,
        Login,
        Primary,
        Status,
        StatusOnly,
        Logout,
        Request
    };

    void Attempt(Time now);
    void Connect(Time now);
    void Opened(Time now);
    void Fail(const std::string& reason, Time now);
    void CloseSocket();
    void Send(const std::string& line, Ask ask, Time now);
    void SendNext(Time now);
    void Flush(Time now);
    void Read(Time now);
    void SendList(Time now);
    void AwaitWholeList(Time now);
    // Back to waking for any byte (the list is in, or was waited for long enough).
    void ReadAnyBytes();
    void TakeListVar(std::string_view name, std::string_view value);
    bool Handle(const std::string& line, Time now);  // false: the peer broke the protocol
    // A poll's status reply (or its error) taken: said is what the server said.
    void PollAnswered(const std::string& said);
    void ListDone(Time now);
    bool HandleRequestReply(const NutReply& reply);
    void DropRequests();

    NutTarget m_target;
    Options m_options;
    Log m_log;
    NutStateTracker m_tracker;

    Phase m_phase = Phase::Idle;
    int m_fd = -1;
    std::shared_ptr<Resolution> m_resolution;
    std::optional<std::array<std::uint8_t, 4>> m_address;
    std::optional<Time> m_retryAt;
    std::size_t m_attempt = 0;
    Time m_deadline{};  // connect or reply time-out
    Time m_nextPoll{};

    std::string m_out;
    NutLineBuffer m_in;
    std::deque<Ask> m_asked;
    // A status poll was on its way when the machine slept: its answer tells
    // of before the sleep, not afresh.
    bool m_statusAskedBeforeResume = false;
    bool m_inList = false;
    std::vector<std::string> m_listed;
    bool m_needList = false;   // LIST UPS before polling
    bool m_keepIfListed = false;  // a moved watch keeps its UPS name if the server has it
    bool m_loginDone = false;
    bool m_loginFailed = false;
    bool m_replied = false;

    std::uint64_t m_polls = 0;
    std::uint64_t m_figuresRead = 0;
    std::string m_lastFailure;  // the last failure logged: a repeat is not logged again
    std::string m_statusText;
    std::string m_lastStatusLogged;
    bool m_inVars = false;       // within the poll's list
    bool m_listNeeded = false;   // the next poll reads the list
    std::size_t m_readingBytes = 0;  // bytes of the list read so far
    std::size_t m_listBytes = 0;     // bytes of the last whole list
    std::optional<Time> m_wholeListUntil;  // waking only for (most of) a whole list until then
    std::optional<Time> m_lastListAt;      // when the last list was asked for
    std::string m_varList;       // "VAR <ups>", as the list's BEGIN and END name it
    UpsFigures m_reading;        // the list read so far
    std::string m_readingStatus;
    UpsFigures m_figures;

    bool m_primary = false;      // PRIMARY (or MASTER) granted on this connection
    bool m_triedMaster = false;  // PRIMARY was unknown: MASTER asked for instead
    std::uint64_t m_connections = 0;
    std::deque<std::string> m_requestLines;  // waiting for the login to be sent
    std::deque<std::function<void(Reply)>> m_requestsWaiting;
    std::deque<std::function<void(Reply)>> m_requestsAsked;
    bool m_inRequestList = false;
    std::vector<NutReply> m_requestList;
};
