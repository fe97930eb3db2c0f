#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "service/systemd/SystemBus.h"

struct sd_bus_message;

// Calls to systemd-logind's manager (org.freedesktop.login1) and its signals,
// on a system bus connection driven by the daemon's own poll loop: nothing
// here waits. The connection is opened when a call needs it; a failed open
// is reported to that call and not retried by itself.
class LogindBus {
public:
    using Clock = SystemBus::Clock;
    // The reply of a call (nullptr on failure) and, on failure, why.
    using Done = SystemBus::Done;
    // Adds the arguments of a call to its message; returns an sd-bus code.
    using Append = SystemBus::Append;
    using Signal = SystemBus::Signal;

    // How long logind has to answer one call.
    static constexpr std::chrono::seconds kCallTimeout{10};

    // Sends a call to org.freedesktop.login1.Manager. done runs later, from
    // Process, with the reply or an error (also when the connection is lost
    // first). False, with the reason, when the call could not be sent; done
    // then never runs.
    bool Call(const char* method, const Append& append, Done done, std::string* error);

    // Runs handler, from Process, for each signal of logind's manager with
    // this name, for as long as the connection lasts. False, with the
    // reason, when the match could not be asked for.
    bool Subscribe(const char* member, Signal handler, std::string* error);

    // For the poll loop: the descriptor (-1 when closed), the events to wait
    // for, and the time by which Process must run.
    int Fd() const { return m_bus.Fd(); }
    short Events() const { return m_bus.Events(); }
    std::optional<Clock::time_point> Deadline() const { return m_bus.Deadline(); }
    // Handles whatever the bus has for us, without waiting.
    void Process() { m_bus.Process(); }

    bool IsOpen() const { return m_bus.IsOpen(); }

private:
    SystemBus m_bus;
};
