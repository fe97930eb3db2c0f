#pragma once

#include <chrono>
#include <optional>
#include <string>

// Tells systemd how the service is doing, through the socket $NOTIFY_SOCKET
// names (sd_notify): READY=1 once it serves, STATUS= the state in words
// whenever that changes, WATCHDOG=1 at half the interval $WATCHDOG_USEC
// gives, STOPPING=1 at the end. Without those variables (not started by
// systemd) it sends nothing and never wakes the loop.
class SystemdNotifier {
public:
    using Clock = std::chrono::steady_clock;

    SystemdNotifier();

    void Ready(const std::string& status);
    // Sends only a status that differs from the last one sent.
    void Status(const std::string& status);
    void Stopping(const std::string& status);
    // Called once each turn of the loop: the loop runs, so the watchdog is
    // fed once half its interval has passed.
    void Alive(Clock::time_point now);
    // When Alive must be called next; nothing without a watchdog.
    std::optional<Clock::time_point> NextWakeup() const;

    bool WatchdogEnabled() const { return m_interval.count() > 0; }

private:
    std::chrono::microseconds m_interval{0};
    Clock::time_point m_lastPing{};
    std::string m_status;
};
