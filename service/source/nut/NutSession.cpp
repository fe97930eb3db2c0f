/*
 * Watches one UPS through a NUT server over a single non-blocking TCP connection, driven by a poll
 * loop. Advance starts due attempts and enforces deadlines, HandlePoll moves the phase on and
 * reads replies, and NextWakeup tells the loop when to come back. Each line sent adds an entry to
 * m_asked, and Handle matches replies to the front of that queue, since upsd answers in order.
 * Errors lead to Fail, which closes the socket, sets the time of the next try and tells m_tracker.
 * Status readings go to the same tracker, from which TakeChanges fetches the resulting changes.
 */
#include "service/source/nut/NutSession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "service/source/nut/NutVars.h"

// A host name looked up on a thread of its own, so a slow name server never
// holds the poll loop. The thread and the session share this; whoever goes
// last closes the pipe that wakes the loop.
struct NutSession::Resolution {
    int readFd = -1;
    int writeFd = -1;
    // Guards done, address and error, which the lookup thread writes and HandlePoll reads. The
    // descriptors need no lock: they are set before the thread starts and stay the same until the
    // destructor.
    std::mutex mutex;
    bool done = false;
    std::optional<in_addr> address;
    std::string error;

    ~Resolution() {
        if (readFd >= 0) {
            ::close(readFd);
        }
        if (writeFd >= 0) {
            ::close(writeFd);
        }
    }
};

namespace {

// Bytes read in one go before the loop gets its turn again.
constexpr std::size_t kReadBudget = 64 * 1024;

// Tenths are cut, not rounded, and left out for whole seconds: 2550 ms gives "2.5 s", 3000 ms
// gives "3 s".
std::string Seconds(std::chrono::milliseconds ms) {
    std::string text = std::to_string(ms.count() / 1000);
    if (ms.count() % 1000 != 0) {
        text += "." + std::to_string(ms.count() % 1000 / 100);
    }
    return text + " s";
}

std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 60)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u >= ' ' && u < 0x7F) ? c : '?';
    }
    return out + (text.size() > 60 ? "..." : "");
}

// The common line of a list, `VAR <ups> <name> "<value>"` with nothing
// escaped in the value, read without a copy; false for anything else (the
// full parser reads it then).
bool PlainVarLine(std::string_view line, std::string_view& ups, std::string_view& name,
                  std::string_view& value) {
    if (line.size() < 9 || line.substr(0, 4) != "VAR " || line.back() != '"') {
        return false;
    }
    const std::size_t upsEnd = line.find(' ', 4);
    if (upsEnd == std::string_view::npos || upsEnd == 4) {
        return false;
    }
    const std::size_t nameEnd = line.find(' ', upsEnd + 1);
    // The opening quote must not be the closing one as well. In `VAR a b "` nameEnd is 7, and 9 is
    // more than 8, so the line is refused; in `VAR a b ""` the limit is 9, and the empty value
    // passes.
    if (nameEnd == std::string_view::npos || nameEnd == upsEnd + 1 || nameEnd + 2 > line.size() - 1 ||
        line[nameEnd + 1] != '"') {
        return false;
    }
    ups = line.substr(4, upsEnd - 4);
    name = line.substr(upsEnd + 1, nameEnd - upsEnd - 1);
    // The 3 stands for the blank and the two quotes: `VAR u v "OL"` has 12 characters and nameEnd
    // 7, which leaves 2 for the value.
    value = line.substr(nameEnd + 2, line.size() - nameEnd - 3);
    // A quote or backslash inside a field needs the full parser's unescaping; a tab is left to
    // that parser too.
    const auto special = [](char c) { return c == '"' || c == '\\' || c == '\t'; };
    return std::none_of(ups.begin(), ups.end(), special) &&
           std::none_of(name.begin(), name.end(), special) &&
           std::none_of(value.begin(), value.end(), special);
}

// 80, 73.5: as short as the figure is.
std::string Figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace

NutSession::NutSession(NutTarget target, Options options, Log log)
    : m_target(std::move(target)), m_options(std::move(options)), m_log(std::move(log)) {
    // Calling an empty std::function throws, so a function that does nothing takes its place and
    // no call of m_log needs a check.
    if (!m_log) {
        m_log = [](const std::string&) {};
    }
    // Without a UPS name the server's list is asked for first, and ListDone takes a name from it.
    m_needList = m_target.ups.empty();
}

NutSession::~NutSession() {
    // No handler runs for a session that is going away.
    m_requestsAsked.clear();
    m_requestsWaiting.clear();
    // Both queues must be empty by now: Stop leads to DropRequests, which calls each handler still
    // queued.
    Stop();
}

// The first attempt takes the path of a retry: a time already due makes Advance begin at once.
void NutSession::Start(Time now) {
    m_retryAt = now;
    Advance(now);
}

// Unlike Fail, this does not tell the tracker of a disconnection; it hears of one only if a later
// step at the new host fails.
void NutSession::MoveTo(const std::string& host, Time now) {
    if (host == m_target.host) {
        return;
    }
    m_log("watch moves from " + m_target.host + " to " + host);
    CloseSocket();
    // The lookup's thread has its own reference, so this gives up the answer without waiting for
    // the thread.
    m_resolution.reset();
    m_target.host = host;
    m_address.reset();
    m_needList = true;
    // The length of the old server's list says nothing about the new one's, so the first list
    // there is read as it comes.
    m_listBytes = 0;
    // A UPS name already known is kept if the new server lists it too; ListDone checks this.
    m_keepIfListed = !m_target.ups.empty();
    m_attempt = 0;
    // Otherwise a reason equal to the old host's last one would not be logged for the new host.
    m_lastFailure.clear();
    m_phase = Phase::Idle;
    m_retryAt = now;
    Advance(now);
}

void NutSession::Stop() {
    // Bytes still in m_out may be the rest of a line cut in the middle, and a LOGOUT sent now
    // would become part of it.
    if (m_phase == Phase::Open && m_out.empty()) {
        // Polite, never waited for: upsd closes its end either way.
        static constexpr char kLogout[] = "LOGOUT\n";
        ssize_t ignored = ::send(m_fd, kLogout, sizeof kLogout - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)ignored;
    }
    CloseSocket();
    m_resolution.reset();
    m_phase = Phase::Idle;
    // Without a retry time Advance leaves an idle session alone, and Resumed does too, until Start
    // or MoveTo sets one.
    m_retryAt.reset();
}

void NutSession::LogOut() {
    if (!m_options.login) {
        return;
    }
    const bool attached = IsOpen() && m_loginDone && !m_loginFailed;
    // Taken away even when not attached, so that a later connection does not log in again: Opened
    // then finds no login to do.
    m_options.login.reset();
    if (attached) {
        m_log("logging out from upsd at " + m_target.host +
              " before the shutdown, so that the "
              "primary need not wait for this machine");
        Send("LOGOUT", Ask::Logout, std::chrono::steady_clock::now());
        Flush(std::chrono::steady_clock::now());
    }
}

void NutSession::Resumed(Time now) {
    m_tracker.Resumed(now);
    // A status request already under way may bring a reading from before the sleep. The flag marks
    // that reply, and Handle passes it to the tracker as not taken after the resume.
    m_statusAskedBeforeResume =
        std::any_of(m_asked.begin(), m_asked.end(),
                    [](Ask ask) { return ask == Ask::Status || ask == Ask::StatusOnly; });
    if (m_phase == Phase::Open) {
        // Makes a poll due now. SendNext still holds it back while a reply is outstanding; Read
        // calls it again once replies have come.
        m_nextPoll = now;
        SendNext(now);
    } else if (m_phase == Phase::Idle && m_retryAt) {
        // The back-off starts over, so that a long wait reached before the sleep does not delay
        // the first tries after it.
        m_attempt = 0;
        m_retryAt = now;
    }
}

std::optional<int> NutSession::ChargePercent() const {
    return ShownChargePercent(m_figures);
}

std::optional<int> NutSession::RuntimeSec() const {
    return m_figures.runtimeSec;
}

// Resets what belongs to one connection: unsent bytes, a partial line, open questions and a list
// half read. m_figures and the target stay, so Describe still has the last figures. DropRequests
// comes last because its handlers may call back into the session.
void NutSession::CloseSocket() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_out.clear();
    m_in.Clear();
    m_asked.clear();
    m_statusAskedBeforeResume = false;
    m_inList = false;
    m_inVars = false;
    m_wholeListUntil.reset();
    m_primary = false;
    DropRequests();
}

void NutSession::DropRequests() {
    // Handed out after the session's own state is settled: a caller may ask
    // again from its handler.
    std::deque<std::function<void(Reply)>> dropped;
    // Requests already sent are handed back before those still waiting, which keeps the order in
    // which they were made.
    dropped.swap(m_requestsAsked);
    for (auto& done : m_requestsWaiting) {
        dropped.push_back(std::move(done));
    }
    m_requestsWaiting.clear();
    m_requestLines.clear();
    m_inRequestList = false;
    m_requestList.clear();
    for (auto& done : dropped) {
        if (done) {
            // nullopt means that no complete reply came. An ERR from the server is a reply and
            // reaches the handler as one.
            done(std::nullopt);
        }
    }
}

// The handler runs at most once: with nullopt right here when no connection is open, from Read
// when the reply is complete, or with nullopt when the connection closes first. It may therefore
// run before this call returns.
void NutSession::Request(const std::string& line, std::function<void(Reply)> done) {
    // No socket: also while a closing connection hands back what it was asked.
    if (m_phase != Phase::Open || m_fd < 0) {
        if (done) {
            done(std::nullopt);
        }
        return;
    }
    if (!m_loginDone || m_needList) {
        // Lines and handlers wait in two deques kept in step: the first line belongs to the first
        // handler. SendNext sends them once the UPS is known and the login lines are out.
        m_requestLines.push_back(line);
        m_requestsWaiting.push_back(std::move(done));
        return;
    }
    const Time now = std::chrono::steady_clock::now();
    Send(line, Ask::Request, now);
    // Queued before Flush, since a send error there closes the connection and must find this
    // handler to call it.
    m_requestsAsked.push_back(std::move(done));
    Flush(now);
}

// ---- connecting -----------------------------------------------------------------

void NutSession::Attempt(Time now) {
    m_retryAt.reset();
    in_addr numeric{};
    // An IPv4 address in digits needs no lookup thread and goes straight to Connect; whatever
    // inet_pton does not accept is treated as a name.
    if (::inet_pton(AF_INET, m_target.host.c_str(), &numeric) == 1) {
        std::array<std::uint8_t, 4> octets{};
        // inet_pton writes network byte order, and the bytes are copied as they lie, here and in
        // Connect, so no step swaps them.
        std::memcpy(octets.data(), &numeric.s_addr, 4);
        m_address = octets;
        Connect(now);
        return;
    }
    auto resolution = std::make_shared<Resolution>();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        Fail(std::string("cannot look up names: ") + std::strerror(errno), now);
        return;
    }
    // From here on the Resolution owns both pipe ends, and its destructor closes them on every
    // path, also when no thread can be started.
    resolution->readFd = pipeFds[0];
    resolution->writeFd = pipeFds[1];
    m_resolution = resolution;
    m_phase = Phase::Resolving;
    m_deadline = now + m_options.lookupTimeout;
    try {
        // The thread gets the shared pointer and a copy of the host name, but not the session,
        // which may move on or be destroyed while getaddrinfo still blocks.
        std::thread([resolution, host = m_target.host] {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
            {
                std::lock_guard lock(resolution->mutex);
                if (rc == 0 && found != nullptr) {
                    // The first address found is the one used. The AF_INET hint is what makes the
                    // cast to sockaddr_in valid.
                    resolution->address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
                } else {
                    resolution->error =
                        rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
                }
                // Set under the lock and before the byte is written to the pipe, so a loop woken
                // by that byte finds the result in place.
                resolution->done = true;
            }
            if (found != nullptr) {
                ::freeaddrinfo(found);
            }
            ssize_t ignored = ::write(resolution->writeFd, "x", 1);
            (void)ignored;
        }).detach();
    } catch (const std::system_error& e) {
        // No thread now (a process at its limit): the next try may get one.
        Fail(std::string("cannot start a name lookup: ") + e.what(), now);
    }
}

void NutSession::Connect(Time now) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        Fail(std::string("no socket: ") + std::strerror(errno), now);
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_target.port);
    std::memcpy(&to.sin_addr.s_addr, m_address->data(), 4);
    // A non-blocking connect usually gives EINPROGRESS, and HandlePoll learns the outcome later.
    // Success at once is possible as well and skips the Connecting phase.
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        Opened(now);
    } else if (errno == EINPROGRESS) {
        m_phase = Phase::Connecting;
        m_deadline = now + m_options.connectTimeout;
    } else {
        Fail(std::strerror(errno), now);
    }
}

void NutSession::Opened(Time now) {
    // Asked before anything is sent on this connection, so a server turned down here gets neither
    // user name nor password. The text returned is the reason and goes to the log through Fail.
    if (m_options.admitServer) {
        if (const std::optional<std::string> why = m_options.admitServer(m_fd)) {
            Fail(*why, now);
            return;
        }
    }
    m_phase = Phase::Open;
    m_listNeeded = true;  // the figures of a new connection
    m_replied = false;
    m_loginFailed = false;
    m_lastStatusLogged.clear();
    // With no login to do, caller requests need not be held back for it.
    m_loginDone = !m_options.login.has_value();
    m_primary = false;
    m_triedMaster = false;
    ++m_connections;
    m_nextPoll = now;
    m_log("connected to upsd at " + m_target.host + ":" + std::to_string(m_target.port));
    m_lastFailure.clear();
    SendNext(now);
}

void NutSession::Fail(const std::string& reason, Time now) {
    // Read before the phase changes: it chooses the wording of the log line, and the loss of an
    // open connection is logged even when the reason is the same as last time.
    const bool wasOpen = m_phase == Phase::Open;
    // The phase still says Open while the handlers get their nullopt. One that asks again at once
    // is turned away by the m_fd test in Request, because the descriptor is already -1.
    CloseSocket();
    m_resolution.reset();
    m_phase = Phase::Idle;
    const int wait = kRetrySeconds[m_attempt];
    // The index stops at the last entry of the table, so the longest wait repeats until
    // PollAnswered or a new start sets it back to 0.
    m_attempt = std::min(m_attempt + 1, kRetrySeconds.size() - 1);
    m_retryAt = now + std::chrono::seconds(wait);
    // A server that stays away is logged once, not at every try.
    if (wasOpen || reason != m_lastFailure) {
        m_log(std::string(wasOpen ? "lost upsd at " : "no connection to upsd at ") + m_target.host +
              ":" + std::to_string(m_target.port) + ": " + reason + " (next try in " +
              std::to_string(wait) + " s)");
        m_lastFailure = reason;
    }
    m_tracker.Disconnected();
}

// ---- requests -------------------------------------------------------------------

void NutSession::Send(const std::string& line, Ask ask, Time now) {
    // The time limit runs from the first unanswered line; lines queued behind it do not extend it.
    // Handle renews it with every fitting reply.
    if (m_asked.empty()) {
        m_deadline = now + m_options.replyTimeout;
    }
    // The line is only buffered here, and the caller has to Flush.
    m_out += line;
    m_out += '\n';
    m_asked.push_back(ask);
}

// Chooses what goes out next: the list of UPSes, then the login, then requests held back, then the
// poll. It does nothing while a reply is outstanding, so the UPS name from the list is settled
// before LOGIN uses it.
void NutSession::SendNext(Time now) {
    if (m_phase != Phase::Open || !m_asked.empty() || now < m_nextPoll) {
        return;
    }
    if (m_needList) {
        m_inList = false;
        m_listed.clear();
        Send("LIST UPS", Ask::ListUps, now);
    } else if (!m_loginDone) {
        // Set on sending, not on success: a refused login is not repeated on this connection, and
        // the watching goes on without it.
        m_loginDone = true;
        Send("USERNAME " + NutQuote(m_options.login->user), Ask::Username, now);
        Send("PASSWORD " + NutQuote(m_options.login->password), Ask::Password, now);
        Send("LOGIN " + m_target.ups, Ask::Login, now);
        if (m_options.primary) {
            Send("PRIMARY " + m_target.ups, Ask::Primary, now);
        }
    } else if (!m_requestLines.empty()) {
        // Line and handler are moved together, so that the n-th Ask::Request in m_asked always
        // belongs to the n-th entry of m_requestsAsked.
        while (!m_requestLines.empty()) {
            Send(m_requestLines.front(), Ask::Request, now);
            m_requestLines.pop_front();
            m_requestsAsked.push_back(std::move(m_requestsWaiting.front()));
            m_requestsWaiting.pop_front();
        }
    } else {
        // One request a poll: the status and every figure come in one list;
        // without anyone to show the figures to, the status alone while it
        // stays as it was on line power, and the list once a minute.
        m_nextPoll = now + m_options.poll;
        if (m_options.figuresEveryPoll || m_listNeeded || m_tracker.onBattery() ||
            !m_lastListAt || now - *m_lastListAt >= kListAtLeastEvery) {
            SendList(now);
            return;
        }
        // Handle compares the answer with the status last seen and asks for the whole list when it
        // differs.
        Send("GET VAR " + m_target.ups + " ups.status", Ask::StatusOnly, now);
    }
    Flush(now);
}

// upsd writes a list line by line and holds each small write until the one
// before is acknowledged, so a list comes in pieces (its tail after this
// side's delayed acknowledgement, some 40 ms later: nothing at a poll of
// seconds). The loop is woken once, when about as many bytes as the last
// list had are there, not once per piece; a shorter list is read all the
// same once kWholeListWait is over.
void NutSession::SendList(Time now) {
    m_listNeeded = false;
    m_lastListAt = now;
    // What the BEGIN LIST and END LIST lines must name: "VAR ups1" for a UPS called ups1. Handle
    // refuses a list with another heading.
    m_varList = "VAR " + m_target.ups;
    Send("LIST VAR " + m_target.ups, Ask::Status, now);
    Flush(now);
    AwaitWholeList(now);
}

void NutSession::AwaitWholeList(Time now) {
    // Zero until one list has been read to its end, so the first one comes in without a mark.
    if (m_listBytes > 0) {
        // Three quarters of the last list: after one of 4000 bytes the loop wakes at 3000. The
        // margin lets a somewhat shorter list still wake it, and the mark never exceeds 65536.
        const int lowat = static_cast<int>(std::min<std::size_t>(m_listBytes * 3 / 4, 1 << 16));
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVLOWAT, &lowat, sizeof lowat);
        m_wholeListUntil = now + kWholeListWait;
    }
}

// Sets the mark back to one byte. Left high, it would keep a short reply, such as the single line
// of a GET VAR, from waking the loop.
void NutSession::ReadAnyBytes() {
    if (m_wholeListUntil) {
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
        m_wholeListUntil.reset();
    }
}

// Sends what the socket takes and leaves the rest in m_out, for which AddPollFds then requests
// POLLOUT. It can end in Fail, so after a call the phase may no longer be Open.
void NutSession::Flush(Time now) {
    while (!m_out.empty()) {
        const ssize_t sent = ::send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            m_out.erase(0, static_cast<std::size_t>(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        } else {
            Fail(std::strerror(errno), now);
            return;
        }
    }
}

void NutSession::Read(Time now) {
    char buffer[16384];
    std::size_t total = 0;
    // The phase is tested on every round because handling a line can close the connection. Past
    // the budget, what is left stays in the socket for a later poll.
    while (m_phase == Phase::Open && total < kReadBudget) {
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0) {
            Fail(m_in.Partial() ? "upsd closed the connection in the middle of a line"
                                : "upsd closed the connection",
                 now);
            return;
        }
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                break;
            }
            Fail(std::strerror(errno), now);
            return;
        }
        total += static_cast<std::size_t>(got);
        if (!m_in.Append(std::string_view(buffer, static_cast<std::size_t>(got)))) {
            Fail("a reply line longer than " + std::to_string(NutLineBuffer::kDefaultMaxLine) +
                     " bytes: not a NUT server",
                 now);
            return;
        }
        // Should a line's handling close the connection, CloseSocket has emptied m_in, and the
        // loop ends by itself.
        while (std::optional<std::string> line = m_in.Next()) {
            if (!Handle(*line, now)) {
                Fail("not a NUT reply: \"" + Printable(*line) + "\"", now);
                return;
            }
        }
        if (m_in.Overflowed()) {
            Fail("a reply line longer than " + std::to_string(NutLineBuffer::kDefaultMaxLine) +
                     " bytes: not a NUT server",
                 now);
            return;
        }
    }
    if (m_phase == Phase::Open) {
        Flush(now);  // what the replies asked for
        SendNext(now);
    }
}

void NutSession::TakeListVar(std::string_view name, std::string_view value) {
    // The status stays text until the list ends, when it is logged and parsed as a whole. The
    // figures collect in m_reading, so a list broken off halfway never shows in m_figures.
    if (name == "ups.status") {
        m_readingStatus = value;
    } else {
        TakeNutVar(m_reading, name, value);
    }
}

// Takes one line as the answer, or part of it, to the question at the front of m_asked. False
// means that it does not fit; Read then drops the connection, because later replies could no
// longer be matched to their questions.
bool NutSession::Handle(const std::string& line, Time now) {
    if (m_asked.empty()) {
        return false;
    }
    // Most lines of a poll are plain variables of its list.
    if (m_inVars && m_asked.front() == Ask::Status) {
        std::string_view ups, name, value;
        if (PlainVarLine(line, ups, name, value) && ups == m_target.ups) {
            // The limit holds per line, not per list: a long list may take longer in all as long
            // as its lines keep coming.
            m_deadline = now + m_options.replyTimeout;
            // The added 1 counts the newline, which the line buffer has taken off.
            m_readingBytes += line.size() + 1;
            TakeListVar(name, value);
            return true;
        }
    }
    const std::optional<NutReply> reply = ParseNutReply(line);
    if (!reply) {
        return false;
    }
    const Ask ask = m_asked.front();
    const bool error = reply->kind == NutReplyKind::Error;
    bool fits = false;
    switch (ask) {
        case Ask::ListUps:
            // Before the BEGIN line only that line or an ERR fits; after it, only UPS lines and
            // the matching END.
            fits = m_inList
                       ? reply->kind == NutReplyKind::Ups ||
                             (reply->kind == NutReplyKind::EndList && reply->list == "UPS")
                       : error || (reply->kind == NutReplyKind::BeginList && reply->list == "UPS");
            break;
        case Ask::Username:
        case Ask::Password:
        case Ask::Login:
        case Ask::Primary:
        case Ask::Logout:
            fits = error || reply->kind == NutReplyKind::Ok;
            break;
        case Ask::Request:
            // What a caller's line asks for is not known here, so any reply that parses is
            // accepted.
            fits = true;
            break;
        case Ask::StatusOnly:
            fits = error || (reply->kind == NutReplyKind::Var && reply->ups == m_target.ups &&
                             reply->name == "ups.status");
            break;
        case Ask::Status:
            fits = m_inVars ? (reply->kind == NutReplyKind::Var && reply->ups == m_target.ups) ||
                                  (reply->kind == NutReplyKind::EndList && reply->list == m_varList)
                            : error || (reply->kind == NutReplyKind::BeginList &&
                                        reply->list == m_varList);
            break;
    }
    if (!fits) {
        return false;
    }
    if (!m_replied) {
        // Connected means upsd answers: a server that accepts and stays
        // silent, or speaks something else, is no connection.
        m_replied = true;
        m_tracker.Connected();
    }
    m_deadline = now + m_options.replyTimeout;

    // Leaves before the common pop below: a reply may be a list of many lines, and
    // HandleRequestReply takes the question off the queue only at its end.
    if (ask == Ask::Request) {
        return HandleRequestReply(*reply);
    }
    if (ask == Ask::ListUps) {
        if (error) {
            m_asked.pop_front();
            m_log("upsd at " + m_target.host + " refuses to list its UPSes: ERR " +
                  Printable(reply->error));
            m_tracker.UpsError();
            // m_needList is still set, so SendNext asks for the list again after one poll
            // interval, on the same connection.
            m_nextPoll = now + m_options.poll;
        } else if (!m_inList) {
            m_inList = true;
        } else if (reply->kind == NutReplyKind::Ups) {
            // A name the server chose goes into later request lines: only
            // one that stays a single word there.
            if (m_listed.size() < 1000 && IsPlainNutName(reply->ups)) {
                m_listed.push_back(reply->ups);
            }
        } else {
            m_asked.pop_front();
            m_inList = false;
            ListDone(now);
        }
        return true;
    }
    if (ask == Ask::Status && !error) {
        m_readingBytes += line.size() + 1;
        if (!m_inVars) {
            m_inVars = true;
            // Replaces the sum made just above, so that the count covers this list alone,
            // beginning with its BEGIN line.
            m_readingBytes = line.size() + 1;
            // Starting from an empty record, a variable that this list lacks leaves its figure
            // empty instead of keeping the last poll's value.
            m_reading = UpsFigures{};
            m_reading.name = m_target.ups;
            m_readingStatus.clear();
            return true;
        }
        if (reply->kind == NutReplyKind::Var) {
            TakeListVar(reply->name, reply->value);
            return true;
        }
        m_inVars = false;
        // Kept as the measure by which AwaitWholeList sets the mark for the next list.
        m_listBytes = m_readingBytes;
        ReadAnyBytes();
    }
    // From here on the question is fully answered. A case below that sends something new queues it
    // behind those still open.
    m_asked.pop_front();
    switch (ask) {
        case Ask::Username:
        case Ask::Password:
        case Ask::Login:
            if (error) {
                // Once per connection: the rest of the login fails after it.
                if (!m_loginFailed) {
                    m_loginFailed = true;
                    m_log("login as " + m_options.login->user + " at " + m_target.host +
                          " failed: ERR " + Printable(reply->error) + " (watching without it)");
                }
            } else if (ask == Ask::Login && !m_loginFailed) {
                m_log("logged in as " + m_options.login->user + ", attached to " + m_target.ups +
                      (m_options.primary ? "" : " as a secondary"));
            }
            break;
        case Ask::Primary:
            // After a failed login the refusal of the role is expected and not worth a second log
            // line.
            if (m_loginFailed) {
                break;
            }
            if (!error) {
                m_primary = true;
                m_log("claimed the primary role of " + m_target.ups + " (" +
                      (m_triedMaster ? "MASTER" : "PRIMARY") +
                      "): this machine sets FSD and goes down last");
            } else if (reply->error == "UNKNOWN-COMMAND" && !m_triedMaster) {
                // An upsd older than 2.8 knows the role by its old name.
                m_triedMaster = true;
                // Queued as Ask::Primary again, so its reply comes back to this case, where
                // m_triedMaster keeps a second UNKNOWN-COMMAND from starting another round. Read
                // flushes the line after the replies.
                Send("MASTER " + m_target.ups, Ask::Primary, now);
            } else {
                m_log("cannot claim the primary role of " + m_target.ups + ": ERR " +
                      Printable(reply->error) +
                      (reply->error == "ACCESS-DENIED"
                           ? " (the user needs \"upsmon primary\" in upsd.users)"
                           : "") +
                      "; staying a secondary");
            }
            break;
        case Ask::Logout:
        case Ask::Request:
            break;
        case Ask::Status: {
            // The exchange clears the mark with the first status reply, so the next reading counts
            // as taken after the resume.
            const bool afterResume = !std::exchange(m_statusAskedBeforeResume, false);
            PollAnswered(error ? "ERR " + reply->error : "status " + m_readingStatus);
            if (error) {
                m_tracker.UpsError();
            } else {
                const NutStatus status = ParseNutStatus(m_readingStatus);
                m_reading.words = status.words;
                // WAIT: the driver has nothing yet; the last figures stand.
                if (!status.waiting) {
                    m_figures = std::move(m_reading);
                    ++m_figuresRead;
                }
                // Comes after the figures are stored, so that a change the tracker reports meets
                // the figures of the same reading.
                m_tracker.Status(status, now, afterResume);
            }
            break;
        }
        case Ask::StatusOnly: {
            const bool afterResume = !std::exchange(m_statusAskedBeforeResume, false);
            // Both sides are compared in the form PollAnswered stores, cut to 60 bytes. Compared
            // raw, a longer status would differ every time and bring a full list at every poll.
            if (!error && Printable("status " + reply->value) != m_statusText) {
                // A new status: read it with its figures, at once.
                SendList(now);
                // The tracker is not told yet; it gets the new status from the list, together with
                // its figures.
                break;
            }
            PollAnswered(error ? "ERR " + reply->error : "status " + reply->value);
            if (error) {
                m_tracker.UpsError();
            } else {
                m_tracker.Status(ParseNutStatus(reply->value), now, afterResume);
            }
            break;
        }
        case Ask::ListUps:
            break;
    }
    return true;
}

void NutSession::PollAnswered(const std::string& said) {
    ++m_polls;
    // A whole poll answered: a server that only ever says one thing and
    // then breaks the protocol keeps backing off.
    m_attempt = 0;
    // What the server says goes into log lines only as plain, short text,
    // and only when it changes.
    m_statusText = Printable(said);
    if (m_statusText != m_lastStatusLogged) {
        m_log(m_target.ups + "@" + m_target.host + ": " + m_statusText);
        m_lastStatusLogged = m_statusText;
    }
}

// Collects the answer to one caller's request: either a single line, or the lines between BEGIN
// and END without those two. True only says that the line was taken; the handler runs once the
// answer is complete.
bool NutSession::HandleRequestReply(const NutReply& reply) {
    if (!m_inRequestList && reply.kind == NutReplyKind::BeginList) {
        m_inRequestList = true;
        m_requestList.clear();
        return true;
    }
    if (m_inRequestList && reply.kind != NutReplyKind::EndList) {
        if (m_requestList.size() >= 10000) {
            return false;  // no UPS has that much to list
        }
        m_requestList.push_back(reply);
        return true;
    }
    Reply answer;
    if (m_inRequestList) {
        m_inRequestList = false;
        answer = std::move(m_requestList);
        // A vector that has been moved from has no specified content, so it is emptied explicitly.
        m_requestList.clear();
    } else {
        answer = std::vector<NutReply>{reply};
    }
    m_asked.pop_front();
    // The handler leaves its queue before it runs, because it may call Request, which adds to that
    // queue, or close the connection, which empties it.
    std::function<void(Reply)> done = std::move(m_requestsAsked.front());
    m_requestsAsked.pop_front();
    if (done) {
        done(std::move(answer));
    }
    return true;
}

void NutSession::ListDone(Time now) {
    if (m_listed.empty()) {
        m_log("upsd at " + m_target.host + " lists no UPS");
        m_tracker.UpsError();
        m_nextPoll = now + m_options.poll;
        return;
    }
    const bool listed = std::find(m_listed.begin(), m_listed.end(), m_target.ups) != m_listed.end();
    // The first UPS listed is taken unless MoveTo asked to keep the name and the server has it.
    // With "b" kept and a list of a, b the watch stays on b; with a list of a, c it goes to a.
    if (!(m_keepIfListed && listed)) {
        m_target.ups = m_listed.front();
    }
    m_needList = false;
    m_log("watching " + m_target.ups + "@" + m_target.host + ":" + std::to_string(m_target.port));
}

// ---- the loop ---------------------------------------------------------------------

void NutSession::AddPollFds(std::vector<pollfd>& fds) const {
    switch (m_phase) {
        case Phase::Resolving:
            fds.push_back({m_resolution->readFd, POLLIN, 0});
            break;
        case Phase::Connecting:
            fds.push_back({m_fd, POLLOUT, 0});
            break;
        case Phase::Open:
            // POLLOUT is requested only while bytes are waiting, since a socket with room in its
            // buffer is writable nearly all the time and would wake the loop without end.
            fds.push_back({m_fd, static_cast<short>(POLLIN | (m_out.empty() ? 0 : POLLOUT)), 0});
            break;
        case Phase::Idle:
            break;
    }
}

void NutSession::HandlePoll(std::span<const pollfd> fds, Time now) {
    for (const pollfd& p : fds) {
        if (p.revents == 0) {
            continue;
        }
        // The descriptors were gathered before the poll, and the session may have moved on since,
        // so an event counts only if both phase and descriptor still match.
        if (m_phase == Phase::Resolving && m_resolution && p.fd == m_resolution->readFd) {
            // This copy keeps the Resolution alive when the member is reset below. Declared before
            // the lock, it is destroyed after it, so the mutex is released before it can go away.
            std::shared_ptr<Resolution> r = m_resolution;
            std::lock_guard lock(r->mutex);
            if (!r->done) {
                continue;
            }
            m_resolution.reset();
            if (!r->address) {
                Fail("cannot find " + m_target.host + ": " + r->error, now);
                continue;
            }
            std::array<std::uint8_t, 4> octets{};
            std::memcpy(octets.data(), &r->address->s_addr, 4);
            m_address = octets;
            Connect(now);
        } else if (m_phase == Phase::Connecting && p.fd == m_fd) {
            // Being writable does not tell whether the connection came about; SO_ERROR does, with
            // 0 for success.
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error != 0) {
                Fail(std::strerror(error), now);
            } else {
                Opened(now);
            }
        } else if (m_phase == Phase::Open && p.fd == m_fd) {
            // A hang-up or error goes to Read as well: recv gives the bytes still there first and
            // then the end or the error, which Fail logs.
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                Read(now);
            }
            if (m_phase == Phase::Open && (p.revents & POLLOUT)) {
                Flush(now);
            }
        }
    }
}

void NutSession::Advance(Time now) {
    switch (m_phase) {
        case Phase::Idle:
            if (m_retryAt && now >= *m_retryAt) {
                Attempt(now);
            }
            break;
        case Phase::Connecting:
            if (now >= m_deadline) {
                Fail("no answer to the connection within " + Seconds(m_options.connectTimeout),
                     now);
            }
            break;
        case Phase::Open:
            if (m_wholeListUntil && now >= *m_wholeListUntil) {
                ReadAnyBytes();
            }
            // A question left open past the deadline ends the connection. With none open
            // m_deadline has no meaning, and SendNext decides whether a poll is due.
            if (!m_asked.empty() && now >= m_deadline) {
                Fail("no reply within " + Seconds(m_options.replyTimeout), now);
            } else {
                SendNext(now);
            }
            break;
        case Phase::Resolving:
            // The lookup's thread may go on; its answer is no longer wanted.
            if (now >= m_deadline) {
                Fail("no answer from the name lookup within " + Seconds(m_options.lookupTimeout),
                     now);
            }
            break;
    }
    // Runs in every phase, because the tracker's own times go on while there is no connection.
    m_tracker.Advance(now);
}

std::optional<NutSession::Time> NutSession::NextWakeup() const {
    std::optional<Time> next;
    switch (m_phase) {
        case Phase::Idle:
            next = m_retryAt;
            break;
        case Phase::Connecting:
            next = m_deadline;
            break;
        case Phase::Open:
            // While a reply is outstanding SendNext would not poll anyway, so only the deadline
            // matters then.
            next = m_asked.empty() ? m_nextPoll : m_deadline;
            if (m_wholeListUntil && *m_wholeListUntil < *next) {
                next = m_wholeListUntil;
            }
            break;
        case Phase::Resolving:
            next = m_deadline;
            break;
    }
    // The tracker may need waking earlier than the session, or when the session itself waits for
    // nothing.
    if (const std::optional<Time> dead = m_tracker.NextWakeup(); dead && (!next || *dead < *next)) {
        next = dead;
    }
    return next;
}

std::vector<UpsChange> NutSession::TakeChanges() {
    // The figures come with the status that changes: the log lines of a
    // change always carry them.
    return m_tracker.TakeChanges();
}

// A figure the UPS does not give is left out, not shown as 0. The charge keeps its fraction here:
// 73.5 appears as 73.5, while ChargePercent gives 73.
std::string NutSession::Describe() const {
    std::string text = FormatNutTarget(m_target);
    if (m_figures.chargePercent) {
        text += ", battery.charge " + Figure(*m_figures.chargePercent) + " %";
    }
    if (m_figures.runtimeSec) {
        text += ", battery.runtime " + std::to_string(*m_figures.runtimeSec) + " s";
    }
    return text;
}
