/*
 * Turns the records read from a history file into time-ordered samples, and holds the arithmetic
 * that sums readings up into minutes. QueryHistory picks the period, sorts, joins minutes of the
 * same start and last decides which neighbouring samples do not belong together; each of these
 * steps relies on the order made by the one before. A single reading is handled as a minute with
 * one reading in it, so adding a reading and joining two summaries both go through MergeMinutes.
 * Nothing is kept between calls.
 */
#include "service/history/HistoryQuery.h"

#include <algorithm>
#include <limits>

namespace {

// Stops at 65535 instead of wrapping: 65000 + 1000 gives 65535, not 464. The sum is made in 32
// bits, which the 16-bit counts passed here cannot overflow.
std::uint16_t AddCount(std::uint16_t a, std::uint32_t b) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(a + b, 0xFFFF));
}

// One reading as a minute of its own: each figure it gives is its own
// smallest, mean and largest value.
HistoryMinute OneReading(const HistoryReading& r, std::int64_t startMs) {
    HistoryMinute one;
    one.startMs = startMs;
    one.readings = 1;
    // An unknown power state counts as not on battery; a minute has no separate count for it.
    one.onBattery = r.onBattery.value_or(false) ? 1 : 0;
    one.disconnected = r.connected ? 0 : 1;
    for (std::size_t i = 0; i < kHistoryFigureCount; ++i) {
        if (r.figures[i]) {
            one.figures[i] = FigureStats{*r.figures[i], *r.figures[i], *r.figures[i]};
        }
    }
    return one;
}

HistorySample FromMinute(const HistoryMinute& m) {
    HistorySample s;
    s.timeMs = m.startMs;
    s.spanMs = kMinuteMs;
    s.readings = m.readings;
    s.onBattery = m.onBattery;
    s.disconnected = m.disconnected;
    s.figures = m.figures;
    return s;
}

HistorySample FromReading(const HistoryReading& r) {
    // The reading's own time goes in as the start, not rounded to its minute, so the sample stands
    // where the reading was taken.
    HistorySample s = FromMinute(OneReading(r, r.timeMs));
    s.spanMs = 0;  // a moment, not a minute
    return s;
}

}  // namespace

void MergeStats(std::optional<FigureStats>& into, std::uint32_t intoWeight,
                const std::optional<FigureStats>& other, std::uint32_t otherWeight) {
    // Either side may lack the figure: an empty other changes nothing, an empty into takes over
    // all three values without weighing.
    if (!other) {
        return;
    }
    if (!into) {
        into = other;
        return;
    }
    // A count of 0 weighs as 1, which keeps the division below from being 0 / 0. Example: mean 80
    // from 3 readings joined with 90 from 1 gives (240 + 90) / 4 = 82.5.
    const double wa = std::max<std::uint32_t>(intoWeight, 1);
    const double wb = std::max<std::uint32_t>(otherWeight, 1);
    into->min = std::min(into->min, other->min);
    into->max = std::max(into->max, other->max);
    into->mean = static_cast<float>((into->mean * wa + other->mean * wb) / (wa + wb));
}

void AddToMinute(HistoryMinute& minute, const HistoryReading& reading) {
    MergeMinutes(minute, OneReading(reading, minute.startMs));
}

void MergeMinutes(HistoryMinute& into, const HistoryMinute& other) {
    // The figures come before the counts, as their weights are the counts from before the merge.
    // Two readings of mean 10 joined with one of 16 give (20 + 16) / 3 = 12; with the count
    // already raised to 3 it would come out as 11.5. startMs is left alone.
    for (std::size_t i = 0; i < kHistoryFigureCount; ++i) {
        MergeStats(into.figures[i], into.readings, other.figures[i], other.readings);
    }
    into.readings = AddCount(into.readings, other.readings);
    into.onBattery = AddCount(into.onBattery, other.onBattery);
    into.disconnected = AddCount(into.disconnected, other.disconnected);
}

HistoryPeriod QueryHistory(const HistoryContents& contents, std::int64_t fromMs,
                           std::int64_t toMs) {
    HistoryPeriod out;
    std::vector<HistoryMinute> minutes;
    minutes.reserve(contents.minutes.size());
    for (const HistoryMinute& m : contents.minutes) {
        if (m.startMs >= fromMs && m.startMs < toMs) {
            minutes.push_back(m);
        }
    }
    // The file holds them in time order but after the clock was set back:
    // a sort only then.
    const auto byStart = [](const auto& a, const auto& b) { return a.startMs < b.startMs; };
    if (!std::is_sorted(minutes.begin(), minutes.end(), byStart)) {
        std::stable_sort(minutes.begin(), minutes.end(), byStart);
    }
    // Records of the same minute count as one.
    std::vector<HistoryMinute> merged;
    merged.reserve(minutes.size());
    // Sorting has put equal starts side by side, so a look at the last merged minute is enough.
    for (const HistoryMinute& m : minutes) {
        if (!merged.empty() && merged.back().startMs == m.startMs) {
            MergeMinutes(merged.back(), m);
        } else {
            merged.push_back(m);
        }
    }
    std::vector<HistorySample> samples;
    samples.reserve(merged.size() + contents.readings.size());
    for (const HistoryMinute& m : merged) {
        samples.push_back(FromMinute(m));
    }
    for (const HistoryReading& r : contents.readings) {
        if (r.timeMs >= fromMs && r.timeMs < toMs) {
            samples.push_back(FromReading(r));
        }
    }
    const auto byTime = [](const auto& a, const auto& b) { return a.timeMs < b.timeMs; };
    // The minutes went in ahead of the readings, and the stable sort keeps that order where a
    // minute and a reading have the same time.
    if (!std::is_sorted(samples.begin(), samples.end(), byTime)) {
        std::stable_sort(samples.begin(), samples.end(), byTime);
    }

    for (const HistoryMark& m : contents.marks) {
        if (m.timeMs >= fromMs && m.timeMs < toMs) {
            out.marks.push_back(m);
        }
    }
    std::stable_sort(out.marks.begin(), out.marks.end(),
                     [](const auto& a, const auto& b) { return a.timeMs < b.timeMs; });

    std::vector<std::int64_t> starts;
    for (const HistoryMark& m : contents.marks) {
        if (m.kind == HistoryMarkKind::ServiceStart) {
            starts.push_back(m.timeMs);
        }
    }
    // upper_bound below needs the starts in order.
    std::sort(starts.begin(), starts.end());
    // Begins at the second sample: the first has none before it and keeps gapBefore false.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const HistorySample& prev = samples[i - 1];
        // Time is counted from the end of the previous sample. After a minute at 0, one at 120000
        // leaves 60000 ms and is no gap, one at 180000 leaves 120000 and is. A sample that begins
        // inside the previous minute gives a negative distance, so no gap.
        const std::int64_t prevEnd = prev.timeMs + prev.spanMs;
        bool gap = samples[i].timeMs - prevEnd > kHistoryGapMs;
        // A start that falls after the previous sample and no later than
        // this one separates two runs of the service.
        const auto it = std::upper_bound(starts.begin(), starts.end(), prev.timeMs);
        // The search goes from the previous sample's beginning, not its end, so a start inside a
        // minute counts too: minute at 0, start at 30000, next sample at 60000 gives a gap
        // although no time is missing.
        if (it != starts.end() && *it <= samples[i].timeMs) {
            gap = true;
        }
        samples[i].gapBefore = gap;
    }
    out.samples = std::move(samples);
    return out;
}
