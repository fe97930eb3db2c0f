/*
 * Probes many IPv4 addresses at once over non-blocking TCP and sorts those that accept into NUT
 * servers and other open ports. The owner polls what AddPollFds lists, gives the outcome to
 * HandlePoll, and calls Advance when NextWakeup is reached. Both end in StartMore, which fills
 * free places and decides when the sweep is over. A started probe goes through Connecting and
 * Asking to Finished, or ends early; Finish closes its socket and keeps m_active in step.
 */
#include "service/discovery/HostSweep.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

HostSweep::HostSweep(std::vector<std::uint32_t> candidates, std::uint16_t port, Time now,
                     Limits limits)
    : m_port(port), m_limits(limits), m_end(now + limits.total) {
    m_probes.resize(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        m_probes[i].address = candidates[i];
    }
    // Starts the first batch at once; with no candidates this already marks the sweep as done.
    StartMore(now);
}

HostSweep::~HostSweep() {
    for (Probe& probe : m_probes) {
        if (probe.fd >= 0) {
            ::close(probe.fd);
        }
    }
}

void HostSweep::Finish(Probe& probe, std::int32_t kind) {
    if (probe.fd >= 0) {
        ::close(probe.fd);
        probe.fd = -1;
    }
    // Only these two stages are counted in m_active, so only they give a place back.
    if (probe.stage == Stage::Connecting || probe.stage == Stage::Asking) {
        --m_active;
    }
    probe.stage = Stage::Finished;
    probe.kind = kind;
}

void HostSweep::StartMore(Time now) {
    // With the default limits and silent hosts, 64 places come free every 300 ms, so about 15
    // batches, or 960 addresses, fit into the 4500 ms. Candidates not started by then keep kind 0.
    while (m_active < m_limits.inFlight && m_next < m_probes.size() && now < m_end) {
        Probe& probe = m_probes[m_next++];
        probe.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (probe.fd < 0) {
            probe.stage = Stage::Finished;
            continue;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_port);
        to.sin_addr.s_addr = htonl(probe.address);
        ++m_connects;
        // Counted and staged before connect, so that a Finish right after it takes the count back.
        ++m_active;
        probe.stage = Stage::Connecting;
        probe.deadline = now + m_limits.connectTimeout;
        if (::connect(probe.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            OnWritable(probe, now);
        } else if (errno != EINPROGRESS) {
            Finish(probe, 0);
        }
    }
    // Out of time counts like out of candidates, but active probes must end first.
    if (m_active == 0 && (m_next >= m_probes.size() || now >= m_end)) {
        m_done = true;
    }
}

void HostSweep::OnWritable(Probe& probe, Time now) {
    // Writable only means that the connect has ended; SO_ERROR says whether it succeeded.
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(probe.fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
        Finish(probe, 0);
        return;
    }
    static constexpr char kAsk[] = "LIST UPS\n";
    // The host has accepted by now, so a short or failed send of these 9 bytes still leaves an
    // open port. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    if (::send(probe.fd, kAsk, sizeof kAsk - 1, MSG_NOSIGNAL | MSG_DONTWAIT) !=
        static_cast<ssize_t>(sizeof kAsk - 1)) {
        Finish(probe, kOpenPort);
        return;
    }
    probe.stage = Stage::Asking;
    // With the default limits, a host asked at 4000 ms has until 4500, not 5000.
    probe.deadline = std::min(now + m_limits.replyTimeout, m_end);
}

void HostSweep::OnReadable(Probe& probe) {
    char buffer[1024];
    const ssize_t got = ::recv(probe.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (got <= 0 || !probe.lines.Append(std::string_view(buffer, static_cast<std::size_t>(got)))) {
        Finish(probe, kOpenPort);
        return;
    }
    // Without a full line the probe stays in Asking and the bytes wait in its buffer.
    if (std::optional<std::string> line = probe.lines.Next()) {
        // The first line tells: the start of the list, or an error in NUT's
        // own words (a server that will not list to this host is still one).
        const std::optional<NutReply> reply = ParseNutReply(*line);
        const bool nut = reply && ((reply->kind == NutReplyKind::BeginList && reply->list == "UPS") ||
                                   reply->kind == NutReplyKind::Error);
        Finish(probe, nut ? kNutServer : kOpenPort);
    }
}

void HostSweep::AddPollFds(std::vector<pollfd>& fds) const {
    for (const Probe& probe : m_probes) {
        if (probe.stage == Stage::Connecting) {
            fds.push_back({probe.fd, POLLOUT, 0});
        } else if (probe.stage == Stage::Asking) {
            fds.push_back({probe.fd, POLLIN, 0});
        }
    }
}

void HostSweep::HandlePoll(std::span<const pollfd> fds, Time now) {
    // Probes are few (at most inFlight); match each ready descriptor.
    for (const pollfd& p : fds) {
        if (p.revents == 0) {
            continue;
        }
        // Finished probes have fd -1 and match no ready descriptor. New sockets start only in
        // Advance, after this loop, so a number closed here cannot turn up as another probe's in
        // the same round.
        for (std::size_t i = 0; i < m_next; ++i) {
            Probe& probe = m_probes[i];
            if (probe.fd != p.fd) {
                continue;
            }
            if (probe.stage == Stage::Connecting) {
                OnWritable(probe, now);
            } else if (probe.stage == Stage::Asking) {
                OnReadable(probe);
            }
            break;
        }
    }
    Advance(now);
}

void HostSweep::Advance(Time now) {
    for (std::size_t i = 0; i < m_next; ++i) {
        Probe& probe = m_probes[i];
        if ((probe.stage == Stage::Connecting || probe.stage == Stage::Asking) &&
            (now >= probe.deadline || now >= m_end)) {
            // An open port that said nothing useful in time is still a host.
            Finish(probe, probe.stage == Stage::Asking ? kOpenPort : 0);
        }
    }
    StartMore(now);
}

std::optional<HostSweep::Time> HostSweep::NextWakeup() const {
    if (m_done) {
        return std::nullopt;
    }
    // The sweep's end is the latest wake-up; a nearer deadline of an active probe brings it
    // forward.
    std::optional<Time> next = m_end;
    for (std::size_t i = 0; i < m_next; ++i) {
        const Probe& probe = m_probes[i];
        if ((probe.stage == Stage::Connecting || probe.stage == Stage::Asking) &&
            probe.deadline < *next) {
            next = probe.deadline;
        }
    }
    return next;
}

std::vector<HostSweep::Found> HostSweep::Results() const {
    std::vector<Found> out;
    for (const Probe& probe : m_probes) {
        if (probe.kind != 0) {
            out.push_back({probe.kind, probe.address});
        }
    }
    return out;
}
