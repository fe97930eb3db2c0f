/*
 * Asks the kernel which accounts hold sockets on the service port beside the service's own and
 * turns the differences between two looks into reports. Check is the entry for the daemon's loop:
 * when its time has come it calls Neighbours, compares the result with m_seen through Changes, and
 * renews m_seen and the status text. A failed look leaves both as they were, so a gap in the
 * kernel's answers is not taken for accounts leaving.
 */
#include "service/systemd/ServicePortWatch.h"

#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <cerrno>

#include "link/ServiceAccount.h"
#include "link/ServiceCodes.h"
#include "link/SocketOwner.h"

namespace {

const std::string kPort = std::to_string(SERVICE_PORT);

// Gives "the account 'a'" for one and "the accounts 'a', 'b'" for two. The set must not be empty,
// or the text would end without a name; StatusText sees to that.
std::string Accounts(const std::set<uid_t>& accounts,
                     const std::function<std::string(uid_t)>& nameOf) {
    std::string names;
    for (const uid_t uid : accounts) {
        names += (names.empty() ? "'" : ", '") + nameOf(uid) + "'";
    }
    return (accounts.size() == 1 ? "the account " : "the accounts ") + names;
}

}  // namespace

std::string ServicePortWatch::AccountName(uid_t uid) {
    // A name equal to the uid's own digits means that the account has none: 1234 becomes "uid
    // 1234".
    const std::string name = UserNameOf(uid);
    return name == std::to_string(uid) ? "uid " + name : name;
}

std::optional<std::set<uid_t>> ServicePortWatch::Neighbours(int ownFd, std::string& error) {
    struct stat own {};
    if (::fstat(ownFd, &own) != 0) {
        error = std::string("the service port's socket cannot be looked at: ") +
                std::strerror(errno);
        return std::nullopt;
    }
    SocketOwner kernel;
    const std::vector<SocketOwner::Owner> sockets =
        kernel.UdpSockets(in_addr{htonl(INADDR_LOOPBACK)}, SERVICE_PORT);
    std::set<uid_t> accounts;
    for (const SocketOwner::Owner& socket : sockets) {
        // One entry without an owner gives up the whole answer, since a partial set would make
        // Changes report accounts as gone that are still there.
        if (!socket.found()) {
            error = "the kernel does not list the sockets on port " + kPort;
            return std::nullopt;
        }
        // The service's socket is known by its inode, not by its account, so a second socket of
        // the service's own account still counts as a neighbour.
        if (socket.inode != own.st_ino) {
            accounts.insert(socket.uid);
        }
    }
    return accounts;
}

std::vector<ServicePortWatch::Report> ServicePortWatch::Changes(
    const std::set<uid_t>& before, const std::set<uid_t>& now,
    const std::function<std::string(uid_t)>& nameOf) {
    std::vector<Report> reports;
    for (const uid_t uid : now) {
        if (!before.contains(uid)) {
            reports.push_back({"Port " + kPort + " is held beside this service by the account '" +
                                   nameOf(uid) +
                                   "': requests to the port may reach its socket instead, and "
                                   "users' windows refuse to talk to the service",
                               true});
        }
    }
    for (const uid_t uid : before) {
        if (!now.contains(uid)) {
            reports.push_back({"The account '" + nameOf(uid) + "' no longer holds port " + kPort +
                                   " beside this service",
                               true});
        }
    }
    return reports;
}

std::string ServicePortWatch::StatusText(const std::set<uid_t>& accounts,
                                         const std::function<std::string(uid_t)>& nameOf) {
    return accounts.empty() ? std::string()
                            : "; port " + kPort + " also held by " + Accounts(accounts, nameOf);
}

ServicePortWatch::ServicePortWatch(int ownFd, std::chrono::milliseconds interval)
    : m_fd(ownFd), m_interval(interval), m_next(Clock::time_point::min()) {}

std::vector<ServicePortWatch::Report> ServicePortWatch::Check(Clock::time_point now) {
    if (m_next && now < *m_next) {
        return {};
    }
    // Set before the look, so that a failed look also waits a full interval instead of being
    // repeated at every turn of the loop.
    m_next = now + m_interval;
    std::string error;
    const std::optional<std::set<uid_t>> found = Neighbours(m_fd, error);
    if (!found) {
        // What was seen stays as it was until the kernel answers again.
        if (m_failing) {
            return {};
        }
        // One warning covers a whole run of failures; the next good look clears the flag, and a
        // failure after that is told again.
        m_failing = true;
        return {{"warning: cannot tell whether other sockets sit on port " + kPort +
                     " beside this service: " + error,
                 false}};
    }
    m_failing = false;
    // The comparison is with the last good look, so an account that comes and goes between two
    // looks is not reported.
    std::vector<Report> reports = Changes(m_seen, *found, AccountName);
    m_seen = *found;
    m_status = StatusText(m_seen, AccountName);
    return reports;
}

std::chrono::milliseconds ServicePortWatch::IntervalFromEnvironment() {
    const char* value = std::getenv("PYLONWATCH_PORT_CHECK_MS");
    if (value == nullptr || *value == '\0') {
        return kInterval;
    }
    char* end = nullptr;
    const long ms = std::strtol(value, &end, 10);
    // The whole text must be a positive number: "500" gives 500 ms, while "500ms", "0" and "-5"
    // give kInterval.
    return *end == '\0' && ms > 0 ? std::chrono::milliseconds(ms) : kInterval;
}
