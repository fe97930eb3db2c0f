#include "link/ServiceLink.h"

#include <array>
#include <utility>

#include "link/LocalSender.h"
#include "link/RecentSenders.h"
#include "link/SenderCheck.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/SettingsRecord.h"

void SendServiceCode(std::int32_t code, const SettingsRecord& record) {
    // A fresh socket that is never bound: the system picks its port, and no
    // answer ever comes back to it. It stays open a second, so the service
    // can tell whose request it is.
    UdpSocket sender;
    const RequestBytes request = BuildRequest(code, &record);
    if (sender.SendTo(request, SERVICE_ADDRESS, SERVICE_PORT)) {
        TheRecentSenders().Keep(std::move(sender), RecentSenders::Clock::now());
    }
}

void SendServiceRequest(std::span<const std::uint8_t> request) {
    UdpSocket sender;
    if (sender.SendTo(request, SERVICE_ADDRESS, SERVICE_PORT)) {
        TheRecentSenders().Keep(std::move(sender), RecentSenders::Clock::now());
    }
}

void SendServiceCode(std::int32_t code) {
    SendServiceCode(code, TheSettingsRecord());
}

void SendMonitorOpen() {
    SendServiceCode(SVC_MONITOR_OPEN);
}

bool BindStatusSocket(UdpSocket& socket, std::uint16_t port) {
    socket.SetReceiveBuffer(STATUS_RECEIVE_BUFFER);
    return socket.Bind(port, INADDR_LOOPBACK);
}

bool WaitForSettings(UdpSocket& statusSocket, SettingsRecord& record) {
    if (!statusSocket.WaitReadable(std::chrono::seconds(1))) {
        return false;
    }
    std::array<std::uint8_t, QUERY_BUFFER_SIZE> buffer{};
    const auto received = statusSocket.ReceiveFrom(buffer);
    if (!received || !IsLocalSender(received->sender)) {
        return false;
    }
    SenderCheck senders(statusSocket.LocalPort());
    if (senders.Check(received->sender) != SenderCheck::Verdict::Trusted) {
        return false;
    }
    const std::span<const std::uint8_t> bytes(buffer.data(), received->size);
    if (ServiceDatagram(bytes).code() != SVC_GET_SETTINGS) {
        return false;
    }
    record.DecodeReply(bytes);
    return true;
}
