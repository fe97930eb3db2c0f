// The notice loop's drain with 1,000 event notices queued in one tick: the
// time per notice of the window's receive path (the socket notifier in a Qt
// event loop reading batches into the intake, the sender check asking the
// kernel, the queue, and the tick's dispatch), against the bare cost of
// receiving the same datagrams with recv, recvfrom or recvmmsg alone.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/UdpSocket.h"
#include "status/NoticeState.h"

#ifdef PW_BENCH_QT
#include <QCoreApplication>
#include <QSocketNotifier>

#include "status/NoticeIntake.h"
#include "status/NoticeQueue.h"
#endif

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

#ifdef PW_BENCH_QT
void BM_WindowDrainThousandEventNotices(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "DrainBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    Loopback loop;
    NullView view;
    NoticeState notices(view, false, false);
    NoticeIntake intake(loop.receiver.fd(), loop.port);
    QSocketNotifier notifier(loop.receiver.fd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&intake] { intake.ReadBatch(); });
    std::uint64_t expected = 0;
    for (auto _ : state) {
        state.PauseTiming();
        loop.QueueEventNotices();
        expected += kNotices;
        state.ResumeTiming();
        // Between two ticks: the event loop wakes for the socket, a batch a time.
        while (intake.counts().taken + intake.counts().junk + intake.counts().senders < expected) {
            QCoreApplication::processEvents();
        }
        // The tick: what is left, then the queue's dispatch.
        const std::string datePart = notices.DatePartNow();
        const std::string host = "192.168.1.10";
        intake.ReadWaiting(64);
        int handled = 0;
        std::span<const std::uint8_t> bytes;
        for (NoticeQueue::Kind kind;
             (kind = intake.Queue().Pop(bytes)) != NoticeQueue::Kind::Empty;) {
            if (kind == NoticeQueue::Kind::Notice) {
                notices.Dispatch(ServiceDatagram(bytes), datePart, host);
                ++handled;
            }
        }
        if (handled != kNotices || intake.TakeLoss()) {
            state.SkipWithError("notices lost or not believed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kNotices);
}
BENCHMARK(BM_WindowDrainThousandEventNotices)->Unit(benchmark::kMicrosecond);
#endif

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

// recvfrom with the sender's address, which a sender check needs.
void BM_BareReceiveFromThousandDatagrams(benchmark::State& state) {
    Loopback loop;
    std::vector<std::uint8_t> buffer(NOTICE_BUFFER_SIZE);
    for (auto _ : state) {
        state.PauseTiming();
        loop.QueueEventNotices();
        state.ResumeTiming();
        for (int i = 0; i < kNotices; ++i) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(loop.receiver.fd(), buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
            benchmark::DoNotOptimize(n);
        }
    }
    state.SetItemsProcessed(state.iterations() * kNotices);
}
BENCHMARK(BM_BareReceiveFromThousandDatagrams)->Unit(benchmark::kMicrosecond);

// The kernel's side of a batched read alone: recvmmsg, 32 datagrams a call,
// each into its own 64 KiB slot.
void BM_BareBatchReceiveThousandDatagrams(benchmark::State& state) {
    Loopback loop;
    constexpr std::size_t kBatch = 32;
    constexpr std::size_t kSlot = 65536;
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kBatch * kSlot);
    std::array<mmsghdr, kBatch> messages{};
    std::array<iovec, kBatch> vectors{};
    std::array<sockaddr_in, kBatch> senders{};
    for (std::size_t i = 0; i < kBatch; ++i) {
        vectors[i] = {buffer.get() + i * kSlot, kSlot};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &senders[i];
    }
    for (auto _ : state) {
        state.PauseTiming();
        loop.QueueEventNotices();
        state.ResumeTiming();
        for (int got = 0; got < kNotices;) {
            for (auto& m : messages) {
                m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
            }
            const int n =
                recvmmsg(loop.receiver.fd(), messages.data(), kBatch, MSG_DONTWAIT, nullptr);
            if (n <= 0) {
                break;
            }
            got += n;
        }
    }
    state.SetItemsProcessed(state.iterations() * kNotices);
}
BENCHMARK(BM_BareBatchReceiveThousandDatagrams)->Unit(benchmark::kMicrosecond);

}  // namespace
