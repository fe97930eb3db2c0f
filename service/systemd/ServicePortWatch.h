#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Other sockets on the service port beside the service's own. The port's
// socket from systemd's socket unit is bound with SO_REUSEADDR until it is
// taken; a socket another account bound beside it in that time stays there
// and may get the requests sent to the port. The kernel's socket dump names
// every socket that takes datagrams to 127.0.0.1:13012 (bound to it, to
// 0.0.0.0 or to ::) and whose it is; the service looks now and then and says
// when an account appears there and when it is gone.
class ServicePortWatch {
public:
    using Clock = std::chrono::steady_clock;
    // Cheap: one socket dump of IPv4 and IPv6 UDP a minute.
    static constexpr std::chrono::milliseconds kInterval{60000};

    // The accounts of every socket but ownFd's that takes datagrams to the
    // service port, as the kernel lists them now; nothing when the kernel
    // could not be asked (error says why).
    static std::optional<std::set<uid_t>> Neighbours(int ownFd, std::string& error);

    struct Report {
        std::string text;
        bool eventLog = false;  // a record of the event log too, not only a log line
    };
    // What changed from before to now, each account once: one that appeared
    // beside the port, one that is gone.
    static std::vector<Report> Changes(const std::set<uid_t>& before, const std::set<uid_t>& now,
                                       const std::function<std::string(uid_t)>& nameOf);
    // The accounts in words for the status line: "" when none.
    static std::string StatusText(const std::set<uid_t>& accounts,
                                  const std::function<std::string(uid_t)>& nameOf);

    // The account's name, or "uid N" for one without a name.
    static std::string AccountName(uid_t uid);

    // Watches the port of the socket ownFd; the first Check looks at once.
    ServicePortWatch(int ownFd, std::chrono::milliseconds interval);

    // Looks when it is time; what changed since the last look.
    std::vector<Report> Check(Clock::time_point now);
    std::optional<Clock::time_point> NextCheck() const { return m_next; }
    // "; port 13012 also held by the account 'www-data'", or "".
    const std::string& StatusText() const { return m_status; }

    // The interval for the daemon: kInterval, or for tests the milliseconds
    // that PYLONWATCH_PORT_CHECK_MS gives.
    static std::chrono::milliseconds IntervalFromEnvironment();

private:
    int m_fd;
    std::chrono::milliseconds m_interval;
    std::optional<Clock::time_point> m_next;
    std::set<uid_t> m_seen;
    bool m_failing = false;
    std::string m_status;
};
