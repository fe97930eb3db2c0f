/*
 * Builds the bytes of a history file for the 30 days before a given time, the same bytes for the
 * same time. Marks come first, then one summary per minute for the older part and a reading every
 * 2 s for the newest. Outages come from a fixed table that tests also use as the expected result.
 */
#include "tests/history/MadeUpMonth.h"

#include <algorithm>
#include <cmath>

#include "service/history/HistoryFormat.h"
#include "service/history/HistoryQuery.h"
#include "service/history/HistoryStore.h"

namespace {

constexpr std::int64_t kMin = 60'000;
constexpr std::int64_t kHour = 60 * kMin;
constexpr std::int64_t kDay = 24 * kHour;

struct Noise {
    std::uint32_t state = 12345;
    float Next() {  // -1 .. 1
        // Unsigned wraparound is intended. The upper 24 bits fit a float exactly; divided by 2^23
        // they give 0 up to just under 2, then shifted down by 1.
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 23) - 1.0f;
    }
};

}  // namespace

// Oldest first, as age, length and whether a shutdown followed. MadeUpMonth takes entry 2 as the
// shutdown, so new entries must not move it.
const std::vector<MadeUpOutage>& MadeUpOutages() {
    static const std::vector<MadeUpOutage> outages = {
        {27 * kDay + 3 * kHour, 12 * kMin, false},
        {19 * kDay + 7 * kHour, 3 * kMin, false},
        {11 * kDay + 2 * kHour, 48 * kMin, true},
        {4 * kDay + 9 * kHour, 25 * kMin, false},
        {20 * kHour, 7 * kMin, false},
        {35 * kMin, 6 * kMin, false},
    };
    return outages;
}

std::vector<std::uint8_t> MadeUpMonth(std::int64_t nowMs) {
    std::vector<std::uint8_t> file = EncodeHistoryHeader();
    Noise noise;
    const std::int64_t start = MinuteOf(nowMs - 30 * kDay);
    const std::int64_t rawFrom = MinuteOf(nowMs - HistoryStore::kRawKeepMs);
    // The machine was off for two hours after the shutdown, and the service
    // lost its upsd for 20 minutes eight days ago.
    const MadeUpOutage& shutdownOutage = MadeUpOutages()[2];
    const std::int64_t offFrom = nowMs - shutdownOutage.agoMs + shutdownOutage.lengthMs;
    const std::int64_t offTo = offFrom + 2 * kHour;
    const std::int64_t lostFrom = nowMs - 8 * kDay - 5 * kHour;
    const std::int64_t lostTo = lostFrom + 20 * kMin;
    const std::int64_t restartAt = nowMs - 15 * kDay + 3 * kHour;

    AppendMark(file, HistoryMark{start, HistoryMarkKind::ServiceStart});
    AppendMark(file, HistoryMark{restartAt, HistoryMarkKind::ServiceStart});
    AppendMark(file, HistoryMark{offFrom - kMin, HistoryMarkKind::Shutdown});
    AppendMark(file, HistoryMark{offTo, HistoryMarkKind::ServiceStart});

    float charge = 100.0f;
    // Has to be called in time order: charge and noise carry over from call to call.
    auto reading = [&](std::int64_t t, std::int64_t stepMs) {
        HistoryReading r;
        r.timeMs = t;
        bool onBattery = false;
        for (const MadeUpOutage& o : MadeUpOutages()) {
            const std::int64_t from = nowMs - o.agoMs;
            onBattery = onBattery || (t >= from && t < from + o.lengthMs);
        }
        const double hour = static_cast<double>((t / kHour) % 24);
        // Peaks at 14:00 UTC, as (14 - 8) / 24 is a quarter turn: 32 plus noise. The lowest is 10,
        // so the runtime division never meets zero.
        const float load =
            22.0f + 10.0f * static_cast<float>(std::sin((hour - 8) / 24 * 2 * M_PI)) +
            2.0f * noise.Next();
        const float perMinute = static_cast<float>(stepMs) / kMin;
        if (onBattery) {
            // At load 25 this takes 1.7 points a minute, so 48 minutes bring 100 down to about 18.
            charge = std::max(5.0f, charge - 1.7f * perMinute * load / 25.0f);
        } else {
            charge = std::min(100.0f, charge + 0.5f * perMinute);
        }
        r.connected = !(t >= lostFrom && t < lostTo);
        if (r.connected) {
            r.onBattery = onBattery;
            r.figure(HistoryFigure::Charge) = std::round(charge);
            r.figure(HistoryFigure::Runtime) = charge * 26.0f * 25.0f / load;
            r.figure(HistoryFigure::Load) = load;
            r.figure(HistoryFigure::InputVoltage) =
                onBattery ? 0.0f : 229.0f + 3.0f * noise.Next();
        }
        return r;
    };
    for (std::int64_t t = start; t < rawFrom; t += kMin) {
        // Skipped minutes make no readings, so the charge stands still meanwhile. Only this loop
        // leaves them out, so they must end before rawFrom.
        if (t >= offFrom && t < offTo) {
            continue;
        }
        HistoryMinute m;
        m.startMs = t;
        // Every 10 s within the minute.
        for (std::int64_t s = 0; s < kMin; s += 10'000) {
            AddToMinute(m, reading(t + s, 10'000));
        }
        AppendMinute(file, m);
    }
    // Starts where the minutes stop, so no time is stored twice.
    for (std::int64_t t = rawFrom; t < nowMs; t += 2000) {
        AppendReading(file, reading(t, 2000));
    }
    return file;
}
