// What the service tells a monitor of the UPS's figures: at most one figures
// notice a second, only for a change a window shows, everything on
// SVC_MONITOR_OPEN; health alerts in the event log, no countdown.
#include <gtest/gtest.h>

#include "link/OwnCodes.h"
#include "link/UpsNotices.h"
#include "service/FiguresReport.h"
#include "tests/service/ServiceStateFixture.h"

namespace {

using servicetest::ServiceStateTest;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Builds the figures the tests feed in. Load is fixed at 118, the number the overload alert is
// expected to repeat as "(118 %)", and runtime at 1260 s, exactly 21 minutes.
UpsFigures Charge(double charge, std::initializer_list<UpsWord> words = {UpsWord::Online}) {
    UpsFigures f;
    f.chargePercent = charge;
    f.runtimeSec = 1260;
    f.loadPercent = 118;
    for (UpsWord w : words) {
        f.Set(w, true);
    }
    return f;
}
const UpsIdentity kNut{UpsSource::Nut, "ups1", "127.0.0.1:3493", "Pylon Labs", "Test UPS 1500"};

// Reduces notices to their codes, so one comparison checks how many were sent, which ones and in
// what order.
std::vector<std::int32_t> Codes(const std::vector<FiguresReport::Bytes>& notices) {
    std::vector<std::int32_t> codes;
    for (const auto& n : notices) {
        codes.push_back(ServiceDatagram(n).code());
    }
    return codes;
}

// The first figures go out at once. 79 arrives 300 ms later and has to wait, 78 then replaces it,
// and the wakeup stays one second after the last notice. That wakeup yields one notice with 78;
// the identity has not changed and is not repeated. With nothing left to send there is no next
// wakeup.
TEST(FiguresReport, AtMostOneFiguresNoticeASecondWithTheNewestFigures) {
    FiguresReport report;
    const FiguresReport::Time t0{seconds(100)};
    EXPECT_TRUE(report.Due(t0).empty()) << "nothing before a source has said anything";
    report.Take(Charge(80), kNut);
    EXPECT_EQ(Codes(report.Due(t0)), (std::vector{SVC_UPS_IDENTITY, SVC_UPS_FIGURES}));
    report.Take(Charge(79), kNut);
    EXPECT_TRUE(report.Due(t0 + milliseconds(300)).empty());
    report.Take(Charge(78), kNut);
    ASSERT_EQ(report.NextWakeup(), t0 + seconds(1));
    const std::vector<FiguresReport::Bytes> due = report.Due(t0 + seconds(1));
    ASSERT_EQ(due.size(), 1U);
    UpsFigures sent;
    ASSERT_EQ(DecodeFiguresNotice(due[0], sent), UpsNoticeError::None);
    EXPECT_EQ(sent.chargePercent, 78);
    EXPECT_FALSE(report.NextWakeup());
}

// A charge of 80.2 and one of 80.9 must count as the same, which rounding to the nearest percent
// (80 against 81) would break. Runtimes of 1260 s and 1300 s both lie in minute 21. Asking 5 s
// later rules out the one-second limit as the reason for the silence. A changed model sends the
// identity alone.
TEST(FiguresReport, AChangeNoWindowShowsSendsNothing) {
    FiguresReport report;
    const FiguresReport::Time t0{seconds(100)};
    report.Take(Charge(80.2), kNut);
    report.Due(t0);
    UpsFigures f = Charge(80.9);
    f.runtimeSec = 1300;   // the same minute
    f.inputVoltage = 231;  // shown nowhere at a glance
    report.Take(f, kNut);
    EXPECT_TRUE(report.Due(t0 + seconds(5)).empty());
    EXPECT_FALSE(report.NextWakeup());
    UpsIdentity other = kNut;
    other.model = "Other";
    report.Take(f, other);
    EXPECT_EQ(Codes(report.Due(t0 + seconds(5))), std::vector{SVC_UPS_IDENTITY});
}

TEST_F(ServiceStateTest, MonitorOpenGetsTheFiguresBeforeTheState) {
    state->SourceReport(Charge(80), kNut, now);
    Request(SVC_MONITOR_OPEN);
    const std::vector<std::string> notices = Notices();
    ASSERT_GE(notices.size(), 3U);
    EXPECT_EQ(notices[0], std::to_string(SVC_UPS_IDENTITY));
    EXPECT_EQ(notices[1], std::to_string(SVC_UPS_FIGURES));
    EXPECT_EQ(notices[2], "conn:1");
}

TEST_F(ServiceStateTest, HealthAlertsAreRecordedAsTheyBeginAndStartNoCountdown) {
    SetDelays(60, 60, 30);
    Request(SVC_MONITOR_OPEN);
    // The answer to the open is dropped here, so the loop at the end judges what the reports below
    // cause.
    Notices();
    state->SourceReport(Charge(80), kNut, now);
    state->SourceReport(Charge(80, {UpsWord::Online, UpsWord::ReplaceBattery}), kNut, now);
    state->SourceReport(
        Charge(80, {UpsWord::Online, UpsWord::ReplaceBattery, UpsWord::Overload}), kNut, now);
    // The battery alert ends while the overload goes on; this is the step that must leave no "UPS
    // battery OK." in the log.
    state->SourceReport(Charge(80, {UpsWord::Online, UpsWord::Overload}), kNut, now);
    Wait(3);
    const std::vector<std::string> texts = LogTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Replace the UPS battery."), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "UPS overloaded (118 %)."), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "UPS battery OK."),
              texts.end())
        << "an end is a line, not a record";
    EXPECT_FALSE(state->countdown());
    EXPECT_TRUE(actions.calls.empty());
    for (const std::string& n : Notices()) {
        EXPECT_TRUE(n == std::to_string(SVC_UPS_FIGURES) || n == std::to_string(SVC_UPS_IDENTITY))
            << n;
    }
}

}  // namespace
