// Which senders the program believes, asked of the kernel on real loopback
// sockets: its own account's (here an account the test picks, held by a
// child), root's, and neither nobody's nor a closed socket's. Dropped
// datagrams are reported at most once a minute.
#include "link/SenderCheck.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "link/UdpSocket.h"
#include "tests/support/AccountSocket.h"

namespace {

// The account the checking program runs as in these tests: neither root nor
// nobody, so each of the three is told apart.
constexpr uid_t kOwnUid = 4321;

// Root and Closed send from the test process itself, the other four from a child holding the
// account's ids. Closed differs from Root only in that its socket is gone by the time the sender
// is checked.
enum class Sender { Own, OwnIpv6, Root, Nobody, NobodyIpv6, Closed };
struct SenderCase {
    const char* name;
    Sender sender;
    SenderCheck::Verdict verdict;
};

class SenderCheckTest : public testing::TestWithParam<SenderCase> {};

// Each row sends one datagram to a loopback receiver on a port the kernel picks, then hands the
// sender address it arrived with to the check. The payload never reaches Check, so the verdict
// rests on the address alone.
TEST_P(SenderCheckTest, BelievesOwnAccountAndRootOnly) {
    UdpSocket receiver;
    ASSERT_TRUE(receiver.Bind(0, INADDR_LOOPBACK));
    const std::vector<std::uint8_t> bytes = {5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    // Both holders are declared outside the switch so that the sending socket stays open until
    // Check has run. Were it destroyed at the end of its case, the other rows would be in the same
    // state as Closed.
    std::unique_ptr<AccountSocket> child;
    std::optional<UdpSocket> here;
    switch (GetParam().sender) {
        case Sender::Own:
        case Sender::OwnIpv6:
            // An IPv6 socket sends to 127.0.0.1 through ::ffff:127.0.0.1.
            child = std::make_unique<AccountSocket>(kOwnUid, kOwnUid,
                                                    GetParam().sender == Sender::Own
                                                        ? AccountSocket::Kind::Udp
                                                        : AccountSocket::Kind::Udp6);
            ASSERT_TRUE(child->SendTo(bytes, receiver.LocalPort()));
            break;
        case Sender::Nobody:
        case Sender::NobodyIpv6:
            child = std::make_unique<AccountSocket>(AccountSocket::NobodyUid(),
                                                    AccountSocket::NobodyGid(),
                                                    GetParam().sender == Sender::Nobody
                                                        ? AccountSocket::Kind::Udp
                                                        : AccountSocket::Kind::Udp6);
            ASSERT_TRUE(child->SendTo(bytes, receiver.LocalPort()));
            break;
        case Sender::Root:
        case Sender::Closed:
            // The socket made here belongs to whoever runs the test, so the Root row means
            // something only under uid 0.
            ASSERT_EQ(::geteuid(), 0U) << "the test runs as root";
            here.emplace();
            ASSERT_TRUE(here->SendTo(bytes, "127.0.0.1", receiver.LocalPort()));
            if (GetParam().sender == Sender::Closed) {
                // The datagram is already sent, so it can still be received, but no open socket
                // stands behind its source port any more; the expected verdict is Unknown, not
                // Foreign.
                here->Close();
            }
            break;
    }
    ASSERT_TRUE(receiver.WaitReadable(std::chrono::seconds(5)));
    std::uint8_t buffer[64];
    const auto received = receiver.ReceiveFrom(buffer);
    ASSERT_TRUE(received);
    // The own account is passed in as 4321, not taken from the process, so root's datagram has to
    // be accepted for being root's.
    SenderCheck check(receiver.LocalPort(), kOwnUid);
    EXPECT_EQ(check.Check(received->sender), GetParam().verdict);
}

// clang-format off
const SenderCase kSenders[] = {
    {"OwnAccount",     Sender::Own,        SenderCheck::Verdict::Trusted},
    {"OwnAccountIpv6", Sender::OwnIpv6,    SenderCheck::Verdict::Trusted},
    {"Root",           Sender::Root,       SenderCheck::Verdict::Trusted},
    {"Nobody",         Sender::Nobody,     SenderCheck::Verdict::Foreign},
    {"NobodyIpv6",     Sender::NobodyIpv6, SenderCheck::Verdict::Foreign},
    {"Closed",     Sender::Closed, SenderCheck::Verdict::Unknown},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Senders, SenderCheckTest, testing::ValuesIn(kSenders),
                         [](const auto& info) { return info.param.name; });

TEST(SenderCheckReportTest, AtMostOncePerMinute) {
    SenderCheck check(40000, kOwnUid);
    // Times are handed to DueReport, so the test steps through the minute without sleeping.
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    EXPECT_FALSE(check.DueReport(start)) << "nothing dropped, nothing said";
    check.CountDropped(SenderCheck::Verdict::Foreign);
    check.CountDropped(SenderCheck::Verdict::Unknown);
    // Foreign and Unknown drops share one figure: one of each makes 2.
    const std::optional<std::string> first = check.DueReport(start);
    ASSERT_TRUE(first);
    EXPECT_NE(first->find("dropped 2 datagrams"), std::string::npos) << *first;
    check.CountDropped(SenderCheck::Verdict::Foreign);
    // A drop inside the minute is held back, not lost: at 59 s nothing is due, at exactly 60 s it
    // is.
    EXPECT_FALSE(check.DueReport(start + std::chrono::seconds(59)));
    const std::optional<std::string> second = check.DueReport(start + std::chrono::seconds(60));
    ASSERT_TRUE(second);
    // The reported figure starts again after each report, hence 1 here, while Dropped() keeps the
    // total, 2 + 1 = 3.
    EXPECT_NE(second->find("dropped 1 datagrams"), std::string::npos) << *second;
    EXPECT_EQ(check.Dropped(), 3U);
}

}  // namespace
