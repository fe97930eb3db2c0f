// Requests as the service sees them on 127.0.0.1:13012. This test binds the
// service port itself, so ctest runs it alone.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <vector>

#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/ServiceLink.h"
#include "link/SettingsRecord.h"
#include "link/UdpSocket.h"

namespace {

// Holds the service port on loopback, sends requests through the link functions and compares the
// bytes that arrive with an image built by hand. Sending and capturing share one thread: the bound
// socket queues the datagram until Capture reads it, so the bind in SetUp has to come before the
// send.
struct Captured {
    std::vector<std::uint8_t> bytes;
    sockaddr_in sender{};
};

class ServicePort : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running without the port.
        ASSERT_TRUE(m_service.Bind(SERVICE_PORT, INADDR_LOOPBACK))
            << "127.0.0.1:" << SERVICE_PORT << " is taken (is a service running?)";
    }

    Captured Capture() {
        Captured captured;
        // Generous so a slow machine does not read an empty queue; a request
        // that never comes fails the test, however long it took.
        if (!m_service.WaitReadable(std::chrono::seconds(5))) {
            // ASSERT macros need a void function, so the failure is recorded and an empty capture
            // goes back to the caller.
            ADD_FAILURE() << "no request arrived";
            return captured;
        }
        // Larger than the 1032 bytes expected, so an overlong request shows its extra bytes
        // instead of being cut to a matching size.
        std::vector<std::uint8_t> buffer(4096);
        const auto received = m_service.ReceiveFrom(buffer);
        if (!received) {
            ADD_FAILURE() << "receive failed";
            return captured;
        }
        buffer.resize(received->size);
        captured.bytes = buffer;
        captured.sender = received->sender;
        return captured;
    }

    static SettingsRecord Patterned() {
        SettingsRecord record;
        for (std::size_t i = 0; i < SettingsRecord::kSize; ++i) {
            // Neighbouring bytes differ and the pattern repeats only after 256: byte 0 is 0x80,
            // byte 1 is 0x85, and byte 26 wraps to 0x02. A shifted or shortened record therefore
            // fails the comparison.
            record.bytes()[i] = static_cast<std::uint8_t>(0x80 + i * 5);
        }
        return record;
    }

    static std::vector<std::uint8_t> Expected(std::int32_t code, const SettingsRecord* record) {
        std::vector<std::uint8_t> bytes(1032, 0);
        // The code fills bytes 0 to 3, bytes 4 to 7 stay zero and a record starts at byte 8.
        WriteInt32LE(bytes.data(), code);
        if (record != nullptr) {
            std::copy(record->bytes().begin(), record->bytes().end(), bytes.begin() + 8);
        }
        return bytes;
    }

    UdpSocket m_service;
};

struct WireCase {
    const char* name;
    std::int32_t code;
    bool carriesRecord;
};

// clang-format off
const WireCase kWire[] = {
    {"GetSettings",    SVC_GET_SETTINGS,    false},
    {"PutSettings",    SVC_PUT_SETTINGS,    true},
    {"GetEventLog",    SVC_GET_EVENT_LOG,   false},
    {"ClearEventLog",  SVC_CLEAR_EVENT_LOG, false},
    {"QueryHosts",     SVC_QUERY_HOSTS,     false},
};
// clang-format on

class RequestOnTheWire : public ServicePort, public testing::WithParamInterface<WireCase> {};

TEST_P(RequestOnTheWire, IsExactly1032BytesCodeZerosAndRecordOnlyForPut) {
    const SettingsRecord record = Patterned();
    // The record is handed over for every code, so the cases that expect zeros prove it is left
    // out.
    SendServiceCode(GetParam().code, record);
    const Captured captured = Capture();
    EXPECT_EQ(captured.bytes,
              Expected(GetParam().code, GetParam().carriesRecord ? &record : nullptr));
    EXPECT_EQ(captured.sender.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
}

INSTANTIATE_TEST_SUITE_P(Codes, RequestOnTheWire, testing::ValuesIn(kWire),
                         [](const auto& info) { return std::string(info.param.name); });

// The announcement comes from the status socket itself, so that the service
// learns where the window listens, also on a port the kernel gave it.
TEST_F(ServicePort, MonitorOpenCarriesNothingAndComesFromTheStatusSocket) {
    UdpSocket status;
    ASSERT_TRUE(BindStatusSocket(status, 0));
    SendMonitorOpen(status);
    const Captured captured = Capture();
    EXPECT_EQ(captured.bytes, Expected(SVC_MONITOR_OPEN, nullptr));
    EXPECT_EQ(ntohs(captured.sender.sin_port), status.LocalPort());
}

TEST_F(ServicePort, PutSettingsWithoutRecordSendsTheProcessWideRecord) {
    // The record is shared by the whole process, so it is put back before the check, whatever the
    // outcome.
    const SettingsRecord saved = TheSettingsRecord();
    TheSettingsRecord() = Patterned();
    SendServiceCode(SVC_PUT_SETTINGS);
    const Captured captured = Capture();
    TheSettingsRecord() = saved;
    const SettingsRecord expected = Patterned();
    EXPECT_EQ(captured.bytes, Expected(SVC_PUT_SETTINGS, &expected));
}

TEST_F(ServicePort, EachRequestComesFromAFreshUnboundSocket) {
    // These bounds stay in force if the file cannot be opened, as a failed stream leaves them
    // untouched.
    unsigned low = 1024, high = 65535;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    std::set<std::uint16_t> ports;
    for (int i = 0; i < 3; ++i) {
        SendServiceCode(SVC_GET_EVENT_LOG);
        // After a failed capture the port is 0, which the lower bound rejects as well.
        const std::uint16_t port = ntohs(Capture().sender.sin_port);
        EXPECT_GE(port, low);
        EXPECT_LE(port, high);
        EXPECT_NE(port, STATUS_PORT);
        EXPECT_NE(port, QUERY_PORT);
        ports.insert(port);
    }
    // The system picks a new port for each socket; three alike would mean
    // one socket reused or bound.
    EXPECT_GT(ports.size(), 1u);
}

}  // namespace
