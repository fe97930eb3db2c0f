#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "service/source/nut/NutReplyParser.h"

// One host query: a connect to the port of every candidate, a bounded number
// at a time, each with a short time-out, and "LIST UPS" to every host that
// accepts. Lives in its owner's poll loop and never blocks.
class HostSweep {
public:
    using Time = std::chrono::steady_clock::time_point;

    struct Limits {
        std::size_t inFlight = 64;
        std::chrono::milliseconds connectTimeout{300};
        std::chrono::milliseconds replyTimeout{1000};
        // The whole sweep: what is open then counts as found, what still
        // connects as nothing.
        std::chrono::milliseconds total{4500};
    };

    // Kinds as the host list carries them.
    static constexpr std::int32_t kNutServer = 1;  // answers LIST UPS
    static constexpr std::int32_t kOpenPort = 3;   // accepts, but does not speak NUT

    struct Found {
        std::int32_t kind = kOpenPort;
        std::uint32_t address = 0;  // host byte order
        friend bool operator==(const Found&, const Found&) = default;
    };

    HostSweep(std::vector<std::uint32_t> candidates, std::uint16_t port, Time now, Limits limits);
    HostSweep(std::vector<std::uint32_t> candidates, std::uint16_t port, Time now)
        : HostSweep(std::move(candidates), port, now, Limits{}) {}
    ~HostSweep();
    HostSweep(const HostSweep&) = delete;
    HostSweep& operator=(const HostSweep&) = delete;

    void AddPollFds(std::vector<pollfd>& fds) const;
    void HandlePoll(std::span<const pollfd> fds, Time now);
    void Advance(Time now);
    std::optional<Time> NextWakeup() const;

    bool Done() const { return m_done; }
    // The hosts found, in the order of the candidates.
    std::vector<Found> Results() const;
    std::size_t Connects() const { return m_connects; }

private:
    enum class Stage { Waiting, Connecting, Asking, Finished };
    struct Probe {
        std::uint32_t address = 0;
        Stage stage = Stage::Waiting;
        int fd = -1;
        Time deadline{};
        std::int32_t kind = 0;  // 0: nothing there
        NutLineBuffer lines{512};
    };

    void StartMore(Time now);
    void Finish(Probe& probe, std::int32_t kind);
    void OnWritable(Probe& probe, Time now);
    void OnReadable(Probe& probe);

    std::uint16_t m_port;
    Limits m_limits;
    Time m_end;
    std::vector<Probe> m_probes;
    std::size_t m_next = 0;  // first probe not started
    std::size_t m_active = 0;
    std::size_t m_connects = 0;
    bool m_done = false;
};
