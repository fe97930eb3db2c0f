// Which notice change gives which notification, and what the tray shows.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "desktop/NotificationPolicy.h"
#include "desktop/TrayStatus.h"
#include "link/ServiceCodes.h"
#include "status/NoticeState.h"

namespace {

using Kind = NoticeChange::Kind;
using Key = NotificationKey;
using std::chrono::seconds;

// One change at a time (seconds after the start), and the notification it
// should give, if any.
struct Step {
    // Counted from the start of the case, not from the step before: 10 after 2 means that eight
    // more seconds have passed.
    int at;
    NoticeChange change;
    // Empty means that the change must give nothing, which is checked as strictly as a
    // notification.
    std::optional<NotificationRequest> expected;
};

NoticeChange Ev(std::int32_t code, const char* text) { return {Kind::Event, code, text}; }
// Carries no text, so the summary expected when a countdown updates a warning can only come from
// the warning event the policy saw earlier.
NoticeChange Count(std::int32_t secs) { return {Kind::Countdown, secs, {}}; }
// The text is also the summary expected in the notification, so both directions name the same
// host.
NoticeChange Link(bool up) {
    return {up ? Kind::Connected : Kind::Disconnected, 0,
            up ? "192.168.1.10 connected" : "192.168.1.10 disconnected"};
}
// replace is false when a condition begins with no notification open for its key, and true when an
// open one is updated or shown again.
NotificationRequest Crit(Key key, bool replace, const char* summary, const char* body = "") {
    return {key, replace, Urgency::Critical, summary, body};
}
// An end is only expected where its begin was notified, so replace is fixed to true here. The
// withdrawal of a stopped countdown has one more member set, so its case writes the request out in
// full.
NotificationRequest Low(Key key, const char* summary) {
    return {key, true, Urgency::Low, summary, ""};
}

struct PolicyCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits only.
    const char* name;
    // Run in order against one policy, so what a step expects depends on the steps before it. The
    // same AC Normal gives a Low notification after a notified AC Failure and nothing when it
    // comes again.
    std::vector<Step> steps;
};

// clang-format off
const PolicyCase kCases[] = {
    {"BeginsAreCriticalEndsLowAndReplace", {
        {0, Ev(EVT_AC_FAILURE, "AC Failure"),                  Crit(Key::AcFailure, false, "AC Failure")},
        {1, Ev(EVT_BATTERY_LOW, "Battery Low"),                Crit(Key::BatteryLow, false, "Battery Low")},
        {2, Ev(EVT_BATTERY_NORMAL, "Battery Normal"),          Low(Key::BatteryLow, "Battery Normal")},
        {3, Ev(EVT_AC_NORMAL, "AC Normal"),                    Low(Key::AcFailure, "AC Normal")},
        {4, Ev(EVT_UPS_LOST, "Lost connection to UPS"),        Crit(Key::UpsLost, false, "Lost connection to UPS")},
        {5, Ev(EVT_UPS_RECOVERED, "Connection to UPS recovered"), Low(Key::UpsLost, "Connection to UPS recovered")},
        {6, Link(false),                                       Crit(Key::Connection, false, "192.168.1.10 disconnected")},
        {7, Link(true),                                        Low(Key::Connection, "192.168.1.10 connected")},
    }},
    {"EndWithoutNotifiedBeginIsQuiet", {
        {0, Link(true),                                        std::nullopt},
        {1, Ev(EVT_AC_NORMAL, "AC Normal"),                    std::nullopt},
        {2, Ev(EVT_SHUTDOWN_ABORTED, "Scheduled Shutdown Aborted."), std::nullopt},
        {3, Ev(EVT_UPS_RECOVERED, "Connection to UPS recovered"), std::nullopt},
    }},
    {"EndedConditionBeginsAfresh", {
        {0, Ev(EVT_AC_FAILURE, "AC Failure"),                  Crit(Key::AcFailure, false, "AC Failure")},
        {1, Ev(EVT_AC_NORMAL, "AC Normal"),                    Low(Key::AcFailure, "AC Normal")},
        {2, Ev(EVT_AC_NORMAL, "AC Normal"),                    std::nullopt},
        {3, Ev(EVT_AC_FAILURE, "AC Failure"),                  Crit(Key::AcFailure, false, "AC Failure")},
    }},
    {"BeginShownAgainReplacesItsOpenNotification", {
        {0, Ev(EVT_AC_FAILURE, "AC Failure"),                  Crit(Key::AcFailure, false, "AC Failure")},
        {1, Ev(EVT_BATTERY_LOW, "Battery Low"),                Crit(Key::BatteryLow, false, "Battery Low")},
        {2, Ev(EVT_AC_FAILURE, "AC Failure"),                  Crit(Key::AcFailure, true, "AC Failure")},
    }},
    {"UnknownEventsAndWarningEndsOfNothingGiveNothing", {
        {0, Ev(0, ""),                                         std::nullopt},
        {1, Ev(EVT_BATTERY_NORMAL, "Battery Normal"),          std::nullopt},
    }},
    {"WarningShowsTimeLeftUpdatedAtMostEveryTenSeconds", {
        {0,  Count(300),                                       std::nullopt},
        {1,  Ev(EVT_SHUTDOWN_WARNING, "Scheduled Shutdown Warning."),
             Crit(Key::Shutdown, false, "Scheduled Shutdown Warning.", "Time left: 00:05:00")},
        {2,  Count(299),                                       std::nullopt},
        {10, Count(291),                                       std::nullopt},
        {11, Count(290),                                       Crit(Key::Shutdown, true, "Scheduled Shutdown Warning.", "Time left: 00:04:50")},
        {12, Count(289),                                       std::nullopt},
        {30, Count(270),                                       Crit(Key::Shutdown, true, "Scheduled Shutdown Warning.", "Time left: 00:04:30")},
        {41, Ev(EVT_SHUTDOWN_ABORTED, "Scheduled Shutdown Aborted."), Low(Key::Shutdown, "Scheduled Shutdown Aborted.")},
        {60, Count(250),                                       std::nullopt},
    }},
    {"ACountdownStoppedWithoutAnAbortWithdrawsTheWarning", {
        {0,  Count(300),                                       std::nullopt},
        {1,  Ev(EVT_SHUTDOWN_WARNING, "Scheduled Shutdown Warning."),
             Crit(Key::Shutdown, false, "Scheduled Shutdown Warning.", "Time left: 00:05:00")},
        {20, Count(NO_COUNTDOWN),                              NotificationRequest{Key::Shutdown, true, Urgency::Low, "", "", true}},
        {25, Count(NO_COUNTDOWN),                              std::nullopt},
        {30, Count(270),                                       std::nullopt},
        {41, Ev(EVT_SHUTDOWN_ABORTED, "Scheduled Shutdown Aborted."), std::nullopt},
    }},
    {"WarningWithoutCountdownHasNoTimeAndCountdownsBeforeItAreQuiet", {
        {0,  Count(120),                                       std::nullopt},
        {20, Ev(EVT_AC_NORMAL, "AC Normal"),                   std::nullopt},
        {21, Ev(EVT_SHUTDOWN_WARNING, "Scheduled Shutdown Warning."),
             Crit(Key::Shutdown, false, "Scheduled Shutdown Warning.")},
        {40, Count(60),                                        Crit(Key::Shutdown, true, "Scheduled Shutdown Warning.", "Time left: 00:01:00")},
    }},
};
// clang-format on

class NotificationPolicyTest : public ::testing::TestWithParam<PolicyCase> {};

// Plays one case through a fresh policy. In the time-left case the warning at 1 s shows 300 s as
// 00:05:00. The counts at 2 s and 10 s come less than ten seconds later and stay quiet, the one at
// 11 s is exactly ten later and gives 00:04:50, and the one at 30 s is 19 after that and gives
// 00:04:30.
TEST_P(NotificationPolicyTest, GivesTheExpectedNotifications) {
    NotificationPolicy policy;
    // A fixed origin instead of the real clock: the policy is handed its time with each change, so
    // a minute of steps is tested without waiting.
    const NotificationPolicy::Clock::time_point start{};
    for (const Step& step : GetParam().steps) {
        // A failed step does not stop the case. The policy keeps its state between steps, so later
        // failures may only follow from the first one.
        EXPECT_EQ(policy.OnChange(step.change, start + seconds(step.at)), step.expected)
            << "at " << step.at << " s: " << step.change.text << " " << step.change.value;
    }
}

// Names each test after its case instead of its index, so a failure can be found in the table by
// name.
INSTANTIATE_TEST_SUITE_P(Changes, NotificationPolicyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Closing the notification stops the countdown updates but does not end the condition itself: the
// abort is still announced, as a replacement.
TEST(NotificationPolicy, ClosedWarningIsNoLongerUpdatedButItsEndStillComes) {
    NotificationPolicy policy;
    const NotificationPolicy::Clock::time_point start{};
    policy.OnChange(Count(100), start);
    // Without an open warning the silence checked below would prove nothing, so the test stops
    // here if none was given.
    ASSERT_TRUE(policy.OnChange(Ev(EVT_SHUTDOWN_WARNING, "Scheduled Shutdown Warning."), start));
    policy.OnClosedByUser(Key::Shutdown);
    // Fifty seconds are well past the ten-second spacing, so only the closing can explain that no
    // update comes.
    EXPECT_EQ(policy.OnChange(Count(50), start + seconds(50)), std::nullopt);
    EXPECT_EQ(policy.OnChange(Ev(EVT_SHUTDOWN_ABORTED, "Scheduled Shutdown Aborted."),
                              start + seconds(51)),
              Low(Key::Shutdown, "Scheduled Shutdown Aborted."));
}

struct TrayCase {
    // In the order of TrayStateOf's parameters; the rows of the table rely on it.
    bool connected, upsLost, acFailure, batteryLow;
    TrayState state;
};

// The order is Disconnected, UpsLost, BatteryLow, OnBattery, Normal. A low battery counts even
// without an AC failure, and a missing connection hides whatever else is set.
TEST(TrayStatus, MostSeriousConditionWins) {
    // clang-format off
    const TrayCase cases[] = {
        {true,  false, false, false, TrayState::Normal},
        {true,  false, true,  false, TrayState::OnBattery},
        {true,  false, true,  true,  TrayState::BatteryLow},
        {true,  false, false, true,  TrayState::BatteryLow},
        {true,  true,  true,  true,  TrayState::UpsLost},
        {false, true,  true,  true,  TrayState::Disconnected},
        {false, false, false, false, TrayState::Disconnected},
    };
    // clang-format on
    for (const TrayCase& c : cases) {
        EXPECT_EQ(TrayStateOf(c.connected, c.upsLost, c.acFailure, c.batteryLow), c.state)
            << TrayStateText(c.state);
    }
}

TEST(TrayStatus, ToolTipGivesHostStateAndTimeLeftWhileCounting) {
    EXPECT_EQ(TrayToolTip("192.168.1.10", TrayState::Normal, std::nullopt),
              "Pylonwatch\nHost: 192.168.1.10\nState: Normal");
    // 3725 s is 1 h (3600), 2 min (120) and 5 s, hence 01:02:05. Without a value, as above, the
    // whole line is left out.
    EXPECT_EQ(TrayToolTip("10.0.0.1", TrayState::OnBattery, 3725),
              "Pylonwatch\nHost: 10.0.0.1\nState: On battery\nTime left: 01:02:05");
}

// FollowTimeLeft changes the value in place, and NO_COUNTDOWN empties it instead of being stored
// as a number.
TEST(TrayStatus, TimeLeftFollowsCountdownsAndGoesWithTheEventsThatHideIt) {
    std::optional<std::int32_t> left;
    FollowTimeLeft(left, Count(90));
    EXPECT_EQ(left, 90);
    // A low battery does not stop a countdown, so the value must survive this event, unlike those
    // in the loop below.
    FollowTimeLeft(left, Ev(EVT_BATTERY_LOW, "Battery Low"));
    EXPECT_EQ(left, 90);
    FollowTimeLeft(left, Count(NO_COUNTDOWN));
    EXPECT_EQ(left, std::nullopt);
    for (const NoticeChange& ends :
         {Ev(EVT_AC_NORMAL, ""), Ev(EVT_BATTERY_NORMAL, ""), Ev(EVT_SHUTDOWN_ABORTED, ""),
          Ev(EVT_UPS_LOST, ""), Link(false)}) {
        // Set anew for each change, because the one before has emptied it and the check would
        // otherwise pass without testing anything.
        left = 10;
        FollowTimeLeft(left, ends);
        EXPECT_EQ(left, std::nullopt) << ends.text << ends.value;
    }
}

}  // namespace
