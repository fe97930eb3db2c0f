#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// How often the service answers each account's reads, so that a flood from
// one account costs that account its answers and leaves every other
// account's answered. Each account has a bucket of kReadBurst reads that
// fills again by kReadsPerSecond; sockets already closed when their request
// was read, whose account is unknown, share one bucket. The event log, the
// largest answer, goes to an account that may not change settings at most
// once per kEventLogInterval. Requests over the limit are counted and
// reported at most once per kReportInterval.
class RequestLimiter {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr double kReadBurst = 20;
    static constexpr double kReadsPerSecond = 10;
    static constexpr std::chrono::seconds kEventLogInterval{1};
    static constexpr std::chrono::seconds kReportInterval{10};

    // account: the sending socket's owner, nothing when it could not be
    // told. limitedEventLog: the request is for the event log by an account
    // that may not change settings.
    bool Admit(std::optional<uid_t> account, bool limitedEventLog, Clock::time_point now);

    // Lines for the log, one per account whose requests were dropped since
    // the last report; empty until kReportInterval has passed since it.
    std::vector<std::string> TakeReport(Clock::time_point now);
    // When TakeReport has lines to give; nothing while nothing was dropped.
    std::optional<Clock::time_point> NextReport() const;

    std::size_t AccountsKept() const { return m_accounts.size(); }

private:
    struct Bucket {
        double tokens = kReadBurst;
        Clock::time_point filled{};
        Clock::time_point lastEventLog{};
        bool sentEventLog = false;
        std::uint64_t dropped = 0;
    };
    // Forgets accounts whose buckets are full again and dropped nothing.
    void Prune(Clock::time_point now);

    // The account's uid, or -1 for sockets whose account is unknown.
    std::map<std::int64_t, Bucket> m_accounts;
    Clock::time_point m_lastReport{};
    std::uint64_t m_pendingDrops = 0;
};
