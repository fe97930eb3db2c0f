// The NUT client's poll cycle against a real upsd with a steady dummy-ups
// UPS (run by hand, as root, with Debian's nut-server): CPU per cycle (GET
// VAR of ups.status while nobody shows the figures, LIST VAR of the UPS while
// a window does; the replies read and judged), the wake-ups one cycle costs,
// and the resident memory over 10,000 polls, which must stay flat.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "service/source/nut/NutSession.h"
#include "tests/service/UpsdLab.h"

namespace {

using Clock = std::chrono::steady_clock;

UpsdLab* g_lab = nullptr;

long VmRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// One loop turn as the daemon's: poll on what the session waits for, then
// hand it the results. Returns the number of poll() calls that returned
// (each is a wake-up of the daemon).
long PollUntil(NutSession& session, std::uint64_t polls) {
    long wakeups = 0;
    while (session.Polls() < polls) {
        std::vector<pollfd> fds;
        session.AddPollFds(fds);
        int wait = 1000;
        if (const auto next = session.NextWakeup()) {
            wait = static_cast<int>(std::max<long long>(
                0, std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count()));
        }
        ::poll(fds.data(), fds.size(), wait);
        ++wakeups;
        session.HandlePoll(fds, Clock::now());
        session.Advance(Clock::now());
    }
    return wakeups;
}

// figures: read the UPS's figures at every poll, as while a window shows
// them; else the status alone while it stays as it was.
NutSession::Options Back2Back(bool figures = false) {
    NutSession::Options options;
    options.poll = std::chrono::milliseconds(0);  // the next cycle as soon as one ends
    options.figuresEveryPoll = figures;
    return options;
}

void BM_PollCycle(benchmark::State& state) {
    NutSession session({"ups1", g_lab->address(), g_lab->port()}, Back2Back(state.range(0) != 0),
                       nullptr);
    session.Start(Clock::now());
    PollUntil(session, 10);
    long wakeups = 0;
    std::uint64_t target = session.Polls();
    for (auto _ : state) {
        wakeups += PollUntil(session, ++target);
    }
    state.counters["wakeups_per_cycle"] =
        benchmark::Counter(static_cast<double>(wakeups) / static_cast<double>(state.iterations()));
    if (!session.TakeChanges().empty() && session.Polls() == 0) {
        state.SkipWithError("the UPS was not steady");
    }
}
// 0: nobody shows the figures (the status alone); 1: a window shows them
// (LIST VAR at every poll).
BENCHMARK(BM_PollCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RssOver10000Polls(benchmark::State& state) {
    for (auto _ : state) {
        NutSession session({"ups1", g_lab->address(), g_lab->port()}, Back2Back(), nullptr);
        session.Start(Clock::now());
        PollUntil(session, 100);
        const long before = VmRssKb();
        PollUntil(session, 10100);
        const long after = VmRssKb();
        state.counters["rss_kb_after_100"] = benchmark::Counter(static_cast<double>(before));
        state.counters["rss_kb_after_10100"] = benchmark::Counter(static_cast<double>(after));
    }
}
BENCHMARK(BM_RssOver10000Polls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!UpsdLab::Available()) {
        std::fprintf(stderr, "NutPollBench: needs /lib/nut/upsd and /lib/nut/dummy-ups (nut-server)\n");
        return 1;
    }
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\nbattery.charge: 100\nbattery.runtime: 1800\n"}},
                "127.0.0.1", 0, 15);
    if (!lab.Start()) {
        std::fprintf(stderr, "NutPollBench: upsd did not start (run as root)\n");
        return 1;
    }
    g_lab = &lab;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
