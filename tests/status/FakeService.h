#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "link/ServiceCodes.h"
#include "link/SettingsRecord.h"
#include "link/UdpSocket.h"

namespace pwtest {

// Stands in for the service on 127.0.0.1:SERVICE_PORT: records every request
// and, when given a record, answers SVC_GET_SETTINGS with it to the asking
// socket, as the service answers a window. Tests that use it hold the
// service_port lock.
class FakeService {
public:
    explicit FakeService(std::optional<SettingsRecord> answer = std::nullopt);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    bool IsBound() const { return m_bound; }
    std::vector<std::int32_t> Codes() const;
    std::vector<std::vector<std::uint8_t>> Requests() const;
    // Waits until count requests have come, or gives up after a generous
    // while; the caller then checks what came.
    void WaitForRequests(std::size_t count,
                         std::chrono::milliseconds patience = std::chrono::seconds(10)) const;
    // Sends bytes to the status window from this socket (127.0.0.1): to the
    // port it announced itself from, STATUS_PORT before.
    void SendToStatus(const std::vector<std::uint8_t>& bytes);

private:
    void Run();

    UdpSocket m_socket;
    bool m_bound = false;
    std::optional<SettingsRecord> m_answer;
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_requests;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint16_t> m_announced{0};
    std::thread m_thread;
};

// Notices as the service sends them.
std::vector<std::uint8_t> ConnectionNotice(std::int32_t state);
std::vector<std::uint8_t> EventNotice(std::int32_t eventCode);
std::vector<std::uint8_t> CountdownNotice(std::int32_t seconds);
std::vector<std::uint8_t> CloseMonitorNotice();
// An event log reply carrying an image of no records.
std::vector<std::uint8_t> EmptyEventLogReply();
// Sends a notice to 127.0.0.1:STATUS_PORT from a socket of this account that
// stays open.
void SendNotice(const std::vector<std::uint8_t>& bytes);

// A settings record whose host is a.b.c.d.
SettingsRecord RecordWithHost(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

}  // namespace pwtest
