#pragma once

#include <array>
#include <cstdint>
#include <optional>

// What the history keeps of the UPS, in the service's own plain terms (no
// link to where the figures came from). Times are wall-clock milliseconds
// since 1970 (UTC): the history is read against the calendar, and a clock set
// back is handled where the history is read (records are kept in the order
// they were made, then sorted).

// The four figures a reading may give, in the order of every array here.
enum class HistoryFigure : std::uint8_t { Charge, Runtime, Load, InputVoltage };
constexpr std::size_t kHistoryFigureCount = 4;

// One reading of the UPS as the service polled it. A figure the UPS does not
// give (or a reading while not connected) is empty; onBattery is empty when
// the power state is not known (not connected).
struct HistoryReading {
    std::int64_t timeMs = 0;
    std::array<std::optional<float>, kHistoryFigureCount> figures{};
    std::optional<bool> onBattery;
    bool connected = true;

    std::optional<float>& figure(HistoryFigure f) { return figures[static_cast<std::size_t>(f)]; }
    const std::optional<float>& figure(HistoryFigure f) const {
        return figures[static_cast<std::size_t>(f)];
    }
    bool operator==(const HistoryReading&) const = default;
};

// Smallest, mean and largest value of one figure over a stretch of readings;
// given counts the readings that gave the figure.
struct FigureStats {
    float min = 0;
    float mean = 0;
    float max = 0;
    bool operator==(const FigureStats&) const = default;
};

// One minute of readings, [startMs, startMs + 60 s): how many readings, how
// many of them on battery and not connected, and each figure's statistics
// (empty when no reading of the minute gave it).
struct HistoryMinute {
    std::int64_t startMs = 0;
    std::uint16_t readings = 0;
    std::uint16_t onBattery = 0;
    std::uint16_t disconnected = 0;
    std::array<std::optional<FigureStats>, kHistoryFigureCount> figures{};
    bool operator==(const HistoryMinute&) const = default;
};

// Moments that are not readings: the service started (what came before was
// another run, so nothing is joined across it), or a countdown reached zero
// and the service went on to shut the machine down.
enum class HistoryMarkKind : std::uint8_t { ServiceStart = 1, Shutdown = 2 };
struct HistoryMark {
    std::int64_t timeMs = 0;
    HistoryMarkKind kind = HistoryMarkKind::ServiceStart;
    bool operator==(const HistoryMark&) const = default;
};

constexpr std::int64_t kMinuteMs = 60'000;
inline std::int64_t MinuteOf(std::int64_t timeMs) {
    const std::int64_t r = timeMs % kMinuteMs;
    return timeMs - (r < 0 ? r + kMinuteMs : r);
}
