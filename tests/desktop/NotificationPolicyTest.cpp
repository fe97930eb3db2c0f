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

// One change at a time (seconds after the start), and the notifications it
// should give, if any, in order.
struct Step {
    // Drives both clocks of a step: the time point handed to OnChange and the wall clock that the
    // policy reads.
    int at;
    NoticeChange change;
    // Empty means that the change must give nothing at all, since the whole returned list is
    // compared.
    std::optional<NotificationRequest> expected;
    // For changes that give two notifications. Mains coming back during a warning, for example,
    // first turns the outage notification low and then withdraws the warning; the other order
    // would fail the comparison.
    std::optional<NotificationRequest> then = std::nullopt;
};

// The event code travels in value. The text is expected back unchanged as the summary, while code
// 0, which stands for no known event in the cases, gives nothing.
NoticeChange Ev(std::int32_t code, const char* text) { return {Kind::Event, code, text}; }
// The seconds left go in value and the text stays empty. Count(0) and Count(NO_COUNTDOWN) both
// withdraw an open shutdown warning, and give nothing when none is open.
NoticeChange Count(std::int32_t secs) { return {Kind::Countdown, secs, {}}; }
// A lost link also withdraws an open shutdown warning, and that withdrawal comes before the
// disconnected notification. A link that comes up gives a notification only after a loss was
// notified.
NoticeChange Link(bool up) {
    return {up ? Kind::Connected : Kind::Disconnected, 0,
            up ? "192.168.1.10 connected" : "192.168.1.10 disconnected"};
}
// With replace false the request opens a new notification; with true it takes the place of the
// open one under the same key. A condition that has ended starts again with false, while a begin
// repeated during the condition uses true.
NotificationRequest Crit(Key key, bool replace, const char* summary, const char* body = "") {
    return {key, replace, Urgency::Critical, summary, body};
}
// The end of a condition, shown in the place of its begin. Replace is fixed at true because an end
// whose begin was never notified gives nothing, so there is always an earlier notification under
// the key.
NotificationRequest Low(Key key, const char* summary) {
    return {key, true, Urgency::Low, summary, ""};
}
// A withdrawal: the trailing true, with empty texts, takes the notification of this key away
// instead of changing its words.
NotificationRequest Gone(Key key) { return {key, true, Urgency::Low, "", "", true}; }
// Begin and end carry the same word in value, which ties an end to its alert. A second end for the
// same word gives nothing, and neither does a word without an alert, such as Trim.
NoticeChange Health(bool begins, UpsWord word, const char* text) {
    return {begins ? Kind::HealthBegan : Kind::HealthEnded, static_cast<std::int32_t>(word), text};
}
// The text has no final full stop; the expected bodies add one before the advice. A retrySec of 30
// gives "asked for again every 30 s", while 0 leaves the retry sentence out. Each further failure
// replaces the last one, and mains returning withdraws it, but a battery back to normal does not.
NoticeChange Failed(std::int32_t retrySec) {
    return {Kind::PowerOffFailed, retrySec, "Shutdown failed: logind refused: Access denied"};
}
// Unlike Crit and Low, this leaves the urgency to the case: overload and output off are expected
// as critical, battery replacement and bypass as normal.
NotificationRequest Alert(Key key, Urgency urgency, const char* summary, const char* body) {
    return {key, false, urgency, summary, body};
}

// The wall clock of the tests: 15:27:00 local time at the start.
std::time_t StartOfWallClock() {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 2 January 2027.
    local.tm_year = 2027 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 15;
    local.tm_min = 27;
    // A negative value makes mktime work out whether daylight saving applies, so 15:27 is local
    // time in whatever zone the tests run.
    local.tm_isdst = -1;
    return std::mktime(&local);
}
constexpr const char* kWarning = "Scheduled Shutdown Warning.";

// The steps of a case run on one policy, so each expectation rests on the steps before it. In
// MainsBackWithdrawsTheWarningOfItsOutage the NO_COUNTDOWN at 40 s gives nothing only because the
// return of mains at 30 s has already withdrawn the warning. Inserting or reordering steps can
// therefore change what later ones should give.
struct PolicyCase {
    // Also becomes the test's name in gtest, so it has to be unique and free of spaces and dashes.
    const char* name;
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
    {"WarningSaysWhenThePowerGoesUpdatedAtMostEveryTenSeconds", {
        {0,   Count(300),                                      std::nullopt},
        {1,   Ev(EVT_SHUTDOWN_WARNING, kWarning),              Crit(Key::Shutdown, false, kWarning, "The computer powers off at 15:32 (in 5 min)")},
        {2,   Count(299),                                      std::nullopt},
        {11,  Count(290),                                      std::nullopt},
        {32,  Count(269),                                      Crit(Key::Shutdown, true, kWarning, "The computer powers off at 15:32 (in 4 min)")},
        {35,  Count(266),                                      std::nullopt},
        {92,  Count(209),                                      Crit(Key::Shutdown, true, kWarning, "The computer powers off at 15:32 (in 3 min)")},
        {242, Count(59),                                       Crit(Key::Shutdown, true, kWarning, "The computer powers off at 15:32 (in 59 s)")},
        {245, Count(56),                                       std::nullopt},
        {255, Count(46),                                       Crit(Key::Shutdown, true, kWarning, "The computer powers off at 15:32 (in 46 s)")},
        {260, Ev(EVT_SHUTDOWN_ABORTED, "Scheduled Shutdown Aborted."), Low(Key::Shutdown, "Scheduled Shutdown Aborted.")},
        {270, Count(250),                                      std::nullopt},
    }},
    {"WarningAtZeroIsWithdrawn", {
        {0,  Count(60),                                        std::nullopt},
        {0,  Ev(EVT_SHUTDOWN_WARNING, kWarning),               Crit(Key::Shutdown, false, kWarning, "The computer powers off at 15:28 (in 1 min)")},
        {60, Count(0),                                         Gone(Key::Shutdown)},
        {70, Count(0),                                         std::nullopt},
    }},
    {"MainsBackWithdrawsTheWarningOfItsOutage", {
        {0,  Ev(EVT_AC_FAILURE, "AC Failure"),                 Crit(Key::AcFailure, false, "AC Failure")},
        {0,  Count(120),                                       std::nullopt},
        {0,  Ev(EVT_SHUTDOWN_WARNING, kWarning),               Crit(Key::Shutdown, false, kWarning, "The computer powers off at 15:29 (in 2 min)")},
        {30, Ev(EVT_AC_NORMAL, "AC Normal"),                   Low(Key::AcFailure, "AC Normal"), Gone(Key::Shutdown)},
        {40, Count(NO_COUNTDOWN),                              std::nullopt},
    }},
    {"LostLinkWithdrawsTheWarning", {
        {0,  Count(120),                                       std::nullopt},
        {0,  Ev(EVT_SHUTDOWN_WARNING, kWarning),               Crit(Key::Shutdown, false, kWarning, "The computer powers off at 15:29 (in 2 min)")},
        {5,  Link(false),                                      Gone(Key::Shutdown), Crit(Key::Connection, false, "192.168.1.10 disconnected")},
    }},
    {"HealthAlertsBeginAsNotificationsAndTheirEndsWithdrawThem", {
        {0, Health(true, UpsWord::ReplaceBattery, "Replace the UPS battery."),
            Alert(Key::ReplaceBattery, Urgency::Normal, "Replace the UPS battery.", "")},
        {1, Health(true, UpsWord::Overload, "UPS overloaded (118 %)."),
            Alert(Key::Overload, Urgency::Critical, "UPS overloaded (118 %).", "")},
        {2, Health(true, UpsWord::Off, "UPS output is off."),
            Alert(Key::OutputOff, Urgency::Critical, "UPS output is off.", "")},
        {3, Health(true, UpsWord::Bypass, "UPS on bypass."),
            Alert(Key::Bypass, Urgency::Normal, "UPS on bypass.", "")},
        {4, Health(false, UpsWord::Overload, "UPS load normal (64 %)."), Gone(Key::Overload)},
        {5, Health(false, UpsWord::Overload, "UPS load normal (64 %)."), std::nullopt},
        {6, Health(false, UpsWord::ReplaceBattery, "UPS battery OK."), Gone(Key::ReplaceBattery)},
        {7, Health(true, UpsWord::Trim, "not an alert"),       std::nullopt},
    }},
    {"ACountdownStoppedWithoutAnAbortWithdrawsTheWarning", {
        {0,  Count(300),                                       std::nullopt},
        {1,  Ev(EVT_SHUTDOWN_WARNING, "Scheduled Shutdown Warning."),
             Crit(Key::Shutdown, false, "Scheduled Shutdown Warning.", "The computer powers off at 15:32 (in 5 min)")},
        {20, Count(NO_COUNTDOWN),                              NotificationRequest{Key::Shutdown, true, Urgency::Low, "", "", true}},
        {25, Count(NO_COUNTDOWN),                              std::nullopt},
        {30, Count(270),                                       std::nullopt},
        {41, Ev(EVT_SHUTDOWN_ABORTED, "Scheduled Shutdown Aborted."), std::nullopt},
    }},
    {"AFailedPowerOffIsCriticalEachTryInThePlaceOfTheLastUntilMainsReturn", {
        {0,  Ev(EVT_SHUTDOWN_WARNING, kWarning),               Crit(Key::Shutdown, false, kWarning)},
        {0,  Failed(30),                                       Gone(Key::Shutdown), Crit(Key::PowerOffFailed, false, "The power-off failed",
             "Shutdown failed: logind refused: Access denied. It is asked for again every 30 s while the UPS is critical: shut this computer down now.")},
        {30, Failed(30),                                       Crit(Key::PowerOffFailed, true, "The power-off failed",
             "Shutdown failed: logind refused: Access denied. It is asked for again every 30 s while the UPS is critical: shut this computer down now.")},
        {40, Ev(EVT_BATTERY_NORMAL, "Battery Normal"),         std::nullopt},
        {50, Ev(EVT_AC_NORMAL, "AC Normal"),                   Gone(Key::PowerOffFailed)},
        {60, Failed(0),                                        Crit(Key::PowerOffFailed, false, "The power-off failed",
             "Shutdown failed: logind refused: Access denied. Shut this computer down now.")},
    }},
    {"WarningWithoutCountdownHasNoTimeAndCountdownsBeforeItAreQuiet", {
        {0,  Count(120),                                       std::nullopt},
        {20, Ev(EVT_AC_NORMAL, "AC Normal"),                   std::nullopt},
        {21, Ev(EVT_SHUTDOWN_WARNING, "Scheduled Shutdown Warning."),
             Crit(Key::Shutdown, false, "Scheduled Shutdown Warning.")},
        {40, Count(60),                                        Crit(Key::Shutdown, true, "Scheduled Shutdown Warning.", "The computer powers off at 15:28 (in 1 min)")},
    }},
};
// clang-format on

class NotificationPolicyTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(NotificationPolicyTest, GivesTheExpectedNotifications) {
    const std::time_t wallStart = StartOfWallClock();
    int at = 0;
    // The lambda holds at by reference, so setting at before OnChange moves the wall clock as
    // well. At 32 s with 269 s left, 15:27:32 plus 269 s is 15:32:01, which fits the expected
    // "15:32 (in 4 min)".
    NotificationPolicy policy([&] { return wallStart + at; });
    // Value-initialised, so the clock's epoch serves as second 0. No real time passes, and a case
    // that spans 270 s runs at once.
    const NotificationPolicy::Clock::time_point start{};
    for (const Step& step : GetParam().steps) {
        at = step.at;
        std::vector<NotificationRequest> expected;
        // Turns the two optionals into the list OnChange should return: both empty gives an empty
        // vector, and only expected set gives one entry.
        for (const auto& request : {step.expected, step.then}) {
            if (request) {
                expected.push_back(*request);
            }
        }
        // EXPECT rather than ASSERT lets the later steps run after a mismatch; the message names
        // the second and the change, as the steps share this one line.
        EXPECT_EQ(policy.OnChange(step.change, start + seconds(step.at)), expected)
            << "at " << step.at << " s: " << step.change.text << " " << step.change.value;
    }
}

// The policy keeps the last figures it was given and writes them into the body when an outage or
// low battery begins, so SetFigures has to come before OnChange. A charge of 73.4 is shown as 73
// %, and 1290 s, or 21.5 min, as 21 min.
TEST(NotificationPolicy, OutageNotificationsCarryChargeAndRuntime) {
    NotificationPolicy policy;
    UpsFigures figures;
    figures.chargePercent = 73.4;
    figures.runtimeSec = 21 * 60 + 30;
    policy.SetFigures(figures);
    const NotificationPolicy::Clock::time_point start{};
    EXPECT_EQ(policy.OnChange(Ev(EVT_AC_FAILURE, "AC Failure"), start),
              std::vector{Crit(Key::AcFailure, false, "AC Failure",
                               "Battery: 73 %, about 21 min left")});
    figures.chargePercent = 9;
    // Without a runtime the body ends after the charge instead of giving a time of zero.
    figures.runtimeSec.reset();
    policy.SetFigures(figures);
    EXPECT_EQ(policy.OnChange(Ev(EVT_BATTERY_LOW, "Battery Low"), start),
              std::vector{Crit(Key::BatteryLow, false, "Battery Low", "Battery: 9 %")});
}

// Makes each row of the table a test of its own, named after the row, so that a single case can be
// picked with a gtest filter.
INSTANTIATE_TEST_SUITE_P(Changes, NotificationPolicyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NotificationPolicy, OutageBodyFollowsTheFiguresUntilClosed) {
    NotificationPolicy policy;
    const NotificationPolicy::Clock::time_point start{};
    // This change carries no numbers: it only tells the policy that the figures from SetFigures
    // are new. SetFigures therefore comes first each time below.
    const NoticeChange figuresChanged{Kind::Figures, 0, {}};
    UpsFigures f;
    f.chargePercent = 100;
    policy.SetFigures(f);
    ASSERT_EQ(policy.OnChange(Ev(EVT_AC_FAILURE, "AC Failure"), start),
              std::vector{Crit(Key::AcFailure, false, "AC Failure", "Battery: 100 %")});
    f.chargePercent = 73;
    f.runtimeSec = 1290;
    policy.SetFigures(f);
    // The reading's figures, a moment after its change: at once.
    EXPECT_EQ(policy.OnChange(figuresChanged, start + seconds(1)),
              std::vector{Crit(Key::AcFailure, true, "AC Failure",
                               "Battery: 73 %, about 21 min left")});
    // The last update went out at 1 s, so at 2 s the new charge is held back. At 11 s the ten
    // seconds are over, and the countdown's tick brings 72 % although it is not itself a change of
    // figures.
    f.chargePercent = 72;
    policy.SetFigures(f);
    EXPECT_TRUE(policy.OnChange(figuresChanged, start + seconds(2)).empty());
    // Held until the interval is over; a countdown's tick brings it.
    EXPECT_EQ(policy.OnChange(Count(590), start + seconds(11)),
              std::vector{Crit(Key::AcFailure, true, "AC Failure",
                               "Battery: 72 %, about 21 min left")});
    // At 30 s the interval has long passed and the charge has changed, so the closing is what
    // keeps the policy quiet. The end of the outage at 31 s is still notified, under the same key
    // and with replace set.
    policy.OnClosedByUser(Key::AcFailure);
    f.chargePercent = 60;
    policy.SetFigures(f);
    EXPECT_TRUE(policy.OnChange(figuresChanged, start + seconds(30)).empty());
    EXPECT_EQ(policy.OnChange(Ev(EVT_AC_NORMAL, "AC Normal"), start + seconds(31)),
              std::vector{Low(Key::AcFailure, "AC Normal")});
}

TEST(NotificationPolicy, ClosedWarningIsNoLongerUpdatedButItsEndStillComes) {
    NotificationPolicy policy;
    const NotificationPolicy::Clock::time_point start{};
    // The count comes first so that the warning opens with a countdown in its body, which later
    // ticks would otherwise update.
    policy.OnChange(Count(100), start);
    // ASSERT stops the test here if no warning came, since closing one that was never given would
    // prove nothing.
    ASSERT_EQ(policy.OnChange(Ev(EVT_SHUTDOWN_WARNING, "Scheduled Shutdown Warning."), start).size(),
              1U);
    policy.OnClosedByUser(Key::Shutdown);
    // Fifty seconds on, the ten-second limit is over and the time left has halved, so an open
    // warning would be due for an update.
    EXPECT_TRUE(policy.OnChange(Count(50), start + seconds(50)).empty());
    EXPECT_EQ(policy.OnChange(Ev(EVT_SHUTDOWN_ABORTED, "Scheduled Shutdown Aborted."),
                              start + seconds(51)),
              std::vector{Low(Key::Shutdown, "Scheduled Shutdown Aborted.")});
}

// The flags can be set together, as several conditions may hold at once; state is the one the tray
// should pick.
struct TrayCase {
    bool connected, upsLost, acFailure, batteryLow;
    TrayState state;
};

// The rows fix the order: a missing connection beats everything, then a lost UPS, then a low
// battery, then running on battery. A low battery wins even when no mains failure is flagged, and
// without a connection the other flags make no difference.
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
    // Called without UPS figures, the tooltip falls back on labelled lines with the host. An empty
    // time left drops its line altogether.
    EXPECT_EQ(TrayToolTip("192.168.1.10", TrayState::Normal, std::nullopt),
              "Pylonwatch\nHost: 192.168.1.10\nState: Normal");
    // 3725 s is 3600 + 120 + 5, hence 01:02:05 in hours, minutes and seconds.
    EXPECT_EQ(TrayToolTip("10.0.0.1", TrayState::OnBattery, 3725),
              "Pylonwatch\nHost: 10.0.0.1\nState: On battery\nTime left: 01:02:05");
}

struct TipCase {
    const char* name;
    TrayState state;
    // UPower is named in front of the model, while Nut adds nothing to the tip.
    UpsSource source;
    // False leaves charge and runtime unset, and the tip then ends after the state. True does not
    // ensure that they are shown: while disconnected they are left out as stale.
    bool figures;
    // Seconds; 90 adds a second line with 00:01:30, and an empty value adds none.
    std::optional<std::int32_t> left;
    const char* tip;
};

class TrayTips : public ::testing::TestWithParam<TipCase> {};

TEST_P(TrayTips, NameTheUpsItsStateAndItsFigures) {
    UpsFigures f;
    // The model is set in every case, so it takes the place of the host: the address passed below
    // appears in none of the expected tips.
    f.model = "Test UPS 1500";
    if (GetParam().figures) {
        // Both values would round up, yet the tips expect 73 % for 73.8 and 21 min for 1300 s
        // (about 21.7 min): fractions are cut off, not rounded.
        f.chargePercent = 73.8;
        f.runtimeSec = 21 * 60 + 40;
    }
    EXPECT_EQ(TrayToolTip("192.168.1.10", GetParam().state, GetParam().left, f, GetParam().source),
              GetParam().tip);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(TrayStatus, TrayTips, ::testing::Values(
    TipCase{"OnBattery",       TrayState::OnBattery,    UpsSource::Nut,    true,  std::nullopt,
            "Test UPS 1500 \u2014 on battery, 73 %, about 21 min"},
    TipCase{"OnLine",          TrayState::Normal,       UpsSource::Nut,    true,  std::nullopt,
            "Test UPS 1500 \u2014 on line power, 73 %, about 21 min"},
    TipCase{"NotGivenLeftOut", TrayState::BatteryLow,   UpsSource::Nut,    false, std::nullopt,
            "Test UPS 1500 \u2014 battery low"},
    TipCase{"UPowerNamed",     TrayState::OnBattery,    UpsSource::UPower, true,  std::nullopt,
            "UPower: Test UPS 1500 \u2014 on battery, 73 %, about 21 min"},
    TipCase{"StaleFiguresNotSaid", TrayState::Disconnected, UpsSource::Nut, true, std::nullopt,
            "Test UPS 1500 \u2014 disconnected"},
    TipCase{"Countdown",       TrayState::OnBattery,    UpsSource::Nut,    true,  90,
            "Test UPS 1500 \u2014 on battery, 73 %, about 21 min\nTime left: 00:01:30"}),
    [](const auto& i) { return std::string(i.param.name); });
// clang-format on

TEST(TrayStatus, TimeLeftFollowsCountdownsAndGoesWithTheEventsThatHideIt) {
    // Empty stands for no countdown. FollowTimeLeft changes this variable in place, so each call
    // starts from what the one before left behind.
    std::optional<std::int32_t> left;
    FollowTimeLeft(left, Count(90));
    EXPECT_EQ(left, 90);
    // A low battery does not end a countdown, so the time left must survive this event.
    FollowTimeLeft(left, Ev(EVT_BATTERY_LOW, "Battery Low"));
    EXPECT_EQ(left, 90);
    // The marker for a stopped countdown has to clear the value and must not be stored as a number
    // of seconds.
    FollowTimeLeft(left, Count(NO_COUNTDOWN));
    EXPECT_EQ(left, std::nullopt);
    // Changes that end the countdown on display without a tick of their own. The event texts are
    // empty, so the failure message adds the code to tell them apart.
    for (const NoticeChange& ends :
         {Ev(EVT_AC_NORMAL, ""), Ev(EVT_BATTERY_NORMAL, ""), Ev(EVT_SHUTDOWN_ABORTED, ""),
          Ev(EVT_UPS_LOST, ""), Link(false)}) {
        // Set again in each round: otherwise the first change to clear the value would let the
        // rest pass without doing anything.
        left = 10;
        FollowTimeLeft(left, ends);
        EXPECT_EQ(left, std::nullopt) << ends.text << ends.value;
    }
}

}  // namespace
