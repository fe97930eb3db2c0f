// Decoding the largest event log reply the service can send, against a bare
// copy of the same bytes; and (with the windows built) the time until the
// event log window is shown with every row of such a reply.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "eventlog/ArchiveWriter.h"
#include "eventlog/CEventList.h"
#include "eventlog/EventLogReply.h"

#ifdef PW_BENCH_UI
#include <QApplication>
#include <QTableWidget>

#include "eventlog/CEventLogDlg.h"
#endif

namespace {

// The largest UDP payload on the local machine.
constexpr size_t kMaxDatagram = 65507;

// A reply datagram of as many records with the given text as fit.
std::vector<uint8_t> FullReply(const std::string& text) {
    const size_t recordSize = 4 + 1 + text.size() + 4;
    const size_t records = (kMaxDatagram - 8 - 4) / recordSize;
    CEventList list;
    for (size_t i = 0; i < records; ++i) {
        list.AddTail({static_cast<int32_t>(1136171045 + i), text,
                      HostAddressFromOctets(192, 168, 1, static_cast<uint8_t>(i))});
    }
    const std::vector<uint8_t> image = WriteEventListImage(list);
    std::vector<uint8_t> datagram{0xFC, 0x03, 0x00, 0x00};
    for (int shift = 0; shift < 32; shift += 8) {
        datagram.push_back(static_cast<uint8_t>(image.size() >> shift));
    }
    datagram.insert(datagram.end(), image.begin(), image.end());
    datagram.resize(kMaxDatagram);  // the rest of the datagram is not read
    return datagram;
}

const std::string kTexts[] = {"", "AC Failure"};

void BM_DecodeFullReply(benchmark::State& state) {
    const std::vector<uint8_t> datagram = FullReply(kTexts[state.range(0)]);
    CEventList list;
    for (auto _ : state) {
        const int ok = LoadEventLogReply(datagram, list);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["records"] = static_cast<double>(list.GetCount());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * datagram.size()));
}
BENCHMARK(BM_DecodeFullReply)->Arg(0)->Arg(1)->ArgName("text10");

void BM_CopyFullReply(benchmark::State& state) {
    const std::vector<uint8_t> datagram = FullReply(kTexts[1]);
    std::vector<uint8_t> copy(datagram.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), datagram.data(), datagram.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * datagram.size()));
}
BENCHMARK(BM_CopyFullReply);

#ifdef PW_BENCH_UI
void BM_DialogShownWithAllRows(benchmark::State& state) {
    CEventList list;
    LoadEventLogReply(FullReply(kTexts[state.range(0)]), list);
    for (auto _ : state) {
        auto dlg = std::make_unique<CEventLogDlg>();
        dlg->m_pEvents = &list;
        dlg->show();
        QApplication::processEvents();  // lays out and paints the window
        benchmark::DoNotOptimize(dlg->LogList()->rowCount());
        state.PauseTiming();  // closing the window is not part of opening it
        dlg.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(list.GetCount());
}
BENCHMARK(BM_DialogShownWithAllRows)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("text10")
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef PW_BENCH_UI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
