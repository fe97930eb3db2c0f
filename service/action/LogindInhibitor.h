#pragma once

#include <functional>
#include <string>

#include "service/action/LogindBus.h"

// logind's "sleep" lock in "block" mode, held while a shutdown countdown
// runs, so the machine does not suspend on a draining UPS. The lock lasts
// while its descriptor is open: the kernel closes it when the process ends,
// so a crash leaves no stale lock.
class LogindInhibitor {
public:
    static constexpr const char* kWho = "Pylonwatch";
    static constexpr const char* kWhy = "UPS on battery: shutdown countdown running";

    // log: one line for the service's log.
    LogindInhibitor(LogindBus& bus, std::function<void(const std::string&)> log);
    ~LogindInhibitor();
    LogindInhibitor(const LogindInhibitor&) = delete;
    LogindInhibitor& operator=(const LogindInhibitor&) = delete;

    // Asks for the lock unless it is held or asked for already.
    void Take();
    // Lets it go (also one still being asked for).
    void Release();

private:
    LogindBus& m_bus;
    std::function<void(const std::string&)> m_log;
    int m_fd = -1;
    bool m_wanted = false;
    bool m_asking = false;
    std::string m_lastFailure;  // a failure is logged once until something changes
};
