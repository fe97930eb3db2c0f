#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "service/history/HistoryFormat.h"
#include "service/history/HistoryRecord.h"

// What a period of the history holds, in time order: the readings of the
// last hours one by one, the minutes of everything older (each reading is in
// the file either as itself or inside its minute, never both). Two minutes
// with the same start (a restart inside a minute, or the clock set back over
// it) are one sample here.
struct HistorySample {
    std::int64_t timeMs = 0;
    std::int64_t spanMs = 0;  // 0 for a single reading, a minute otherwise
    std::uint32_t readings = 0;
    std::uint32_t onBattery = 0;     // of the readings, how many on battery
    std::uint32_t disconnected = 0;  // and how many while not connected
    std::array<std::optional<FigureStats>, kHistoryFigureCount> figures{};
    // Nothing joins this sample to the one before: more than kHistoryGapMs
    // passed without a reading, or the service started in between.
    bool gapBefore = false;

    const std::optional<FigureStats>& figure(HistoryFigure f) const {
        return figures[static_cast<std::size_t>(f)];
    }
    bool operator==(const HistorySample&) const = default;
};

constexpr std::int64_t kHistoryGapMs = 60'000;

// Joins other's figure into into's, the means weighted by how many readings
// each stands for (a minute's figure counts with its readings).
void MergeStats(std::optional<FigureStats>& into, std::uint32_t intoWeight,
                const std::optional<FigureStats>& other, std::uint32_t otherWeight);

struct HistoryPeriod {
    std::vector<HistorySample> samples;
    std::vector<HistoryMark> marks;
};

// The samples that lie in [fromMs, toMs) (a minute: when it begins there),
// and the marks of the same time. Sorted by time, whatever order the file
// holds them in.
HistoryPeriod QueryHistory(const HistoryContents& contents, std::int64_t fromMs,
                           std::int64_t toMs);

// Adds what a reading says to a minute (for the store's reduction).
void AddToMinute(HistoryMinute& minute, const HistoryReading& reading);
// Combines two summaries of the same minute.
void MergeMinutes(HistoryMinute& into, const HistoryMinute& other);
