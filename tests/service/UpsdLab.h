#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A real upsd with dummy-ups drivers (Debian's nut-server), run from a
// temporary folder on a free port: ups.conf, upsd.conf, upsd.users and one
// <name>.dev per UPS, whose lines ("ups.status: OL") the driver re-reads when
// they change. Started as root, upsd and the drivers drop to "nobody", who
// owns the folder. Everything started ends with the object.
class UpsdLab {
public:
    static constexpr const char* kAdminPassword = "lab-admin-pw";
    static constexpr const char* kMonitorUser = "monuser";
    static constexpr const char* kMonitorPassword = "lab monitor pw";
    // upsmon primary: the role, FSD.
    static constexpr const char* kPrimaryUser = "primaryuser";
    static constexpr const char* kPrimaryPassword = "lab-primary-pw";
    // upsmon primary, and the rights to turn the UPS off after the shutdown.
    static constexpr const char* kTurnOffUser = "turnoffuser";
    static constexpr const char* kTurnOffPassword = "lab-turn-off-pw";
    // upsmon secondary, and the same rights (upsmon sends passwords unquoted:
    // none of these has a blank).
    static constexpr const char* kSecondaryTurnOffUser = "secturnoff";
    static constexpr const char* kSecondaryTurnOffPassword = "lab-secondary-pw";

    // The UPSes and their first .dev lines; upsd listens on address:port (0:
    // a free one). MAXAGE is short, so a stopped driver is stale soon.
    using Upses = std::map<std::string, std::string>;
    explicit UpsdLab(Upses upses, std::string address = "127.0.0.1",
                     std::uint16_t port = 0, int maxAge = 3);
    ~UpsdLab();
    UpsdLab(const UpsdLab&) = delete;
    UpsdLab& operator=(const UpsdLab&) = delete;

    // Whether upsd and dummy-ups are installed; a test without them is skipped.
    static bool Available();

    // upsd runs as this account from its start (through setpriv), so the
    // socket it listens on is that account's; by default it starts as root
    // and drops to nobody after opening its socket, as Debian's drops to nut.
    void RunUpsdAs(std::string account) { m_upsdAccount = std::move(account); }

    // Starts every driver, then upsd, and waits until each UPS has a status.
    bool Start();
    bool StartUpsd();
    void StopUpsd();
    bool StartDriver(const std::string& ups);
    void StopDriver(const std::string& ups);
    void SignalDriver(const std::string& ups, int signal);

    // New .dev lines for a UPS, and waits until upsd reports that status.
    bool SetStatus(const std::string& ups, const std::string& status,
                   const std::string& moreLines = "");
    // "GET VAR": the value, or "ERR <word>", or "" when upsd did not answer.
    std::string Get(const std::string& ups, const std::string& var) const;
    // Waits until the value is there (or the patience runs out).
    bool WaitFor(const std::string& ups, const std::string& var, const std::string& value,
                 std::chrono::milliseconds patience = std::chrono::seconds(10)) const;
    // Sets FSD as the admin user.
    bool ForcedShutdown(const std::string& ups) const;
    int NumLogins(const std::string& ups) const;

    const std::string& address() const { return m_address; }
    std::uint16_t port() const { return m_port; }
    std::string target(const std::string& ups = "") const;  // ups@address:port
    const std::string& folder() const { return m_dir; }

    // Requests as lines, the first reply lines read back (one per request).
    std::vector<std::string> Exchange(const std::vector<std::string>& requests) const;

private:
    pid_t Spawn(const std::vector<std::string>& argv, const std::string& logName);
    void WriteDev(const std::string& ups, const std::string& text);

    std::string m_dir;
    std::string m_address;
    std::uint16_t m_port;
    std::map<std::string, std::string> m_upses;
    std::map<std::string, pid_t> m_drivers;
    std::map<std::string, long> m_devTimes;  // the last time given to each .dev file
    pid_t m_upsd = -1;
    std::string m_upsdAccount;
};
