#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The real pylonwatchd binary run as a child process, with its data, runtime
// and configuration directories pointed at the test's own (the configuration
// file of the user's service: <outputDir>/config/pylonwatch/pylonwatchd.conf),
// its output kept in files.
//
// It never powers this machine off: it runs with --dry-run, and its system
// bus is an address where nothing listens, unless a test hands it a private
// bus of its own (where a mock logind answers) with UsePrivateBus.
class DaemonProcess {
public:
    // A system bus address where no bus can be.
    static constexpr const char* kDeadBus = "unix:path=/nonexistent/pylonwatch-test/bus";

    DaemonProcess(std::string home, std::string runtime, std::string outputDir);
    ~DaemonProcess();  // kills a daemon still running

    // Later starts use this private system bus (where a mock logind may
    // answer), and act for real when dryRun is false.
    void UsePrivateBus(const std::string& address, bool dryRun);
    // Later starts get these variables too ("NAME=value").
    void AddEnvironment(const std::string& assignment) { m_environment.push_back(assignment); }
    // Later starts with --system keep their state, runtime files and
    // configuration in these directories instead of the machine's.
    void UseSystemDirectories(const std::string& state, const std::string& runtime,
                              const std::string& config) {
        AddEnvironment("PYLONWATCH_SYSTEM_STATE_DIR=" + state);
        AddEnvironment("PYLONWATCH_SYSTEM_RUNTIME_DIR=" + runtime);
        AddEnvironment("PYLONWATCH_SYSTEM_CONFIG_DIR=" + config);
    }
    // Later starts run as this account, with these supplementary groups
    // only (the test must be root); the output files are still made first.
    void RunAs(uid_t uid, gid_t gid, std::vector<gid_t> groups = {}) {
        m_account = Account{uid, gid, std::move(groups)};
    }
    // Later starts get this socket as systemd passes a socket unit's: as
    // descriptor 3, with LISTEN_FDS=1 and LISTEN_PID the daemon's own pid.
    void PassSocket(int fd) { m_passedFd = fd; }

    void Start(const std::vector<std::string>& args = {});
    bool Running() const { return m_pid > 0; }
    void Signal(int signal) const;
    // Waits for the end; the exit code, 128 + signal when killed, or -1 when
    // it did not end within limit (the daemon is then killed).
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Runs to the end and returns the exit code.
    int Run(const std::vector<std::string>& args);

    std::string Stderr() const;
    // Whether the daemon's log holds text, waiting up to patience for it.
    bool StderrHas(const std::string& text, std::chrono::milliseconds patience) const;
    std::string Stdout() const;
    const std::string& home() const { return m_home; }
    std::string ControlPath() const;

private:
    std::string m_home;
    std::string m_runtime;
    std::string m_outputDir;
    pid_t m_pid = -1;
    bool m_dryRun = true;
    std::string m_systemBus = kDeadBus;
    std::vector<std::string> m_environment;
    struct Account {
        uid_t uid;
        gid_t gid;
        std::vector<gid_t> groups;
    };
    std::optional<Account> m_account;
    int m_passedFd = -1;
};
