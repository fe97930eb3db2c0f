#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sd_bus;
struct sd_bus_message;

// A connection to the system bus: method calls whose replies come back
// later, and signal matches, all driven by the daemon's poll loop (Fd /
// Events / Deadline / Process); nothing here waits. The connection is opened
// by the first call or match that needs it; when it breaks, the pending calls
// are told, the matches are gone, and the next call or match opens it again.
class SystemBus {
public:
    using Clock = std::chrono::steady_clock;
    // The reply (nullptr on failure) and, on failure, the D-Bus error name
    // (or a description) and its message.
    using Done = std::function<void(sd_bus_message* reply, const std::string& error)>;
    // Adds the arguments of a call to its message; returns an sd-bus code.
    using Append = std::function<int(sd_bus_message* call)>;
    // A signal that matched.
    using Signal = std::function<void(sd_bus_message* message)>;

    // How long a service has to answer one call, unless the call says.
    static constexpr std::chrono::seconds kCallTimeout{25};

    SystemBus() = default;
    ~SystemBus();
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

    // DBUS_SYSTEM_BUS_ADDRESS, else the system bus's standard socket.
    bool Open(std::string* error);
    void Close();
    bool IsOpen() const { return m_bus != nullptr; }

    // Sends a call; done runs later, from Process, with the reply or an
    // error (also when the connection breaks first). False, with the reason,
    // when it could not be sent; done then never runs.
    bool Call(const char* destination, const char* path, const char* interface,
              const char* method, const Append& append, Done done, std::string* error,
              std::chrono::microseconds timeout = kCallTimeout);
    // Asks the bus for signals that fit a match rule ("type='signal',...");
    // each runs handler from Process until the connection closes. Handlers
    // and done callbacks must not Close the bus: they run inside Process.
    bool AddMatch(const std::string& rule, Signal handler, std::string* error);

    int Fd() const;
    short Events() const;
    std::optional<Clock::time_point> Deadline() const;
    // Handles whatever the bus has, without waiting. A broken connection is
    // closed here (IsOpen turns false).
    void Process();

private:
    struct Pending;
    struct Match;
    void RunOrphans();

    sd_bus* m_bus = nullptr;
    bool m_destroying = false;
    bool m_processing = false;         // inside sd_bus_process
    bool m_closeAfterProcess = false;  // broken while processing
    std::vector<Done> m_orphans;
};
