#include "link/ServiceLink.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "link/LocalSender.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/SettingsRecord.h"

namespace {

// A receiving socket on an ephemeral loopback port, and a sender aimed at it.
class LoopbackLink : public testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the kernel choose a free port, so tests running side by side do not collide.
        // The number is known only after the bind, hence the order here.
        ASSERT_TRUE(m_receiver.Bind(0, INADDR_LOOPBACK));
        m_port = m_receiver.LocalPort();
        ASSERT_NE(m_port, 0);
    }

    // A failing ASSERT in a helper returns from the helper alone; the calling test carries on with
    // the failure recorded.
    void Send(const std::vector<std::uint8_t>& bytes) {
        ASSERT_TRUE(m_sender.SendTo(bytes, "127.0.0.1", m_port));
        // Loopback delivery is immediate in practice; the generous wait only
        // keeps a slow machine from reading an empty queue.
        ASSERT_TRUE(m_receiver.WaitReadable(std::chrono::seconds(5)));
    }

    static std::vector<std::uint8_t> Datagram(std::int32_t code, std::size_t size,
                                              std::uint8_t fill = 0) {
        std::vector<std::uint8_t> bytes(size, fill);
        std::uint8_t codeBytes[4];
        WriteInt32LE(codeBytes, code);
        // A size below 4 keeps just the first bytes of the code, and size 0 keeps none, so the
        // same helper also makes truncated and empty datagrams.
        for (std::size_t i = 0; i < 4 && i < size; ++i) {
            bytes[i] = codeBytes[i];
        }
        return bytes;
    }

    UdpSocket m_receiver;
    UdpSocket m_sender;
    std::uint16_t m_port = 0;
};

// The settings wait reads until a settings reply: a local code 1000 fills the
// record; anything else is used up and the wait runs to its deadline.
struct SettingsWaitCase {
    const char* name;
    // Sent as a single datagram. An empty vector is a real zero-length datagram, which UDP
    // delivers.
    std::vector<std::uint8_t> bytes;
    // Also the value WaitForSettings is expected to return.
    bool filled;
};

std::vector<std::uint8_t> SettingsReply(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // A stepping pattern ties each byte to its position. The code then overwrites the first
        // four bytes, which lie outside the record.
        bytes[i] = static_cast<std::uint8_t>(i * 11 + 3);
    }
    if (size >= 4) {
        WriteInt32LE(bytes.data(), SVC_GET_SETTINGS);
    }
    return bytes;
}

// clang-format off
const SettingsWaitCase kSettingsWaits[] = {
    {"FullReply",         SettingsReply(288),           true},
    {"RequestSizedReply", SettingsReply(1032),          true},
    {"LongerThanBuffer",  SettingsReply(4000),          true},
    {"ShortReply",        SettingsReply(100),           true},
    {"CodeOnlyInThreeBytes", {0xE8, 0x03, 0x00},        true},
    {"EmptyDatagram",     {},                           false},
    {"ConnectionNotice",  {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, false},
    {"EventLogReply",     {0xFC, 0x03, 0, 0, 0, 0, 0, 0},  false},
};
// clang-format on

class SettingsWait : public LoopbackLink, public testing::WithParamInterface<SettingsWaitCase> {};

TEST_P(SettingsWait, FillsOnlyFromSettingsReply) {
    const SettingsWaitCase& c = GetParam();
    SettingsRecord record;
    record.bytes().fill(0xEE);
    Send(c.bytes);
    EXPECT_EQ(WaitForSettings(m_receiver, record, std::chrono::milliseconds(200)), c.filled);
    if (c.filled) {
        SettingsRecord expected;
        expected.DecodeReply(
            std::span(c.bytes.data(), std::min<std::size_t>(c.bytes.size(), QUERY_BUFFER_SIZE)));
        EXPECT_EQ(record.bytes(), expected.bytes());
    } else {
        for (std::uint8_t byte : record.bytes()) {
            ASSERT_EQ(byte, 0xEE);
        }
    }
    // The datagram was used up either way.
    EXPECT_FALSE(m_receiver.WaitReadable(std::chrono::microseconds(0)));
}

INSTANTIATE_TEST_SUITE_P(Replies, SettingsWait, testing::ValuesIn(kSettingsWaits),
                         [](const auto& info) { return std::string(info.param.name); });

// What arrives before the reply (notices, a flood of announcements or junk)
// is used up, and the reply behind it is still taken.
TEST_F(LoopbackLink, DatagramsBeforeTheSettingsReplyAreUsedUpAndTheReplyTaken) {
    Send(Datagram(SVC_CONNECTION, 16));
    // As many as the socket's default buffer surely holds (the kernel
    // charges some 800 bytes for each).
    for (int i = 0; i < 150; ++i) {
        ASSERT_TRUE(m_sender.SendTo(Datagram(i % 2 == 0 ? SVC_MONITOR_OPEN : 999, 12),
                                    "127.0.0.1", m_port));
    }
    const std::vector<std::uint8_t> reply = SettingsReply(288);
    Send(reply);
    SettingsRecord record;
    EXPECT_TRUE(WaitForSettings(m_receiver, record));
    SettingsRecord expected;
    expected.DecodeReply(reply);
    EXPECT_EQ(record.bytes(), expected.bytes());
    EXPECT_FALSE(m_receiver.WaitReadable(std::chrono::microseconds(0)));
}

// With an empty queue the wait has to end by itself, return false and leave the record's bytes
// alone.
TEST_F(LoopbackLink, SettingsWaitWithNothingSentFails) {
    SettingsRecord record;
    record.bytes().fill(0x5A);
    EXPECT_FALSE(WaitForSettings(m_receiver, record));
    for (std::uint8_t byte : record.bytes()) {
        ASSERT_EQ(byte, 0x5A);
    }
}

// The status socket as the window readies it, on a port of its own.
TEST(StatusSocket, BindFailsWhileAnotherHoldsThePortAndTakesItOnceFree) {
    // Held by pointer so that reset() can destroy the socket in the middle of the test and free
    // its port.
    auto holder = std::make_unique<UdpSocket>();
    ASSERT_TRUE(BindStatusSocket(*holder, 0));
    const std::uint16_t port = holder->LocalPort();
    UdpSocket socket;
    // Cleared so that an EADDRINUSE left over from an earlier call cannot satisfy the check below.
    errno = 0;
    EXPECT_FALSE(BindStatusSocket(socket, port));
    EXPECT_EQ(errno, EADDRINUSE);
    holder.reset();
    // The same object is bound again, so a failed bind has to leave the socket usable for another
    // try.
    ASSERT_TRUE(BindStatusSocket(socket, port));
    EXPECT_EQ(socket.LocalPort(), port);
}

// Another account floods the port between two drains: the real notices
// among the junk must still be there when the drain comes. 10,000 datagrams
// are far more than the 300 a second that filled the default buffer; junk
// as small as a notice leaves no room behind it that a notice could slip
// into by luck.
TEST(StatusSocket, RealNoticesOutlastAFloodBetweenTwoDrains) {
    constexpr int kJunk = 10000;
    constexpr int kChargedPerDatagram = 900;  // what the kernel counts for a small datagram
    if (UdpSocket().SetReceiveBuffer(STATUS_RECEIVE_BUFFER) < kJunk * kChargedPerDatagram) {
        GTEST_SKIP() << "receive buffers are capped below the flood at net.core.rmem_max here; "
                     << "a larger cap or CAP_NET_ADMIN gives the status socket what it asks for";
    }
    UdpSocket receiver;
    ASSERT_TRUE(BindStatusSocket(receiver, 0));
    const std::uint16_t port = receiver.LocalPort();
    UdpSocket flooder;
    UdpSocket service;
    std::vector<std::uint8_t> junk(16, 0x5A);
    int realSent = 0;
    for (int i = 0; i < kJunk; ++i) {
        ASSERT_TRUE(flooder.SendTo(junk, "127.0.0.1", port)) << i;
        if (i % 2500 == 2499) {
            std::vector<std::uint8_t> notice(16, 0);
            WriteInt32LE(notice.data(), SVC_CONNECTION);
            WriteInt32LE(notice.data() + 12, realSent);
            ASSERT_TRUE(service.SendTo(notice, "127.0.0.1", port));
            ++realSent;
        }
    }
    std::vector<std::uint8_t> buffer(NOTICE_BUFFER_SIZE);
    int junkSeen = 0;
    std::vector<std::int32_t> real;
    while (receiver.WaitReadable(std::chrono::microseconds(50))) {
        const std::optional<UdpSocket::Received> got = receiver.ReceiveFrom(buffer);
        if (!got) {
            break;
        }
        const ServiceDatagram datagram(std::span(buffer.data(), got->size));
        if (datagram.code() == SVC_CONNECTION) {
            real.push_back(datagram.ReadInt32(12));
        } else {
            ++junkSeen;
        }
    }
    EXPECT_EQ(junkSeen, kJunk);
    EXPECT_EQ(real, (std::vector<std::int32_t>{0, 1, 2, 3}));
}

TEST(LocalSender, LoopbackAndEveryOwnAddressAreLocal) {
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_TRUE(IsLocalSender(loopback));

    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface may have no address, so the pointer is tested first, and the family has to
        // be AF_INET before the cast to sockaddr_in is valid.
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            const auto* own = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            EXPECT_TRUE(IsLocalAddress(own->sin_addr)) << entry->ifa_name;
        }
    }
    // getifaddrs allocates the list, and the caller has to free it once the last entry has been
    // read.
    freeifaddrs(list);

    // The address is still loopback and the family alone differs, so the refusal shows that the
    // family is checked too.
    sockaddr_in wrongFamily = loopback;
    wrongFamily.sin_family = AF_UNSPEC;
    EXPECT_FALSE(IsLocalSender(wrongFamily));
}

}  // namespace
