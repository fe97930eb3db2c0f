// The History window over 30 days of history (a made-up month at the 2 s
// poll, 3.5 MB): the two ways the window could get it, measured side by side.
//
// - File: the window reads the service's history file itself, queries the
//   period and reduces it to the graph's columns (what the window does).
// - Request: a request of the service's own would have the service read the
//   same file, query and reduce it to as many columns as the graph has, and
//   answer with them in one datagram over loopback, which the window then
//   decodes. Built here as a prototype over real UDP on 127.0.0.1 (the
//   columns as 64-byte records), to weigh it against the file.
//
// With the windows built: the time from constructing the History window to
// its first paint with the 30 days shown.
//
//   HistoryBench [benchmark options]
//   HistoryBench --write-month FILE   writes the made-up month ending now
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "history/HistoryGraphData.h"
#include "service/history/HistoryStore.h"
#include "tests/history/MadeUpMonth.h"

#ifdef PW_BENCH_UI
#include <QApplication>

#include "history/CHistoryDlg.h"
#endif

namespace {

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
constexpr std::size_t kColumns = 380;  // the graph's columns at its usual width

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const std::string& MonthFile() {
    static const std::string path = [] {
        const std::string p = "/tmp/pw-history-bench-" + std::to_string(::getpid()) + ".dat";
        const auto bytes = MadeUpMonth(NowMs());
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p;
    }();
    return path;
}

void BM_FileReadByTheWindow(benchmark::State& state) {
    const std::string& path = MonthFile();
    for (auto _ : state) {
        const std::int64_t now = NowMs();
        const LoadedHistory loaded = LoadHistoryFile(path);
        const HistoryPeriod period = QueryHistory(loaded.contents, now - 30 * kDayMs, now);
        const auto columns = ReduceToColumns(period, now - 30 * kDayMs, now, kColumns);
        const auto outages = FindOutages(period);
        benchmark::DoNotOptimize(columns.data());
        benchmark::DoNotOptimize(outages.data());
    }
}
BENCHMARK(BM_FileReadByTheWindow)->Unit(benchmark::kMillisecond);

// A column as the prototype's answer carries it: start (8), readings,
// on battery, not connected (4 each), then min, mean, max of each figure
// (NaN: not given).
void PutColumn(std::vector<std::uint8_t>& out, const GraphColumn& c) {
    const std::size_t at = out.size();
    out.resize(at + 8 + 12 + 48);
    std::memcpy(&out[at], &c.startMs, 8);
    std::memcpy(&out[at + 8], &c.readings, 4);
    std::memcpy(&out[at + 12], &c.onBattery, 4);
    std::memcpy(&out[at + 16], &c.disconnected, 4);
    for (std::size_t f = 0; f < kHistoryFigureCount; ++f) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float v[3] = {c.figures[f] ? c.figures[f]->min : nan,
                            c.figures[f] ? c.figures[f]->mean : nan,
                            c.figures[f] ? c.figures[f]->max : nan};
        std::memcpy(&out[at + 20 + 12 * f], v, 12);
    }
}

GraphColumn GetColumn(const std::uint8_t* p) {
    GraphColumn c;
    std::memcpy(&c.startMs, p, 8);
    std::memcpy(&c.readings, p + 8, 4);
    std::memcpy(&c.onBattery, p + 12, 4);
    std::memcpy(&c.disconnected, p + 16, 4);
    for (std::size_t f = 0; f < kHistoryFigureCount; ++f) {
        float v[3];
        std::memcpy(v, p + 20 + 12 * f, 12);
        if (v[1] == v[1]) {
            c.figures[f] = FigureStats{v[0], v[1], v[2]};
        }
    }
    return c;
}

void BM_RequestAnsweredByTheService(benchmark::State& state) {
    const std::string& path = MonthFile();
    const int window = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int service = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(window, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(window, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<std::uint8_t> buffer(65536);
    std::size_t answerBytes = 0;
    for (auto _ : state) {
        const std::int64_t now = NowMs();
        // The service's side.
        const LoadedHistory loaded = LoadHistoryFile(path);
        const HistoryPeriod period = QueryHistory(loaded.contents, now - 30 * kDayMs, now);
        const auto columns = ReduceToColumns(period, now - 30 * kDayMs, now, kColumns);
        const auto outages = FindOutages(period);  // they would go with the answer
        benchmark::DoNotOptimize(outages.data());
        std::vector<std::uint8_t> answer(8, 0);
        for (const GraphColumn& c : columns) {
            PutColumn(answer, c);
        }
        answerBytes = answer.size();
        ::sendto(service, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                 sizeof addr);
        // The window's side.
        const ssize_t n = ::recv(window, buffer.data(), buffer.size(), 0);
        std::vector<GraphColumn> got;
        for (std::size_t at = 8; at + 68 <= static_cast<std::size_t>(n); at += 68) {
            got.push_back(GetColumn(buffer.data() + at));
        }
        benchmark::DoNotOptimize(got.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(answerBytes);
    ::close(window);
    ::close(service);
}
BENCHMARK(BM_RequestAnsweredByTheService)->Unit(benchmark::kMillisecond);

// The service's hourly rewrite of a full month (readings of the oldest hour
// reduced to minutes, the file flushed and renamed): what it costs the
// service once an hour, spread over the 1,800 polls of that hour.
void BM_ServiceRewritesTheMonth(benchmark::State& state) {
    const std::string path = "/tmp/pw-history-bench-rewrite-" + std::to_string(::getpid()) + ".dat";
    const std::int64_t now = NowMs();
    const auto month = MadeUpMonth(now);
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(month.data()),
                   static_cast<std::streamsize>(month.size()));
        HistoryStore store(path, {});
        state.ResumeTiming();
        store.RewriteNow(now + 3600LL * 1000);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_ServiceRewritesTheMonth)->Unit(benchmark::kMillisecond);

// What a poll costs the service for the history: a reading into the buffer,
// and once a minute the buffer appended to the file.
void BM_ServiceTakesAReading(benchmark::State& state) {
    const std::string path = "/tmp/pw-history-bench-poll-" + std::to_string(::getpid()) + ".dat";
    std::int64_t t = NowMs();
    HistoryStore store(path, {});
    store.Open(t);
    HistoryReading r;
    r.onBattery = false;
    r.figures = {100.0f, 1800.0f, 23.0f, 230.0f};
    for (auto _ : state) {
        t += 2000;
        r.timeMs = t;
        store.Add(r);
        store.Advance(t);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_ServiceTakesAReading);

#ifdef PW_BENCH_UI
void BM_WindowOpenedWith30Days(benchmark::State& state) {
    const std::string& path = MonthFile();
    for (auto _ : state) {
        CHistoryDlg dialog(nullptr, path);
        dialog.ShowSpan(3);
        dialog.show();
        QApplication::processEvents();
        dialog.repaint();  // the first paint, the graph's included
        benchmark::DoNotOptimize(&dialog);
        state.PauseTiming();
        dialog.hide();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowOpenedWith30Days)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-month") {
        const auto bytes = MadeUpMonth(NowMs());
        std::ofstream(argv[2], std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return 0;
    }
#ifdef PW_BENCH_UI
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(MonthFile().c_str());
    return 0;
}
