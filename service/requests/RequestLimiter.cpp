#include "service/requests/RequestLimiter.h"

#include <algorithm>

#include "service/requests/RequestPolicy.h"

namespace {

// Above this many accounts kept, idle ones are forgotten.
constexpr std::size_t kPruneAbove = 1024;

}  // namespace

bool RequestLimiter::Admit(std::optional<uid_t> account, bool limitedEventLog,
                           Clock::time_point now) {
    const std::int64_t key = account ? static_cast<std::int64_t>(*account) : -1;
    // Idle accounts are forgotten before a new one is kept, never the one
    // asking now.
    if (m_accounts.size() >= kPruneAbove && m_accounts.find(key) == m_accounts.end()) {
        Prune(now);
    }
    auto [at, fresh] = m_accounts.try_emplace(key);
    Bucket& bucket = at->second;
    if (fresh) {
        bucket.filled = now;
    }
    const double elapsed = std::chrono::duration<double>(now - bucket.filled).count();
    if (elapsed > 0) {
        bucket.tokens = std::min(kReadBurst, bucket.tokens + elapsed * kReadsPerSecond);
        bucket.filled = now;
    }
    const bool eventLogDue = !limitedEventLog || !bucket.sentEventLog ||
                             now - bucket.lastEventLog >= kEventLogInterval;
    if (bucket.tokens < 1 || !eventLogDue) {
        ++bucket.dropped;
        ++m_pendingDrops;
        return false;
    }
    bucket.tokens -= 1;
    if (limitedEventLog) {
        bucket.sentEventLog = true;
        bucket.lastEventLog = now;
    }
    return true;
}

void RequestLimiter::Prune(Clock::time_point now) {
    for (auto it = m_accounts.begin(); it != m_accounts.end();) {
        const Bucket& b = it->second;
        const double refill = std::chrono::duration<double>(now - b.filled).count() *
                              kReadsPerSecond;
        const bool idle = b.dropped == 0 && b.tokens + refill >= kReadBurst &&
                          (!b.sentEventLog || now - b.lastEventLog >= kEventLogInterval);
        it = idle ? m_accounts.erase(it) : std::next(it);
    }
}

std::optional<RequestLimiter::Clock::time_point> RequestLimiter::NextReport() const {
    if (m_pendingDrops == 0) {
        return std::nullopt;
    }
    return m_lastReport + kReportInterval;
}

std::vector<std::string> RequestLimiter::TakeReport(Clock::time_point now) {
    std::vector<std::string> lines;
    if (m_pendingDrops == 0 || (m_lastReport != Clock::time_point{} &&
                                now - m_lastReport < kReportInterval)) {
        return lines;
    }
    for (auto& [key, bucket] : m_accounts) {
        if (bucket.dropped == 0) {
            continue;
        }
        lines.push_back(
            "dropped " + std::to_string(bucket.dropped) + " request" +
            (bucket.dropped == 1 ? "" : "s") + " over the rate limit from " +
            (key < 0 ? std::string("sockets closed before they could be identified")
                     : "account " + AccountText(static_cast<uid_t>(key))));
        bucket.dropped = 0;
    }
    m_pendingDrops = 0;
    m_lastReport = now;
    return lines;
}
