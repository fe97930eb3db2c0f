#include "service/requests/WindowRoutes.h"

#include <arpa/inet.h>

#include <algorithm>
#include <utility>

#include "link/ServiceCodes.h"

SocketOwner::Owner KernelPortHolders::HolderOf(std::uint16_t port) {
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    return m_owners.OfUdpBound(loopback, port);
}

WindowRoutes::WindowRoutes(PortHolders& holders, std::function<bool(uid_t)> allowed,
                           bool systemWide)
    : m_holders(holders), m_allowed(std::move(allowed)), m_systemWide(systemWide) {}

void WindowRoutes::Announce(std::uint16_t port, uid_t uid) {
    // Repeating the newest entry alters neither content nor order, so the change count stays as it
    // is.
    if (!m_windows.empty() && m_windows.back().port == port && m_windows.back().uid == uid) {
        return;  // the newest already
    }
    ++m_changes;
    // Announced again (a window that lost notices asks once more): newest.
    std::erase_if(m_windows, [&](const Window& w) { return w.port == port; });
    // Counted after the removal above, so a window announcing itself again never pushes out
    // another one of its account. A fifth port of one account drops the oldest of its four.
    const auto ofAccount = std::count_if(m_windows.begin(), m_windows.end(),
                                         [&](const Window& w) { return w.uid == uid; });
    if (static_cast<std::size_t>(ofAccount) >= kPerAccount) {
        m_windows.erase(std::find_if(m_windows.begin(), m_windows.end(),
                                     [&](const Window& w) { return w.uid == uid; }));
    }
    if (m_windows.size() >= kMost) {
        m_windows.pop_front();
    }
    m_windows.push_back({port, uid});
}

std::size_t WindowRoutes::Restore(std::span<const Window> kept) {
    // The Announce calls below raise the count once per window; the old value is needed to correct
    // that at the end.
    const std::uint64_t before = m_changes;
    const std::deque<Window> earlier = m_windows;
    for (const Window& w : kept) {
        const SocketOwner::Owner holder = m_holders.HolderOf(w.port);
        if (holder.found() && holder.uid == w.uid) {
            Announce(w.port, w.uid);
        }
    }
    // Taken back as they were kept: nothing to write.
    const bool same =
        earlier.empty() && std::equal(m_windows.begin(), m_windows.end(), kept.begin(), kept.end());
    // A restore counts as one change at most: with three windows kept and one of them refused, the
    // count goes from 0 to 1, not to 2.
    m_changes = same ? before : before + 1;
    return m_windows.size();
}

void WindowRoutes::ForgetWindows() {
    if (!m_windows.empty()) {
        m_windows.clear();
        ++m_changes;
    }
}

bool WindowRoutes::Announced(std::uint16_t port, uid_t uid) const {
    return std::any_of(m_windows.begin(), m_windows.end(),
                       [&](const Window& w) { return w.port == port && w.uid == uid; });
}

void WindowRoutes::BeginAnswer(const Asker& asker) {
    m_asker = asker;
    m_answeredHostList = false;
}

void WindowRoutes::EndAnswer() {
    // A host query answered later, by a search: its list goes where this
    // answer would have gone.
    if (m_asker && m_asker->code == SVC_QUERY_HOSTS && !m_answeredHostList) {
        if (m_waitingQueries.size() >= kWaitingQueries) {
            m_waitingQueries.erase(m_waitingQueries.begin());
        }
        // The ports are settled now, because the asker is forgotten on leaving here.
        m_waitingQueries.push_back(AnswerPorts(*m_asker, QUERY_PORT));
    }
    m_asker.reset();
}

bool WindowRoutes::ClassicFor(std::uint16_t classic, std::optional<uid_t> uid) {
    const SocketOwner::Owner holder = m_holders.HolderOf(classic);
    if (!holder.found()) {
        return false;
    }
    // With an account given, the holder must be that very account, allowed or not.
    return uid ? holder.uid == *uid : m_allowed(holder.uid);
}

std::vector<std::uint16_t> WindowRoutes::AnswerPorts(const Asker& asker, std::uint16_t classic) {
    std::vector<std::uint16_t> ports;
    if (!asker.uid) {
        if (ClassicFor(classic, std::nullopt)) {
            ports.push_back(classic);
        }
        return ports;
    }
    if (asker.code == SVC_GET_EVENT_LOG && !m_allowed(*asker.uid)) {
        // The largest answer: to an account that may not change settings,
        // only to a window of its own that announced itself.
        if (asker.port != 0 && Announced(asker.port, *asker.uid)) {
            ports.push_back(asker.port);
        }
        return ports;
    }
    if (asker.port != 0) {
        ports.push_back(asker.port);
    }
    // The first test keeps a port from being listed twice when the asker itself sits on the
    // classic one.
    if (classic != asker.port && ClassicFor(classic, asker.uid)) {
        ports.push_back(classic);
    }
    return ports;
}

std::vector<std::uint16_t> WindowRoutes::NoticePorts() {
    std::vector<std::uint16_t> ports;
    const SocketOwner::Owner classic = m_holders.HolderOf(STATUS_PORT);
    // Unknown (the kernel could not be asked): sent as a service always did.
    if (classic.status == SocketOwner::Status::Failed ||
        (classic.found() && (m_systemWide || m_allowed(classic.uid)))) {
        ports.push_back(STATUS_PORT);
    }
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        const SocketOwner::Owner holder = m_holders.HolderOf(it->port);
        const bool kept = holder.status == SocketOwner::Status::Failed ||
                          (holder.found() && holder.uid == it->uid);
        if (!kept) {
            // erase returns the following element, so this path must not advance the iterator
            // again.
            it = m_windows.erase(it);
            ++m_changes;
            continue;
        }
        if (std::find(ports.begin(), ports.end(), it->port) == ports.end()) {
            ports.push_back(it->port);
        }
        ++it;
    }
    return ports;
}

std::vector<std::uint16_t> WindowRoutes::Ports(std::uint16_t port) {
    // During an answer even STATUS_PORT means the asker alone; a notice for all windows has to be
    // sent outside BeginAnswer and EndAnswer.
    if (m_asker) {
        if (port == QUERY_PORT) {
            m_answeredHostList = true;
        }
        return AnswerPorts(*m_asker, port);
    }
    if (port == QUERY_PORT) {
        // A list found later: to every query waiting for one, each port once.
        std::vector<std::uint16_t> ports;
        for (const std::vector<std::uint16_t>& waiting : m_waitingQueries) {
            for (const std::uint16_t p : waiting) {
                if (std::find(ports.begin(), ports.end(), p) == ports.end()) {
                    ports.push_back(p);
                }
            }
        }
        // One list serves a waiting query; the next goes to later askers only.
        m_waitingQueries.clear();
        return ports;
    }
    if (port == STATUS_PORT) {
        return NoticePorts();
    }
    // Other ports pass through with no look at their holder.
    return {port};
}
