// The notice loop's drain with 1,000 event notices queued in one tick: the
// time per notice of the whole drain (50 µs poll, receive, local-sender
// check, dispatch), against the bare cost of receiving the same datagrams
// with recvfrom alone.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/ServiceLink.h"
#include "link/UdpSocket.h"
#include "status/NoticeState.h"

namespace {

constexpr int kNotices = 1000;

class NullView : public IStatusView {
public:
    void AppendLine(const std::string& line) override { benchmark::DoNotOptimize(line.data()); }
    void SetControlText(int, const std::string&) override {}
    void ShowControl(int, bool) override {}
    void SetLamp(int, LampState) override {}
    void SetLampImage(int, LampState) override {}
    void Invalidate(int) override {}
};

struct Loopback {
    UdpSocket receiver;
    UdpSocket sender;
    std::uint16_t port = 0;

    Loopback() {
        receiver.Bind(0, 0x7F000001);
        port = receiver.LocalPort();
        // Room for the whole burst, so the kernel drops nothing.
        const int size = 16 * 1024 * 1024;
        setsockopt(receiver.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
        setsockopt(receiver.fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }

    void QueueEventNotices() {
        std::array<std::uint8_t, 12> notice{};
        for (int i = 0; i < kNotices; ++i) {
            WriteInt32LE(notice.data(), SVC_EVENT);
            // Alternate two begin events so none is suppressed as a repeat.
            WriteInt32LE(notice.data() + 8, i % 2 == 0 ? 1 : 2);
            sender.SendTo(notice, "127.0.0.1", port);
        }
    }
};

void BM_DrainThousandEventNotices(benchmark::State& state) {
    Loopback loop;
    NullView view;
    NoticeState notices(view, false, false);
    std::vector<std::uint8_t> buffer(NOTICE_BUFFER_SIZE);
    for (auto _ : state) {
        state.PauseTiming();
        loop.QueueEventNotices();
        state.ResumeTiming();
        const std::string datePart = notices.DatePartNow();
        const std::string host = "192.168.1.10";
        int handled = 0;
        for (;;) {
            const NoticeReceive got = ReceiveNotice(loop.receiver, buffer);
            if (got.result == ReceiveResult::Empty) {
                break;
            }
            if (got.result == ReceiveResult::Datagram) {
                notices.Dispatch(ServiceDatagram({buffer.data(), got.size}), datePart, host);
                ++handled;
            }
        }
        if (handled != kNotices) {
            state.SkipWithError("notices lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kNotices);
}
BENCHMARK(BM_DrainThousandEventNotices)->Unit(benchmark::kMicrosecond);

void BM_BareReceiveThousandDatagrams(benchmark::State& state) {
    Loopback loop;
    std::vector<std::uint8_t> buffer(NOTICE_BUFFER_SIZE);
    for (auto _ : state) {
        state.PauseTiming();
        loop.QueueEventNotices();
        state.ResumeTiming();
        for (int i = 0; i < kNotices; ++i) {
            const ssize_t n = recv(loop.receiver.fd(), buffer.data(), buffer.size(), 0);
            benchmark::DoNotOptimize(n);
        }
    }
    state.SetItemsProcessed(state.iterations() * kNotices);
}
BENCHMARK(BM_BareReceiveThousandDatagrams)->Unit(benchmark::kMicrosecond);

}  // namespace
