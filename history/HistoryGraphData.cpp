/*
 * Reads the history file, reduces a period to graph columns, finds the power outages in it, and
 * words or exports the results. LoadHistoryFile reports trouble through an error value that
 * HistoryNotice turns into a sentence. ReduceToColumns and FindOutages take the same samples and
 * marks but don't depend on each other. Times are int64 milliseconds since the epoch and are
 * turned into local time where text is made. Nothing is kept between calls.
 */
#include "history/HistoryGraphData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dialogs/ClosedFilesIni.h"

// The LL matters: 30 days are 2,592,000,000 ms, more than a 32-bit int holds.
const std::array<HistorySpan, 4> kHistorySpans = {{
    {"1 hour", 3600LL * 1000},
    {"24 hours", 24LL * 3600 * 1000},
    {"7 days", 7LL * 24 * 3600 * 1000},
    {"30 days", 30LL * 24 * 3600 * 1000},
}};

LoadedHistory LoadHistoryFile(const std::string& path) {
    LoadedHistory out;
    // O_NOFOLLOW makes a symlink at the end of the path fail, and O_NONBLOCK keeps the open from
    // waiting for a writer if the path is a FIFO, which the fstat check then turns down.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        out.error = errno == ENOENT ? HistoryLoadError::Missing : HistoryLoadError::Unreadable;
        out.detail = std::strerror(errno);
        return out;
    }
    struct stat st {};
    // Asked of the open descriptor rather than the path, so the answer is about the very file that
    // gets read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.error = HistoryLoadError::Unreadable;
        out.detail = "not a regular file";
        return out;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxHistoryFileBytes) {
        ::close(fd);
        out.error = HistoryLoadError::TooLarge;
        return out;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    // read may return fewer bytes than asked, so it goes on until the size seen by fstat is
    // reached; bytes appended later are not read.
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            out.error = HistoryLoadError::Unreadable;
            out.detail = std::strerror(errno);
            ::close(fd);
            return out;
        }
        if (n == 0) {
            break;  // the file was rewritten meanwhile: this is what there is
        }
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(have);
    out.contents = ReadHistory(bytes);
    switch (out.contents.header) {
        case HistoryHeaderError::None: break;
        case HistoryHeaderError::NewerVersion: out.error = HistoryLoadError::NewerVersion; break;
        default: out.error = HistoryLoadError::NotHistory; break;
    }
    return out;
}

std::string HistoryNotice(const LoadedHistory& history, const std::string& path) {
    switch (history.error) {
        case HistoryLoadError::None:
            return {};
        case HistoryLoadError::Missing:
            return "The service has kept no history yet (" + path + ").";
        case HistoryLoadError::Unreadable:
            return "Cannot read the history " + path + ": " + history.detail + ".";
        case HistoryLoadError::NotHistory:
            return path + " is not a history file.";
        case HistoryLoadError::NewerVersion:
            return "The history " + path +
                   " was written by a newer version of the service; update Pylonwatch to read it.";
        case HistoryLoadError::TooLarge:
            return "The history " + path +
                   " is larger than any history the service writes; it is not read.";
    }
    return {};
}

// Beside CLOSEAPP.INI: the window believes the same holder of the service
// port for both.
std::string HistoryFilePathFor(std::optional<uid_t> portHolder) {
    return ServiceDataDirectoryFor(portHolder) + "/" + kHistoryFileName;
}

std::string HistoryFilePath() { return ServiceDataDirectory() + "/" + kHistoryFileName; }

namespace {

// The caller ensures columns > 0 and toMs > fromMs. Halfway through an hour with 146 columns gives
// 73. long double keeps the product from overflowing an integer, and the clamp catches a result
// rounded up to columns.
std::size_t ColumnOf(std::int64_t t, std::int64_t fromMs, std::int64_t toMs,
                     std::size_t columns) {
    const long double at = static_cast<long double>(t - fromMs) * static_cast<long double>(columns) /
                           static_cast<long double>(toMs - fromMs);
    return static_cast<std::size_t>(std::clamp<long double>(at, 0, static_cast<long double>(columns - 1)));
}

}  // namespace

std::vector<GraphColumn> ReduceToColumns(const HistoryPeriod& period, std::int64_t fromMs,
                                         std::int64_t toMs, std::size_t columns) {
    std::vector<GraphColumn> out;
    if (columns == 0 || toMs <= fromMs) {
        return out;
    }
    out.resize(columns);
    for (std::size_t i = 0; i < columns; ++i) {
        // An end and the next start come from the same formula, so neighbours meet without gap or
        // overlap and rounding doesn't add up: 1000 ms in 3 columns start at 0, 333 and 666, and
        // the last ends at 1000.
        out[i].startMs = fromMs + static_cast<std::int64_t>(
                                      static_cast<long double>(toMs - fromMs) * i / columns);
        out[i].endMs = fromMs + static_cast<std::int64_t>(
                                    static_cast<long double>(toMs - fromMs) * (i + 1) / columns);
    }
    for (const HistorySample& s : period.samples) {
        if (s.timeMs < fromMs || s.timeMs >= toMs) {
            continue;
        }
        GraphColumn& c = out[ColumnOf(s.timeMs, fromMs, toMs, columns)];
        for (std::size_t f = 0; f < kHistoryFigureCount; ++f) {
            // c.readings must still be the count without this sample here, so it is raised after
            // the figures are merged.
            MergeStats(c.figures[f], c.readings, s.figures[f], s.readings);
        }
        c.gapBefore = c.gapBefore || s.gapBefore;
        c.readings += s.readings;
        c.onBattery += s.onBattery;
        c.disconnected += s.disconnected;
    }
    for (const HistoryMark& m : period.marks) {
        if (m.timeMs < fromMs || m.timeMs >= toMs) {
            continue;
        }
        GraphColumn& c = out[ColumnOf(m.timeMs, fromMs, toMs, columns)];
        (m.kind == HistoryMarkKind::Shutdown ? c.shutdown : c.serviceStart) = true;
    }
    return out;
}

// Needs the samples in time order. open holds the outage in progress and lastOnBattery the end of
// its latest sample with battery readings; a sample whose readings are all disconnected neither
// extends nor ends it.
std::vector<Outage> FindOutages(const HistoryPeriod& period) {
    // A shutdown that comes this soon after the last reading on battery
    // followed the outage.
    constexpr std::int64_t kShutdownSlackMs = 10 * 60 * 1000;
    std::vector<Outage> out;
    std::optional<Outage> open;
    std::int64_t lastOnBattery = 0;
    // open must be set. This copies the outage to the result and clears it, so fields such as
    // ongoing have to be filled in first.
    auto close = [&](std::int64_t endMs) {
        open->lengthMs = std::max<std::int64_t>(0, endMs - open->startMs);
        for (const HistoryMark& m : period.marks) {
            if (m.kind == HistoryMarkKind::Shutdown && m.timeMs >= open->startMs &&
                m.timeMs <= lastOnBattery + kShutdownSlackMs) {
                open->shutdownFollowed = true;
            }
        }
        out.push_back(*open);
        open.reset();
    };
    for (const HistorySample& s : period.samples) {
        const bool onBattery = s.onBattery > 0;
        // True if some reading was neither disconnected nor on battery: 60 readings with 5
        // disconnected and 20 on battery leave 35. One sample can thus be both on battery and on
        // line.
        const bool onLine = s.readings > s.disconnected + s.onBattery;
        // Taken before the battery branch, so a sample that opens an outage doesn't also end it.
        const bool wasOpen = open.has_value();
        if (onBattery) {
            if (!open) {
                open = Outage{};
                open->startMs = s.timeMs;
            }
            lastOnBattery = s.timeMs + s.spanMs;
            if (const auto& charge = s.figure(HistoryFigure::Charge)) {
                open->lowestCharge =
                    open->lowestCharge ? std::min(*open->lowestCharge, charge->min) : charge->min;
            }
        }
        // For an outage that opens at 12:00 with one-minute samples, a 12:01 sample purely on line
        // ends it at 12:01; one that holds both ends it at 12:02.
        if (onLine && wasOpen) {
            // A reading on line ends it when the power came back; a minute
            // that holds both ends with that minute (one that holds both
            // and begins it was on line before the power failed). After a gap (the
            // machine was off, the service stopped) nobody saw when the
            // power came back: it ends with the last reading on battery.
            close(s.gapBefore && !onBattery ? lastOnBattery
                                            : (onBattery ? s.timeMs + s.spanMs : s.timeMs));
        }
    }
    // No end was seen, so the length runs to the last reading on battery rather than to the
    // present or the end of the period.
    if (open) {
        open->ongoing = true;
        close(lastOnBattery);
    }
    return out;
}

bool TimesWithSeconds(std::int64_t spanMs) { return spanMs <= 2LL * 3600 * 1000; }

// Zero readings must be tested first, since 0 disconnected would equal 0 readings. A column that
// is partly disconnected is judged by its battery readings, one of which is enough.
std::string ColumnPowerText(const GraphColumn& column) {
    if (column.readings == 0) {
        return "no reading";
    }
    if (column.disconnected == column.readings) {
        return "not connected";
    }
    return column.onBattery > 0 ? "on battery" : "on line";
}

std::string FigureName(HistoryFigure figure) {
    switch (figure) {
        case HistoryFigure::Charge: return "Charge";
        case HistoryFigure::Runtime: return "Runtime";
        case HistoryFigure::Load: return "Load";
        case HistoryFigure::InputVoltage: return "Input voltage";
    }
    return {};
}

std::string FigureUnit(HistoryFigure figure) {
    switch (figure) {
        case HistoryFigure::Charge:
        case HistoryFigure::Load: return "%";
        case HistoryFigure::Runtime: return "min";
        case HistoryFigure::InputVoltage: return "V";
    }
    return {};
}

std::string FormatFigure(HistoryFigure figure, float value) {
    char text[48];
    if (figure == HistoryFigure::Runtime) {
        if (value < 120) {
            std::snprintf(text, sizeof text, "%.0f s", static_cast<double>(value));
        } else {
            std::snprintf(text, sizeof text, "%.0f min", static_cast<double>(value) / 60);
        }
    } else {
        std::snprintf(text, sizeof text, "%.0f %s", static_cast<double>(value),
                      FigureUnit(figure).c_str());
    }
    return text;
}

// Rounds to the nearest second first, so 59,600 ms is "1 min" and not "60 s"; negative lengths
// become 0. From an hour on the smaller rest is cut, not rounded: 5,399 s is "1 h 29 min".
std::string FormatLength(std::int64_t ms) {
    const std::int64_t s = std::max<std::int64_t>(0, (ms + 500) / 1000);
    char text[48];
    if (s < 60) {
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(s));
    } else if (s < 3600 && s % 60 == 0) {
        std::snprintf(text, sizeof text, "%lld min", static_cast<long long>(s / 60));
    } else if (s < 3600) {
        std::snprintf(text, sizeof text, "%lld min %02lld s", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    } else if (s < 86400) {
        std::snprintf(text, sizeof text, "%lld h %02lld min", static_cast<long long>(s / 3600),
                      static_cast<long long>(s % 3600 / 60));
    } else {
        std::snprintf(text, sizeof text, "%lld d %lld h", static_cast<long long>(s / 86400),
                      static_cast<long long>(s % 86400 / 3600));
    }
    return text;
}

namespace {

std::tm Local(std::int64_t ms) {
    // Rounds down for times before 1970 too: -1 ms belongs to second -1, while plain division
    // would give 0.
    const std::time_t t = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

std::string FormatLocalTime(std::int64_t ms, bool seconds) {
    const std::tm tm = Local(ms);
    char text[48];
    std::strftime(text, sizeof text, seconds ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d %H:%M", &tm);
    return text;
}

std::string FormatIsoTime(std::int64_t ms) {
    const std::tm tm = Local(ms);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    const long offset = tm.tm_gmtoff;
    // The sign is kept apart from the digits, since an offset of -1800 s has 0 hours and would
    // lose it. An offset of -12,600 s gives "-03:30".
    const long a = offset < 0 ? -offset : offset;
    char zone[48];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600,
                  a % 3600 / 60);
    return std::string(text) + zone;
}

namespace {

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

}  // namespace

std::string ExportCsv(const HistoryPeriod& period) {
    std::string out =
        "time,charge (%),runtime (s),load (%),input voltage (V),on battery,connected\n";
    for (const HistorySample& s : period.samples) {
        out += FormatIsoTime(s.timeMs);
        for (std::size_t f = 0; f < kHistoryFigureCount; ++f) {
            out += ',';
            // A missing figure leaves its field empty, distinct from a measured 0.
            if (s.figures[f]) {
                out += Number(s.figures[f]->mean);
            }
        }
        // The share on battery is of the connected readings, the share connected of all: 60
        // readings, 20 disconnected and 10 on battery give 0.25 and 0.666667. min keeps the
        // unsigned subtraction from wrapping.
        const std::uint32_t known = s.readings - std::min(s.readings, s.disconnected);
        out += ',';
        if (known > 0) {
            out += Number(static_cast<double>(s.onBattery) / known);
        }
        out += ',';
        if (s.readings > 0) {
            out += Number(static_cast<double>(known) / s.readings);
        }
        out += '\n';
    }
    return out;
}
