// Which accounts may send the service requests: its own and root always, the
// members of its group only for a service run for the whole machine; and
// which requests change something.
#include "service/requests/RequestPolicy.h"

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "link/OwnCodes.h"
#include "link/ServiceCodes.h"
#include "link/UdpSocket.h"
#include "tests/support/AccountSocket.h"

namespace {

constexpr uid_t kOwnUid = 4321;

uid_t Nobody() {
    const passwd* entry = ::getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}

struct AccountCase {
    const char* name;
    bool systemWide;
    uid_t uid;
    bool allowed;
};

class RequestPolicyAccounts : public testing::TestWithParam<AccountCase> {};

// The group here is nobody's own primary group, so nobody is its member.
TEST_P(RequestPolicyAccounts, AllowsOwnRootAndTheGroupOnlyWhenSystemWide) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const group* primary = ::getgrgid(nobody->pw_gid);
    ASSERT_NE(primary, nullptr);
    RequestPolicy policy(GetParam().systemWide, kOwnUid, primary->gr_name);
    EXPECT_EQ(policy.Allowed(GetParam().uid), GetParam().allowed);
}

// clang-format off
const AccountCase kAccounts[] = {
    {"OwnAccount",              false, kOwnUid,      true},
    {"Root",                    false, 0,            true},
    {"GroupMemberNotSystemWide", false, Nobody(),    false},
    {"GroupMemberSystemWide",   true,  Nobody(),     true},
    {"NoAccountSystemWide",     true,  kOwnUid + 1,  false},
    {"OwnAccountSystemWide",    true,  kOwnUid,      true},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Accounts, RequestPolicyAccounts, testing::ValuesIn(kAccounts),
                         [](const auto& info) { return info.param.name; });

TEST(RequestPolicyTest, OnlySettingsClearingAndHostQueriesChangeSomething) {
    for (const std::int32_t code : {SVC_PUT_SETTINGS, SVC_CLEAR_EVENT_LOG, SVC_QUERY_HOSTS}) {
        EXPECT_TRUE(RequestPolicy::Changes(code)) << code;
    }
    for (const std::int32_t code : {SVC_GET_SETTINGS, SVC_GET_EVENT_LOG, SVC_MONITOR_OPEN, 0, 77}) {
        EXPECT_FALSE(RequestPolicy::Changes(code)) << code;
    }
}

// Within one drain the owner of a sender's port is asked once for its reads;
// a change is judged by whoever holds the port at that moment, as the port
// may have been closed and taken by another account in between.
TEST(RequestPolicyTest, AChangeIsJudgedByWhoHoldsTheSendersPortNow) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a socket of another account needs root";
    }
    RequestPolicy policy(/*systemWide=*/true, 0, "no-such-group-of-pylonwatch");
    policy.Forget(std::chrono::steady_clock::now());
    UdpSocket mine;
    ASSERT_TRUE(mine.Bind(0, INADDR_LOOPBACK));
    sockaddr_in sender{};
    sender.sin_family = AF_INET;
    sender.sin_port = htons(mine.LocalPort());
    sender.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const RequestPolicy::Decision read = policy.Decide(SVC_GET_SETTINGS, sender);
    EXPECT_TRUE(read.take);
    EXPECT_EQ(read.uid, std::optional<uid_t>(0));
    EXPECT_TRUE(read.mayChange);
    const std::uint16_t port = mine.LocalPort();
    mine.Close();
    AccountSocket theirs(AccountSocket::NobodyUid(), AccountSocket::NobodyGid(),
                         AccountSocket::Kind::Udp, port);
    ASSERT_TRUE(theirs.IsOpen());
    const RequestPolicy::Decision change = policy.Decide(SVC_PUT_SETTINGS, sender);
    EXPECT_FALSE(change.take);
    EXPECT_EQ(change.uid, std::optional<uid_t>(AccountSocket::NobodyUid()));
    EXPECT_FALSE(change.mayChange);
}

// A window's report of its session end speaks for the account of the socket
// it came from: taken with that account while the socket can be identified,
// dropped once it cannot, whoever may send other requests.
TEST(RequestPolicyTest, ASessionEndReportNeedsAKnownSender) {
    for (const bool systemWide : {false, true}) {
        RequestPolicy policy(systemWide, ::geteuid());
        UdpSocket window;
        ASSERT_TRUE(window.Bind(0, INADDR_LOOPBACK));
        sockaddr_in sender{};
        sender.sin_family = AF_INET;
        sender.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sender.sin_port = htons(window.LocalPort());
        const RequestPolicy::Decision known = policy.Decide(SVC_SESSION_END, sender);
        EXPECT_TRUE(known.take) << known.why;
        ASSERT_TRUE(known.uid);
        EXPECT_EQ(*known.uid, ::geteuid());
        window.Close();
        policy.Forget();
        const RequestPolicy::Decision gone = policy.Decide(SVC_SESSION_END, sender);
        EXPECT_FALSE(gone.take);
        EXPECT_FALSE(gone.uid);
        // A request that only reads is still answered from a socket gone.
        EXPECT_TRUE(policy.Decide(SVC_GET_SETTINGS, sender).take);
    }
    EXPECT_TRUE(RequestPolicy::SpeaksForItsAccount(SVC_SESSION_END));
    EXPECT_FALSE(RequestPolicy::SpeaksForItsAccount(SVC_MONITOR_OPEN));
}

}  // namespace
