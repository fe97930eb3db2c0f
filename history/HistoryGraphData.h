#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/history/HistoryFormat.h"
#include "service/history/HistoryQuery.h"

// What the History window shows, worked out without Qt: the periods it
// offers, the history read from the service's file, the figures reduced to
// one column per few pixels, the outages, and the CSV export.

struct HistorySpan {
    const char* label;  // the button's text
    std::int64_t spanMs;
};
// 1 hour, 24 hours, 7 days, 30 days.
extern const std::array<HistorySpan, 4> kHistorySpans;

enum class HistoryLoadError { None, Missing, Unreadable, NotHistory, NewerVersion, TooLarge };
struct LoadedHistory {
    HistoryLoadError error = HistoryLoadError::None;
    std::string detail;  // the system's reason, for Unreadable
    HistoryContents contents;
};
// Reads the service's history file: a regular file only (no link followed,
// a FIFO in its place never blocks), at most kMaxHistoryFileBytes.
constexpr std::size_t kMaxHistoryFileBytes = 32u * 1024 * 1024;
LoadedHistory LoadHistoryFile(const std::string& path);

// What the window says instead of a graph when the file was not read ("The
// service has kept no history yet (<path>)."); empty when it was.
std::string HistoryNotice(const LoadedHistory& history, const std::string& path);

// The history file of the service the window talks to: the user's own data
// directory, or the system service's when a system account holds the
// service port.
std::string HistoryFilePath();
std::string HistoryFilePathFor(std::optional<uid_t> portHolder);

// One column of the graph: what the samples that fall in [startMs, endMs)
// say. Empty (readings 0) where there were none; a line is drawn across an
// empty column unless a gap lies in it.
struct GraphColumn {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::uint32_t readings = 0;
    std::uint32_t onBattery = 0;
    std::uint32_t disconnected = 0;
    std::array<std::optional<FigureStats>, kHistoryFigureCount> figures{};
    bool gapBefore = false;  // a gap lies before its first sample
    bool shutdown = false;   // a countdown reached zero in it
    bool serviceStart = false;
};
std::vector<GraphColumn> ReduceToColumns(const HistoryPeriod& period, std::int64_t fromMs,
                                         std::int64_t toMs, std::size_t columns);

// A stretch on battery: from the first reading on battery to the last one
// before the power came back (or the last one of all, when it has not).
struct Outage {
    std::int64_t startMs = 0;
    std::int64_t lengthMs = 0;
    std::optional<float> lowestCharge;
    bool shutdownFollowed = false;
    bool ongoing = false;  // the newest sample is still on battery
};
std::vector<Outage> FindOutages(const HistoryPeriod& period);

// The figures in the order the window shows them.
inline constexpr HistoryFigure kShownFigures[] = {HistoryFigure::Charge, HistoryFigure::Runtime,
                                                  HistoryFigure::Load, HistoryFigure::InputVoltage};

// Whether times read off a period of spanMs carry their seconds (2 hours or
// less).
bool TimesWithSeconds(std::int64_t spanMs);
// The power in a column, as the window's readout says it: "no reading", "not
// connected" (no reading connected), "on battery" (any on battery), "on line".
std::string ColumnPowerText(const GraphColumn& column);

// Texts of the window and the export.
std::string FigureName(HistoryFigure figure);  // "Charge", "Runtime", "Load", "Input voltage"
std::string FigureUnit(HistoryFigure figure);  // "%", "min", "%", "V"
// A figure as the window shows it: "87 %", "21 min", "231 V".
std::string FormatFigure(HistoryFigure figure, float value);
// "45 s", "12 min", "2 h 05 min", "3 d 4 h".
std::string FormatLength(std::int64_t ms);
// Local time: "2027-01-02 08:13:00" (seconds optional), and ISO 8601 with
// the offset, "2027-01-02T08:13:00+01:00".
std::string FormatLocalTime(std::int64_t ms, bool seconds = true);
std::string FormatIsoTime(std::int64_t ms);

// The period as CSV: a header line, one line per sample (a minute gives its
// means), ISO 8601 times, empty where a figure was not given; the on-battery
// and connected columns give the share of the readings (1 or 0 for one
// reading), on battery empty where no reading knew the power state.
std::string ExportCsv(const HistoryPeriod& period);
