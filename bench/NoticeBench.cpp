// Cost of handling one notice of a drain, with a view that does nothing: what
// the notice handling itself adds to each datagram the status window reads.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "status/NoticeState.h"
#include "status/NullStatusView.h"

namespace {

std::vector<std::uint8_t> Notice(std::int32_t code, std::int32_t value, std::size_t at) {
    std::vector<std::uint8_t> bytes(16, 0);
    WriteInt32LE(bytes.data(), code);
    WriteInt32LE(bytes.data() + at, value);
    return bytes;
}

// Alternating AC failure and AC normal: every notice acts and appends a line
// (local time formatted each time).
void BM_EventNoticeWithLine(benchmark::State& state) {
    NullStatusView view;
    NoticeState notices(view, false, false);
    const auto datePart = notices.DatePartNow();
    const std::array<std::vector<std::uint8_t>, 2> datagrams = {
        Notice(SVC_EVENT, EVT_AC_FAILURE, 8), Notice(SVC_EVENT, EVT_AC_NORMAL, 8)};
    std::size_t i = 0;
    for (auto _ : state) {
        const ServiceDatagram datagram(datagrams[i++ & 1]);
        benchmark::DoNotOptimize(notices.Dispatch(datagram, datePart, "192.168.1.10"));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventNoticeWithLine);

// A repeated begin event: suppressed, no line.
void BM_EventNoticeSuppressed(benchmark::State& state) {
    NullStatusView view;
    NoticeState notices(view, false, false);
    const auto datePart = notices.DatePartNow();
    const auto bytes = Notice(SVC_EVENT, EVT_BATTERY_LOW, 8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(notices.Dispatch(ServiceDatagram(bytes), datePart, "10.0.0.1"));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventNoticeSuppressed);

// A countdown notice: text formatting, no line.
void BM_CountdownNotice(benchmark::State& state) {
    NullStatusView view;
    NoticeState notices(view, false, false);
    const auto datePart = notices.DatePartNow();
    const auto bytes = Notice(SVC_COUNTDOWN, 3725, 8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(notices.Dispatch(ServiceDatagram(bytes), datePart, "10.0.0.1"));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CountdownNotice);

}  // namespace
