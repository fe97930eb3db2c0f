#include "link/ServiceLink.h"

#include <array>
#include <utility>

#include "link/LocalSender.h"
#include "link/RecentSenders.h"
#include "link/SenderCheck.h"
#include "link/ServiceAccount.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/SettingsRecord.h"

ServiceHolder SendServiceCode(std::int32_t code, const SettingsRecord& record) {
    return SendServiceRequest(BuildRequest(code, &record));
}

ServiceHolder SendServiceRequest(std::span<const std::uint8_t> request) {
    // Nothing goes to a port holder the window does not believe: a request
    // can carry the settings.
    const ServiceHolder holder = FindServiceHolder();
    if (!holder.believed()) {
        return holder;
    }
    // A fresh socket that is never bound: the system picks its port. It
    // stays open a second, so the service can tell whose request it is; the
    // answer goes to this account's windows.
    UdpSocket sender;
    if (sender.SendTo(request, SERVICE_ADDRESS, SERVICE_PORT)) {
        TheRecentSenders().Keep(std::move(sender), RecentSenders::Clock::now());
    }
    return holder;
}

ServiceHolder SendServiceCode(std::int32_t code) {
    return SendServiceCode(code, TheSettingsRecord());
}

ServiceHolder SendServiceCodeFrom(UdpSocket& from, std::int32_t code,
                                  const SettingsRecord& record) {
    const ServiceHolder holder = FindServiceHolder();
    if (holder.believed()) {
        const RequestBytes request = BuildRequest(code, &record);
        from.SendTo(request, SERVICE_ADDRESS, SERVICE_PORT);
    }
    return holder;
}

ServiceHolder SendServiceCodeFrom(UdpSocket& from, std::int32_t code) {
    return SendServiceCodeFrom(from, code, TheSettingsRecord());
}

ServiceHolder SendMonitorOpen(UdpSocket& statusSocket) {
    return SendServiceCodeFrom(statusSocket, SVC_MONITOR_OPEN);
}

bool BindStatusSocket(UdpSocket& socket, std::uint16_t port) {
    // Set before the bind, so the larger buffer is in place when the first datagram can arrive.
    socket.SetReceiveBuffer(STATUS_RECEIVE_BUFFER);
    return socket.Bind(port, INADDR_LOOPBACK);
}

bool WaitForSettings(UdpSocket& statusSocket, SettingsRecord& record,
                     std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    SenderCheck senders(statusSocket.LocalPort());
    std::array<std::uint8_t, QUERY_BUFFER_SIZE> buffer{};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !statusSocket.WaitReadable(left)) {
            return false;
        }
        const auto received = statusSocket.ReceiveFrom(buffer);
        if (!received) {
            return false;
        }
        // Whatever else arrives in the meantime is used up: the window asks
        // for the whole state once it has started.
        const std::span<const std::uint8_t> bytes(buffer.data(), received->size);
        if (ServiceDatagram(bytes).code() != SVC_GET_SETTINGS || !IsLocalSender(received->sender)) {
            continue;
        }
        senders.Forget();
        if (senders.Check(received->sender) != SenderCheck::Verdict::Trusted) {
            continue;
        }
        record.DecodeReply(bytes);
        return true;
    }
}
