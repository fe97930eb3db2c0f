// The status socket's intake on a real loopback socket: what each sender's
// datagrams become (queued, or dropped before they cost an entry), batches of
// bounded size, losses noticed from the kernel's drop count and from the
// queue's budget, and the queue's memory given back once it drains.
#include "status/NoticeIntake.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/ServiceCodes.h"
#include "link/UdpSocket.h"
#include "status/NoticeQueue.h"
#include "tests/status/NoticeTestSupport.h"
#include "tests/support/AccountSocket.h"

namespace {

using pwtest::Bytes;

class IntakeTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_socket.Bind(0, INADDR_LOOPBACK));
        m_port = m_socket.LocalPort();
        m_intake = std::make_unique<NoticeIntake>(m_socket.fd(), m_port);
    }

    // Everything queued, marks as empty vectors.
    std::vector<Bytes> Drain() {
        std::vector<Bytes> out;
        std::span<const std::uint8_t> bytes;
        for (NoticeQueue::Kind kind;
             (kind = m_intake->Queue().Pop(bytes)) != NoticeQueue::Kind::Empty;) {
            out.emplace_back(bytes.begin(), bytes.end());
        }
        return out;
    }

    bool WaitForData() { return m_socket.WaitReadable(std::chrono::seconds(5)); }

    UdpSocket m_socket;
    std::uint16_t m_port = 0;
    std::unique_ptr<NoticeIntake> m_intake;
};

enum class Sender { OwnAccount, Nobody, Closed };
struct SenderCase {
    const char* name;
    Sender sender;
    Bytes datagram;
    bool queued;
};

class IntakeSenders : public IntakeTest, public testing::WithParamInterface<SenderCase> {};

TEST_P(IntakeSenders, QueuesOnlyHandledCodesFromBelievedSockets) {
    const SenderCase& c = GetParam();
    std::optional<UdpSocket> own;
    std::unique_ptr<AccountSocket> nobody;
    if (c.sender == Sender::Nobody) {
        nobody = std::make_unique<AccountSocket>(
            AccountSocket::NobodyUid(), AccountSocket::NobodyGid(), AccountSocket::Kind::Udp);
        ASSERT_TRUE(nobody->SendTo(c.datagram, m_port));
    } else {
        own.emplace();
        ASSERT_TRUE(own->SendTo(c.datagram, "127.0.0.1", m_port));
        if (c.sender == Sender::Closed) {
            own->Close();
        }
    }
    ASSERT_TRUE(WaitForData());
    EXPECT_EQ(m_intake->ReadBatch(), 1U);
    const std::vector<Bytes> queued = Drain();
    if (c.queued) {
        EXPECT_EQ(queued, std::vector<Bytes>{c.datagram});
    } else {
        EXPECT_TRUE(queued.empty());
    }
    EXPECT_FALSE(m_intake->TakeLoss()) << "a datagram dropped on purpose is no loss";
}

// clang-format off
const SenderCase kSenderCases[] = {
    {"OwnEvent",            Sender::OwnAccount, pwtest::EventNotice(1),          true},
    {"OwnConnection",       Sender::OwnAccount, pwtest::Connection(1),           true},
    {"OwnCountdown",        Sender::OwnAccount, pwtest::Countdown(30),           true},
    {"OwnCloseMonitor",     Sender::OwnAccount, pwtest::MakeDatagram(SVC_CLOSE_MONITOR, 8), true},
    {"OwnEventLogReply",    Sender::OwnAccount, pwtest::MakeDatagram(SVC_GET_EVENT_LOG, 12, {{4, 4}}), true},
    {"OwnJunkCode",         Sender::OwnAccount, pwtest::MakeDatagram(0x77777777, 16), false},
    {"OwnLateSettings",     Sender::OwnAccount, pwtest::MakeDatagram(SVC_GET_SETTINGS, 288), false},
    {"OwnTooShort",         Sender::OwnAccount, Bytes{5, 0},                     false},
    {"NobodyEvent",         Sender::Nobody,     pwtest::EventNotice(1),          false},
    {"NobodyCloseMonitor",  Sender::Nobody,     pwtest::MakeDatagram(SVC_CLOSE_MONITOR, 8), false},
    {"NobodyEventLogReply", Sender::Nobody,     pwtest::MakeDatagram(SVC_GET_EVENT_LOG, 12, {{4, 4}}), false},
    {"ClosedEvent",         Sender::Closed,     pwtest::EventNotice(1),          false},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Senders, IntakeSenders, testing::ValuesIn(kSenderCases),
                         [](const auto& info) { return info.param.name; });

// Each datagram is queued whole, whatever its length up to the largest UDP
// payload, and never with more bytes than arrived.
class IntakeLengths : public IntakeTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(IntakeLengths, QueuesTheDatagramWhole) {
    Bytes sent = pwtest::MakeDatagram(SVC_EVENT, GetParam());
    for (std::size_t i = 4; i < sent.size(); ++i) {
        sent[i] = 0xA5;
    }
    UdpSocket sender;
    ASSERT_TRUE(sender.SendTo(sent, "127.0.0.1", m_port));
    ASSERT_TRUE(WaitForData());
    EXPECT_EQ(m_intake->ReadBatch(), 1U);
    EXPECT_EQ(Drain(), std::vector<Bytes>{sent});
    EXPECT_EQ(m_intake->ReadBatch(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Lengths, IntakeLengths,
                         testing::Values(4, 8, 12, 1032, 8192, MAX_UDP_PAYLOAD),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

// A wake-up reads one bounded batch; what is left waits for the next, in order.
TEST_F(IntakeTest, ReadsABoundedBatchPerWakeUpInOrder) {
    UdpSocket sender;
    const std::size_t count = NoticeIntake::kBatch + 5;
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(
            sender.SendTo(pwtest::EventNotice(static_cast<std::int32_t>(i)), "127.0.0.1", m_port));
    }
    ASSERT_TRUE(WaitForData());
    EXPECT_EQ(m_intake->ReadBatch(), NoticeIntake::kBatch);
    m_intake->ReadWaiting(10);
    const std::vector<Bytes> queued = Drain();
    ASSERT_EQ(queued.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(queued[i], pwtest::EventNotice(static_cast<std::int32_t>(i))) << i;
    }
    EXPECT_EQ(m_intake->ReadBatch(), 0U);
    EXPECT_EQ(m_intake->counts().taken, count);
}

// The kernel drops datagrams once the socket's buffer is full: the next look
// says notices were lost, once.
TEST_F(IntakeTest, KernelDropsAreALoss) {
    const int smallest = 1;  // the kernel raises it to its minimum
    ASSERT_EQ(setsockopt(m_socket.fd(), SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest), 0);
    UdpSocket sender;
    // Far more than the smallest buffer holds.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(sender.SendTo(pwtest::EventNotice(1), "127.0.0.1", m_port));
    }
    EXPECT_TRUE(m_intake->TakeLoss());
    EXPECT_FALSE(m_intake->TakeLoss());
    m_intake->ReadWaiting(100);
    EXPECT_GT(m_intake->counts().taken, 0U);
}

// Beyond the queue's budget a notice is dropped, and that is a loss too; the
// queue's memory goes back once it is drained.
TEST_F(IntakeTest, AFullQueueIsALossAndItsMemoryGoesBack) {
    const int big = 64 * 1024 * 1024;
    setsockopt(m_socket.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    UdpSocket sender;
    const Bytes large = pwtest::MakeDatagram(SVC_GET_EVENT_LOG, 60000);
    const std::size_t fit = NoticeQueue::kBudget / (large.size() + NoticeQueue::kEntryCost);
    std::size_t sent = 0;
    while (m_intake->counts().overflow == 0 && sent < 2 * fit) {
        ASSERT_TRUE(sender.SendTo(large, "127.0.0.1", m_port));
        ++sent;
        ASSERT_TRUE(WaitForData());
        m_intake->ReadWaiting(1);
    }
    EXPECT_EQ(m_intake->counts().taken, fit);
    EXPECT_EQ(m_intake->counts().overflow, 1U);
    EXPECT_GT(m_intake->Queue().Capacity(), NoticeQueue::kBudget / 2);
    EXPECT_TRUE(m_intake->TakeLoss());
    EXPECT_EQ(Drain().size(), fit);
    EXPECT_LE(m_intake->Queue().Capacity(), NoticeQueue::kKeptCapacity);
}

// A mark keeps its place among the notices.
TEST(NoticeQueueTest, MarksKeepTheirPlace) {
    NoticeQueue queue;
    ASSERT_TRUE(queue.Push(pwtest::EventNotice(1)));
    queue.PushMark();
    ASSERT_TRUE(queue.Push(pwtest::EventNotice(3)));
    std::span<const std::uint8_t> bytes;
    EXPECT_EQ(queue.Pop(bytes), NoticeQueue::Kind::Notice);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), pwtest::EventNotice(1));
    EXPECT_EQ(queue.Pop(bytes), NoticeQueue::Kind::Mark);
    EXPECT_EQ(queue.Pop(bytes), NoticeQueue::Kind::Notice);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), pwtest::EventNotice(3));
    EXPECT_EQ(queue.Pop(bytes), NoticeQueue::Kind::Empty);
    EXPECT_TRUE(queue.IsEmpty());
}

}  // namespace
