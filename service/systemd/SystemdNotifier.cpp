/*
 * Sends the service's state to systemd with sd_notify and works out when the watchdog must next be
 * fed. m_status holds the last status line sent, which lets Status skip a repeat, while m_lastPing
 * and half of m_interval give both Alive and NextWakeup their time. Status texts go through
 * OneLine, because a line break would start a new assignment in the message.
 */
#include "service/systemd/SystemdNotifier.h"

#include <systemd/sd-daemon.h>

#include <cstdint>

#include "service/store/OneLine.h"

SystemdNotifier::SystemdNotifier() {
    std::uint64_t usec = 0;
    // Unset (1): the programs this one starts must not take the watchdog
    // variables as theirs. $NOTIFY_SOCKET stays: every later message needs it.
    if (sd_watchdog_enabled(1, &usec) > 0 && usec > 0) {
        m_interval = std::chrono::microseconds(usec);
    }
    // The first ping is counted from here: with an interval of 30 s it falls due 15 s after
    // construction.
    m_lastPing = Clock::now();
}

void SystemdNotifier::Ready(const std::string& status) {
    m_status = OneLine(status);
    sd_notify(0, ("READY=1\nSTATUS=" + m_status).c_str());
}

void SystemdNotifier::Status(const std::string& status) {
    std::string line = OneLine(status);
    if (line == m_status) {
        return;
    }
    m_status = std::move(line);
    sd_notify(0, ("STATUS=" + m_status).c_str());
}

void SystemdNotifier::Stopping(const std::string& status) {
    m_status = OneLine(status);
    sd_notify(0, ("STOPPING=1\nSTATUS=" + m_status).c_str());
}

void SystemdNotifier::Alive(Clock::time_point now) {
    if (!WatchdogEnabled() || now < m_lastPing + m_interval / 2) {
        return;
    }
    m_lastPing = now;
    sd_notify(0, "WATCHDOG=1");
}

std::optional<SystemdNotifier::Clock::time_point> SystemdNotifier::NextWakeup() const {
    if (!WatchdogEnabled()) {
        return std::nullopt;
    }
    return m_lastPing + std::chrono::duration_cast<Clock::duration>(m_interval / 2);
}
