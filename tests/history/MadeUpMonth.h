#pragma once

#include <cstdint>
#include <vector>

// A month of history as the service would have written it, made up for the
// tests, the screenshots and the benchmark: 30 days of minutes and the last
// six hours as polled every 2 s, with outages (one that ended in a
// shutdown), a connection loss, a restart of the service and the clock's
// daily load. The file's bytes, ending at nowMs.
std::vector<std::uint8_t> MadeUpMonth(std::int64_t nowMs);

// Where the made-up outages begin, as offsets before now, and how long.
struct MadeUpOutage {
    std::int64_t agoMs;
    std::int64_t lengthMs;
    bool shutdown;
};
const std::vector<MadeUpOutage>& MadeUpOutages();
