#pragma once

#include <functional>
#include <string>
#include <vector>

#include "service/action/LogindBus.h"

// Powering the machine off through logind: PowerOff(false), never asking
// for a password; and CanPowerOff, which says whether logind would allow it.
// The same for Hibernate / CanHibernate and HybridSleep / CanHybridSleep.
class LogindPowerOff {
public:
    explicit LogindPowerOff(LogindBus& bus) : m_bus(bus) {}

    // done(true) once logind has accepted, done(false, why) when it refused
    // or could not be reached. Returns false (done never runs) when the call
    // could not be sent, with the reason in error.
    bool Request(std::function<void(bool accepted, const std::string& why)> done,
                 std::string* error, const char* method = "PowerOff");

    // done(answer, error): "yes", "challenge", "no" or "na"; or an error.
    bool Ask(std::function<void(const std::string& answer, const std::string& error)> done,
             std::string* error, const char* method = "CanPowerOff");

    // done(lines): the other programs' locks that block a shutdown, as
    // "who (why)"; empty also when logind could not say.
    bool BlockingLocks(std::function<void(const std::vector<std::string>& locks)> done,
                       std::string* error);

private:
    LogindBus& m_bus;
};
