/*
 * Plays the service's end of the datagram link for the status tests. A thread of its own records
 * each datagram that reaches the bound socket, answers a settings request when it holds a record,
 * and notes the port a monitor-open request came from. The test's thread reads copies of the
 * recorded requests under the same mutex and sends notices to the noted port. The free functions
 * build such notices: zeroed bytes with the code in front and little-endian fields at fixed
 * offsets.
 */
#include "tests/status/FakeService.h"

#include <arpa/inet.h>

#include "link/ServiceDatagram.h"

namespace pwtest {

FakeService::FakeService(std::optional<SettingsRecord> answer) : m_answer(answer) {
    m_bound = m_socket.Bind(SERVICE_PORT, INADDR_LOOPBACK);
    // Started last, because Run uses the socket and the other members at once.
    m_thread = std::thread([this] { Run(); });
}

FakeService::~FakeService() {
    m_stop = true;
    m_thread.join();
}

void FakeService::Run() {
    std::vector<std::uint8_t> buffer(MAX_UDP_PAYLOAD);
    while (!m_stop) {
        // The short wait lets the loop look at m_stop again even when nothing arrives, so the
        // destructor's join returns soon.
        if (!m_socket.WaitReadable(std::chrono::milliseconds(20))) {
            continue;
        }
        const auto received = m_socket.ReceiveFrom(buffer);
        if (!received) {
            continue;
        }
        std::vector<std::uint8_t> request(buffer.begin(), buffer.begin() + received->size);
        const std::int32_t code = ServiceDatagram(request).code();
        {
            // The request is stored before any reply goes out, so a test that has seen the answer
            // also finds the request.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
        }
        if (code == SVC_GET_SETTINGS && m_answer) {
            std::vector<std::uint8_t> reply(DATAGRAM_HEADER_SIZE + SettingsRecord::kSize, 0);
            WriteInt32LE(reply.data(), SVC_GET_SETTINGS);
            std::copy(m_answer->bytes().begin(), m_answer->bytes().end(),
                      reply.begin() + DATAGRAM_HEADER_SIZE);
            // To the asking socket, as the service answers a window's own.
            m_socket.SendTo(reply, SERVICE_ADDRESS, ntohs(received->sender.sin_port));
        }
        if (code == SVC_MONITOR_OPEN) {
            m_announced = ntohs(received->sender.sin_port);
        }
    }
}

std::vector<std::int32_t> FakeService::Codes() const {
    std::vector<std::int32_t> codes;
    // Requests() locks and returns a copy; holding m_mutex here as well would deadlock, since
    // std::mutex is not recursive.
    for (const auto& request : Requests()) {
        codes.push_back(ServiceDatagram(request).code());
    }
    return codes;
}

std::vector<std::vector<std::uint8_t>> FakeService::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void FakeService::WaitForRequests(std::size_t count, std::chrono::milliseconds patience) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Each look takes the lock only briefly and sleeps without it, so Run can go on storing
    // requests.
    while (Requests().size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void FakeService::SendToStatus(const std::vector<std::uint8_t>& bytes) {
    // Read once, so the port compared with 0 is the port used.
    const std::uint16_t port = m_announced.load();
    m_socket.SendTo(bytes, SERVICE_ADDRESS, port != 0 ? port : STATUS_PORT);
}

namespace {
std::vector<std::uint8_t> Notice(std::int32_t code, std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 0);
    WriteInt32LE(bytes.data(), code);
    return bytes;
}
}  // namespace

std::vector<std::uint8_t> ConnectionNotice(std::int32_t state) {
    auto bytes = Notice(SVC_CONNECTION, 16);
    WriteInt32LE(bytes.data() + 12, state);
    return bytes;
}

std::vector<std::uint8_t> EventNotice(std::int32_t eventCode) {
    auto bytes = Notice(SVC_EVENT, 12);
    WriteInt32LE(bytes.data() + 8, eventCode);
    return bytes;
}

std::vector<std::uint8_t> CountdownNotice(std::int32_t seconds) {
    auto bytes = Notice(SVC_COUNTDOWN, 12);
    WriteInt32LE(bytes.data() + 8, seconds);
    return bytes;
}

std::vector<std::uint8_t> CloseMonitorNotice() {
    return Notice(SVC_CLOSE_MONITOR, 8);
}

std::vector<std::uint8_t> EmptyEventLogReply() {
    auto bytes = Notice(SVC_GET_EVENT_LOG, 12);
    // Twelve bytes in all: the code at 0, the image's length of 4 at offset 4, and the count at 8,
    // left zero by Notice.
    WriteInt32LE(bytes.data() + 4, 4);  // the image: a count of zero records
    return bytes;
}

void SendNotice(const std::vector<std::uint8_t>& bytes) {
    // One socket for the test's life: the window asks the kernel whose socket
    // sent a notice, and a socket closed at once cannot be told.
    static UdpSocket sender;
    sender.SendTo(bytes, SERVICE_ADDRESS, STATUS_PORT);
}

SettingsRecord RecordWithHost(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    SettingsRecord record;
    record.setHostAddress({a, b, c, d});
    return record;
}

}  // namespace pwtest
