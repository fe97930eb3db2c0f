// Who the window takes for the service: the holder of 127.0.0.1:13012 is
// believed only when it is root, the window's own account or `pylonwatch`,
// on IPv4 or on IPv6's ::, and a request goes to no other holder. The
// accounts are children that drop their ids (root needed for them); the
// window's own account here is one the test picks.
#include "link/ServiceAccount.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "link/SenderCheck.h"
#include "link/ServiceCodes.h"
#include "link/ServiceLink.h"
#include "link/UdpSocket.h"
#include "tests/support/AccountSocket.h"

namespace {

constexpr uid_t kOwnUid = 4321;
constexpr uid_t kAnotherUser = 4242;
constexpr uid_t kWwwData = 33;

enum class Holder {
    Nobody,
    Root,
    OwnAccount,
    Pylonwatch,
    AnotherUser,
    WwwData,
    WwwDataIpv6,
    PylonwatchIpv6
};
struct HolderCase {
    const char* name;
    Holder holder;
    ServiceHolder::Kind kind;
};

// A socket on the service port as the row says; root's is this process's.
struct HeldPort {
    std::unique_ptr<AccountSocket> child;
    std::optional<UdpSocket> own;
};

HeldPort Hold(Holder holder) {
    HeldPort held;
    const auto as = [&](uid_t uid, gid_t gid, AccountSocket::Kind kind) {
        held.child = std::make_unique<AccountSocket>(uid, gid, kind, SERVICE_PORT);
    };
    const std::optional<AccountSocket::Ids> service = AccountSocket::ServiceAccount();
    switch (holder) {
        case Holder::Nobody:
            break;
        case Holder::Root:
            held.own.emplace();
            held.own->Bind(SERVICE_PORT, INADDR_LOOPBACK);
            break;
        case Holder::OwnAccount:
            as(kOwnUid, kOwnUid, AccountSocket::Kind::Udp);
            break;
        case Holder::Pylonwatch:
        case Holder::PylonwatchIpv6:
            if (service) {
                as(service->uid, service->gid,
                   holder == Holder::Pylonwatch ? AccountSocket::Kind::Udp
                                                : AccountSocket::Kind::Udp6);
            }
            break;
        case Holder::AnotherUser:
            as(kAnotherUser, kAnotherUser, AccountSocket::Kind::Udp);
            break;
        case Holder::WwwData:
            as(kWwwData, kWwwData, AccountSocket::Kind::Udp);
            break;
        case Holder::WwwDataIpv6:
            as(kWwwData, kWwwData, AccountSocket::Kind::Udp6);
            break;
    }
    return held;
}

class ServiceHolders : public testing::TestWithParam<HolderCase> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "sockets of other accounts need root";
        }
        ASSERT_TRUE(AccountSocket::ServiceAccount()) << "the account pylonwatch cannot be made";
        m_held = Hold(GetParam().holder);
        if (GetParam().holder != Holder::Nobody) {
            ASSERT_TRUE((m_held.child && m_held.child->IsOpen()) ||
                        (m_held.own && m_held.own->LocalPort() == SERVICE_PORT));
        }
    }
    HeldPort m_held;
};

TEST_P(ServiceHolders, AreBelievedOnlyWhenRootOwnOrPylonwatch) {
    const ServiceHolder holder = FindServiceHolder(kOwnUid);
    EXPECT_EQ(holder.kind, GetParam().kind);
}

// A notice from the holder's own socket counts only when the holder is
// believed (root and the window's own account count wherever they send
// from).
TEST_P(ServiceHolders, NoticesFromTheHolderCountOnlyWhenItIsBelieved) {
    if (!m_held.child) {
        GTEST_SKIP() << "no child socket in this row";
    }
    UdpSocket window;
    ASSERT_TRUE(BindStatusSocket(window, 0));
    const std::vector<std::uint8_t> notice = {5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_TRUE(m_held.child->SendTo(notice, window.LocalPort()));
    ASSERT_TRUE(window.WaitReadable(std::chrono::seconds(5)));
    std::uint8_t buffer[64];
    const auto received = window.ReceiveFrom(buffer);
    ASSERT_TRUE(received);
    SenderCheck check(window.LocalPort(), kOwnUid);
    EXPECT_EQ(check.Check(received->sender) == SenderCheck::Verdict::Trusted,
              GetParam().kind == ServiceHolder::Kind::Believed);
}

// clang-format off
const HolderCase kHolders[] = {
    {"NoService",            Holder::Nobody,         ServiceHolder::Kind::None},
    {"Root",                 Holder::Root,           ServiceHolder::Kind::Believed},
    {"OwnAccount",           Holder::OwnAccount,     ServiceHolder::Kind::Believed},
    {"Pylonwatch",           Holder::Pylonwatch,     ServiceHolder::Kind::Believed},
    {"PylonwatchOnIpv6",     Holder::PylonwatchIpv6, ServiceHolder::Kind::Believed},
    {"AnotherUser",          Holder::AnotherUser,    ServiceHolder::Kind::Foreign},
    {"LowUidSystemAccount",  Holder::WwwData,        ServiceHolder::Kind::Foreign},
    {"LowUidSystemAccountOnIpv6", Holder::WwwDataIpv6, ServiceHolder::Kind::Foreign},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Holders, ServiceHolders, testing::ValuesIn(kHolders),
                         [](const auto& info) { return std::string(info.param.name); });

// The system service sends from a socket of its own, not from the port: its
// account's notices count while the port is held by that account or by root
// (systemd's socket unit binds it and hands it over), and never while anyone
// else holds it or nobody does.
struct ServiceSenderCase {
    const char* name;
    Holder holder;
    bool believed;
};

class ServiceAccountSender : public testing::TestWithParam<ServiceSenderCase> {};

TEST_P(ServiceAccountSender, CountsWhileRootOrItselfHoldsThePort) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "sockets of other accounts need root";
    }
    const std::optional<AccountSocket::Ids> service = AccountSocket::ServiceAccount();
    ASSERT_TRUE(service) << "the account pylonwatch cannot be made";
    HeldPort held = Hold(GetParam().holder);
    AccountSocket sender(service->uid, service->gid, AccountSocket::Kind::Udp);
    ASSERT_TRUE(sender.IsOpen());
    UdpSocket window;
    ASSERT_TRUE(BindStatusSocket(window, 0));
    const std::vector<std::uint8_t> notice = {5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_TRUE(sender.SendTo(notice, window.LocalPort()));
    ASSERT_TRUE(window.WaitReadable(std::chrono::seconds(5)));
    std::uint8_t buffer[64];
    const auto received = window.ReceiveFrom(buffer);
    ASSERT_TRUE(received);
    SenderCheck check(window.LocalPort(), kOwnUid);
    EXPECT_EQ(check.Check(received->sender) == SenderCheck::Verdict::Trusted,
              GetParam().believed);
}

// clang-format off
const ServiceSenderCase kServiceSenders[] = {
    {"RootHoldsThePort",       Holder::Root,        true},
    {"ItHoldsThePort",         Holder::Pylonwatch,  true},
    {"NobodyHoldsThePort",     Holder::Nobody,      false},
    {"TheUserServiceHoldsIt",  Holder::OwnAccount,  false},
    {"AnotherUserHoldsIt",     Holder::AnotherUser, false},
    {"ALowUidAccountHoldsIt",  Holder::WwwData,     false},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Holders, ServiceAccountSender, testing::ValuesIn(kServiceSenders),
                         [](const auto& info) { return std::string(info.param.name); });

// The request is sent only to a believed holder: nothing reaches another
// account's socket on the port (its queue stays empty), while the process's
// own (root's) socket gets it.
struct SendCase {
    const char* name;
    Holder holder;
    bool sent;
};

class RequestsTo : public testing::TestWithParam<SendCase> {};

TEST_P(RequestsTo, GoOnlyToABelievedHolder) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "sockets of other accounts need root";
    }
    ASSERT_TRUE(AccountSocket::ServiceAccount());
    HeldPort held = Hold(GetParam().holder);
    const ServiceHolder holder = SendServiceCode(SVC_GET_SETTINGS);
    EXPECT_EQ(holder.believed(), GetParam().sent);
    if (held.own) {
        EXPECT_EQ(held.own->WaitReadable(std::chrono::milliseconds(500)), GetParam().sent);
    } else {
        ASSERT_TRUE(held.child && held.child->IsOpen());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(held.child->Waiting() > 0, GetParam().sent);
    }
}

// clang-format off
const SendCase kSends[] = {
    {"ToRoot",                Holder::Root,        true},
    {"ToPylonwatch",          Holder::Pylonwatch,  true},
    {"NotToAnotherUser",      Holder::AnotherUser, false},
    {"NotToALowUidAccount",   Holder::WwwData,     false},
    {"NotToALowUidAccountOnIpv6", Holder::WwwDataIpv6, false},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Holders, RequestsTo, testing::ValuesIn(kSends),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether this account's change would be taken, and what it is told when not.
struct ChangeCase {
    const char* name;
    ServiceHolder::Kind kind;
    uid_t holder;
    uid_t own;
    bool member;
    bool taken;
    const char* says;
};

// clang-format off
const ChangeCase kChanges[] = {
    {"OwnService",              ServiceHolder::Kind::Believed, 1000, 1000, false, true,  ""},
    {"RootAnywhere",            ServiceHolder::Kind::Believed, 103,  0,    false, true,  ""},
    {"SystemServiceMember",     ServiceHolder::Kind::Believed, 103,  1000, true,  true,  ""},
    {"SystemServiceNonMember",  ServiceHolder::Kind::Believed, 103,  4321, false, false, "adduser 4321 pylonwatch"},
    {"RootsServiceNonMember",   ServiceHolder::Kind::Believed, 0,    4321, false, false, "next login"},
    {"ForeignHolder",           ServiceHolder::Kind::Foreign,  33,   4321, true,  false, "sends it nothing"},
    {"UnknownHolder",           ServiceHolder::Kind::Unknown,  0,    4321, true,  false, "cannot tell"},
    {"NoServiceNothingToRefuse", ServiceHolder::Kind::None,    0,    4321, false, true,  ""},
};
// clang-format on

class Changes : public testing::TestWithParam<ChangeCase> {};

TEST_P(Changes, AreRefusedInWordsBeforeAnythingIsSent) {
    const ChangeCase& c = GetParam();
    ServiceHolder holder;
    holder.kind = c.kind;
    holder.uid = c.holder;
    const std::string refusal = ChangeRefusal(holder, c.own, c.member);
    EXPECT_EQ(refusal.empty(), c.taken) << refusal;
    EXPECT_NE(refusal.find(c.says), std::string::npos) << refusal;
}

INSTANTIATE_TEST_SUITE_P(Cases, Changes, testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
