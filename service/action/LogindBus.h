#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sd_bus;
struct sd_bus_message;

// A connection to the system bus for calls to systemd-logind's manager
// (org.freedesktop.login1), made with sd-bus and driven by the daemon's own
// poll loop: nothing here waits. The connection is opened when a call needs
// it; a failed open is reported to that call and not retried by itself.
class LogindBus {
public:
    using Clock = std::chrono::steady_clock;
    // The reply of a call (nullptr on failure) and, on failure, why.
    using Done = std::function<void(sd_bus_message* reply, const std::string& error)>;
    // Adds the arguments of a call to its message; returns an sd-bus code.
    using Append = std::function<int(sd_bus_message* call)>;

    // How long logind has to answer one call.
    static constexpr std::chrono::seconds kCallTimeout{10};

    LogindBus() = default;
    ~LogindBus();
    LogindBus(const LogindBus&) = delete;
    LogindBus& operator=(const LogindBus&) = delete;

    // Sends a call to org.freedesktop.login1.Manager. done runs later, from
    // Process, with the reply or an error (also when the connection is lost
    // first). False, with the reason, when the call could not be sent; done
    // then never runs.
    bool Call(const char* method, const Append& append, Done done, std::string* error);

    // Runs handler, from Process, for each signal of logind's manager with
    // this name, for as long as the connection lasts. False, with the
    // reason, when the match could not be asked for.
    using Signal = std::function<void(sd_bus_message* message)>;
    bool Subscribe(const char* member, Signal handler, std::string* error);

    // For the poll loop: the descriptor (-1 when closed), the events to wait
    // for, and the time by which Process must run.
    int Fd() const;
    short Events() const;
    std::optional<Clock::time_point> Deadline() const;
    // Handles whatever the bus has for us, without waiting.
    void Process();

    bool IsOpen() const { return m_bus != nullptr; }

private:
    struct Pending;
    bool Open(std::string* error);
    void Close();
    void RunOrphans();

    sd_bus* m_bus = nullptr;
    bool m_destroying = false;
    // Calls whose connection went before their reply: told after the close.
    std::vector<Done> m_orphans;
    std::vector<std::unique_ptr<Signal>> m_signals;  // the matches' handlers
};
