// What the service lets each account read, and how often: the settings
// without their secrets, the per-account limits on reads, and which holder
// of the service port a user's service steps aside for.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "link/SettingsRecord.h"
#include "service/requests/PortHolder.h"
#include "service/requests/ReaderSettings.h"
#include "service/requests/RequestLimiter.h"

namespace {

using namespace std::chrono_literals;
using Clock = RequestLimiter::Clock;

TEST(WithoutSecrets, ClearsEveryByteOfTheCommunityAndTheProgramAndNothingElse) {
    SettingsRecord record;
    // The fill is non-zero so that a byte cleared by mistake outside the two fields shows up; in a
    // record of zeros it would pass unnoticed.
    std::fill(record.bytes().begin(), record.bytes().end(), std::uint8_t{0x5a});
    ASSERT_TRUE(record.setCommunityName("private"));
    ASSERT_TRUE(record.setRunProgramPath("/usr/local/sbin/ups-cleanup"));
    const SettingsRecord seen = WithoutSecrets(record);
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i) {
        const bool secret =
            (i >= SettingsRecord::kCommunityNameOffset &&
             i < SettingsRecord::kCommunityNameOffset + SettingsRecord::kCommunityNameSize) ||
            (i >= SettingsRecord::kRunProgramPathOffset &&
             i < SettingsRecord::kRunProgramPathOffset + SettingsRecord::kRunProgramPathSize);
        // Each field runs from its offset up to, but not including, offset plus size. The whole
        // field must be zero, also past the end of the short texts set above, and a byte outside
        // both must equal the input's.
        EXPECT_EQ(seen.bytes()[i], secret ? 0 : record.bytes()[i]) << "byte " << i;
    }
    EXPECT_EQ(seen.communityName(), "");
    EXPECT_EQ(seen.runProgramPath(), "");
}

// One account's reads in a row, all at one moment, then later.
struct LimitCase {
    // Used as the last part of the test's name, so it must be unique within the table and hold
    // only letters and digits.
    const char* name;
    std::optional<uid_t> account;
    bool limitedEventLog;
    int burst;                      // requests at t = 0
    int admittedAtOnce;             // of them answered
    std::chrono::milliseconds later;  // one more request then
    bool laterAdmitted;
};

// clang-format off
const LimitCase kLimits[] = {
    {"ReadsUpToTheBurst",            1000,         false, 20,  20, 0ms,   false},
    {"AFloodGetsTheBurstOnly",       1000,         false, 500, 20, 0ms,   false},
    {"TheBucketFillsAgain",          1000,         false, 500, 20, 100ms, true},
    {"UnknownSocketsShareOneBucket", std::nullopt, false, 500, 20, 0ms,   false},
    {"EventLogToOthersOnceASecond",  1000,         true,  5,   1,  999ms, false},
    {"EventLogToOthersAfterASecond", 1000,         true,  5,   1,  1s,    true},
};
// clang-format on

class ReadLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(ReadLimit, AnswersEachAccountWithinItsLimit) {
    RequestLimiter limiter;
    const Clock::time_point start = Clock::now();
    int admitted = 0;
    // The whole burst carries one time point, so nothing refills in between and the count does not
    // depend on how fast the test runs: of 500 requests 20 are admitted and 480 refused.
    for (int i = 0; i < GetParam().burst; ++i) {
        admitted += limiter.Admit(GetParam().account, GetParam().limitedEventLog, start) ? 1 : 0;
    }
    EXPECT_EQ(admitted, GetParam().admittedAtOnce);
    // A case with 0ms makes no later request, and its laterAdmitted is not looked at.
    if (GetParam().later > 0ms) {
        // Refused requests must not hold back the refill: after 480 refusals, one more request
        // passes 100ms later. For the limited event log the full second counts as enough: 999ms is
        // refused, 1s is admitted.
        EXPECT_EQ(limiter.Admit(GetParam().account, GetParam().limitedEventLog,
                                start + GetParam().later),
                  GetParam().laterAdmitted);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadLimit, testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadLimit, AFloodFromOneAccountLeavesTheOthersAnswered) {
    RequestLimiter limiter;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 100000; ++i) {
        // The flood runs from 0 to 999,990 microseconds, so the checks at one second come after it
        // and the limiter is given times that only go forward.
        limiter.Admit(1001, false, start + std::chrono::microseconds(i * 10));
        limiter.Admit(std::nullopt, true, start + std::chrono::microseconds(i * 10));
    }
    // These three accounts have not asked before, so a refusal could only come from a limit shared
    // with the flood. The last two ask for the limited event log, as the unknown sockets did, and
    // would fail if one bucket served them all.
    EXPECT_TRUE(limiter.Admit(1000, false, start + 1s));
    EXPECT_TRUE(limiter.Admit(0, true, start + 1s));
    EXPECT_TRUE(limiter.Admit(1002, true, start + 1s));
}

TEST(ReadLimit, DropsAreReportedPerAccountAtMostEveryTenSeconds) {
    RequestLimiter limiter;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(limiter.NextReport());
    // The burst of 20 passes, which leaves the 5 drops named in the report.
    for (int i = 0; i < 25; ++i) {
        limiter.Admit(1001, false, start);
    }
    ASSERT_TRUE(limiter.NextReport());
    const std::vector<std::string> first = limiter.TakeReport(start);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].find("dropped 5 requests over the rate limit from account 1001"),
              std::string::npos)
        << first[0];
    // The second since the first burst has given back 10 requests, so 10 of these 30 pass and 20
    // are dropped.
    for (int i = 0; i < 30; ++i) {
        limiter.Admit(1001, false, start + 1s);
    }
    // Asking one second too early returns nothing but must keep the count: the same 20 drops come
    // out at ten seconds, without the 5 already reported.
    EXPECT_TRUE(limiter.TakeReport(start + 9s).empty());
    const std::vector<std::string> second = limiter.TakeReport(start + 10s);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].find("dropped 20 requests"), std::string::npos) << second[0];
    EXPECT_FALSE(limiter.NextReport());
}

TEST(ReadLimit, KeepsNoMoreThanItNeedsOfManyAccounts) {
    RequestLimiter limiter;
    const Clock::time_point start = Clock::now();
    for (uid_t uid = 1; uid <= 5000; ++uid) {
        limiter.Admit(uid, false, start + std::chrono::milliseconds(uid * 10));
    }
    // The accounts ask once each, 10ms apart, over 50 seconds. Without forgetting idle ones the
    // limiter would hold 5000; the bound leaves room for about the last eleven seconds of them.
    EXPECT_LE(limiter.AccountsKept(), 1100u);
}

// Who holds the service port, and whether a user's service steps aside.
struct HolderCase {
    const char* name;
    std::optional<uid_t> holder;
    std::optional<uid_t> serviceAccount;
    HeldPort answer;
};

// The account of the user's service that finds the port taken. It differs from the other uids in
// the table, so a match with it can only mean the service's own account.
constexpr uid_t kOwn = 1000;

// clang-format off
const HolderCase kHolders[] = {
    {"Root",                   0,            107,          HeldPort::StepAside},
    {"ItsOwnAccount",          kOwn,         107,          HeldPort::StepAside},
    {"TheServiceAccount",      107,          107,          HeldPort::StepAside},
    {"AnotherUser",            1001,         107,          HeldPort::Fail},
    {"ALowUidSystemAccount",   33,           107,          HeldPort::Fail},
    {"NoServiceAccountAtAll",  107,          std::nullopt, HeldPort::Fail},
    {"UnknownHolder",          std::nullopt, 107,          HeldPort::Fail},
};
// clang-format on

class PortHolderRule : public testing::TestWithParam<HolderCase> {};

// Stepping aside needs a known holder that is root, the user's own account or the service account.
// Uid 33 shows that a low number alone is not enough, and 107 stops counting once no service
// account is given.
TEST_P(PortHolderRule, StepsAsideOnlyForWhoWatchesRightly) {
    EXPECT_EQ(ForPortHolder(GetParam().holder, kOwn, GetParam().serviceAccount),
              GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortHolderRule, testing::ValuesIn(kHolders),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
