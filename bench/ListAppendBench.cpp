// Cost of appending one event line to the status window's list as the list
// grows: AppendLine (append, scroll to the bottom, repaint request) at a given
// list length, with the events of each append handled as the window would.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QString>
#include <cstdlib>

#include "controls/CScrollListBox.h"

namespace {

QString Line(int i) {
    return QStringLiteral("06/3/7 14:05:09 192.168.1.10 connected %1").arg(i);
}

// Shows the list already holding lines lines, scrolled to its end; returns
// the number of the next line.
int ShowWithLines(CScrollListBox& list, int lines) {
    list.resize(400, 120);
    list.show();
    for (int i = 0; i < lines; ++i) {
        list.addItem(Line(i));
    }
    list.ScrollToBottom();
    QCoreApplication::processEvents();
    return lines;
}

// One line per event-loop turn (one notice per tick), on a shown list
// already holding range(0) lines: the append, its layout, scroll and paint.
void BM_AppendLinePerTurn(benchmark::State& state) {
    CScrollListBox list;
    int i = ShowWithLines(list, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        list.AppendLine(Line(i++));
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendLinePerTurn)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(300);

// AppendLine alone, the event loop not running: what one drain pays per line.
void BM_AppendLineOnly(benchmark::State& state) {
    CScrollListBox list;
    int i = ShowWithLines(list, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        list.AppendLine(Line(i++));
    }
    QCoreApplication::processEvents();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendLineOnly)->Arg(0)->Arg(100000)->Iterations(10000);

// Fills an empty list with 100,000 lines, the events handled after every
// 1,000 lines.
void BM_Append100k(benchmark::State& state) {
    for (auto _ : state) {
        CScrollListBox list;
        list.resize(400, 120);
        list.show();
        for (int i = 0; i < 100000; ++i) {
            list.AppendLine(Line(i));
            if (i % 1000 == 999) {
                QCoreApplication::processEvents();
            }
        }
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_Append100k)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
