/*
 * Feeds datagrams built in memory to a NoticeState and compares, in exact order, the view calls it
 * makes, which a RecordingView keeps as strings. FlagsText adds the state's own flags to the
 * comparison, so a change that shows nothing is still noticed. The clock is passed in and the time
 * zone pinned to UTC, which lets the expected line stamps be constants. Much of the behaviour sits
 * in one table, where the given notices set the state up and the calls of the when notices are
 * checked. Separate tests cover date and countdown text, lamp pictures, the listener's reports and
 * the reset after lost notices.
 */
#include "status/NoticeState.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "link/ServiceDatagram.h"
#include "tests/status/NoticeTestSupport.h"
#include "tests/status/RecordingView.h"
#include "tests/support/TempDir.h"

using pwtest::Bytes;
using pwtest::Connection;
using pwtest::Countdown;
using pwtest::EventNotice;
using pwtest::MakeDatagram;
using Calls = std::vector<std::string>;

namespace {

const std::string kHost = "192.168.1.10";
// In the form DatePart gives, trailing space included, because a line is built by plain joining:
// date, then time, then text.
const std::string kDate = "06/3/7 ";
// Must stay equal to kDate plus the time of the fixed clock. Connection lines take their date from
// the Dispatch argument and event lines take it from the clock, so one constant fits both only
// while the two dates agree.
const std::string kStamp = "06/3/7 14:05:09 ";

// Every local-time test runs in UTC, so the fixed clock reads the same
// wall-clock time everywhere.
class LocalTimeUtc : public ::testing::Test {
protected:
    // m_tz has already put TZ in the environment when the fixture was constructed; tzset makes the
    // C library take it up before a test formats a local time.
    void SetUp() override { tzset(); }
    void TearDown() override {
        // The variable has to be given back before tzset runs, or the C library would read UTC
        // again and keep it for the tests that follow.
        m_tz.reset();
        tzset();
    }

private:
    // Held by pointer so that TearDown can end it early. A plain member would live until the
    // fixture's destructor, which runs after TearDown and so after the last tzset.
    std::unique_ptr<pwtest::ScopedEnv> m_tz = std::make_unique<pwtest::ScopedEnv>("TZ", "UTC");
};

// The set flags of a state, in a fixed order, for comparing in tables.
std::string FlagsText(const NoticeState& s) {
    std::string text;
    // The separator goes in front of a name, and only when something is there already, so no flags
    // give "" and two give "first connected" with no stray space.
    const auto add = [&](bool on, const char* name) {
        if (on) {
            text += text.empty() ? "" : " ";
            text += name;
        }
    };
    // A new state has this flag and m_bConnected both set, hence "first connected" in the rows
    // without a connection notice. It is why the very first Connection(1) still writes its line
    // although the state already counts as connected; the second one finds the flag cleared and
    // does nothing.
    add(s.g_bFirstConnectionNotice, "first");
    add(s.m_bConnected, "connected");
    add(s.m_bUpsLost, "upsLost");
    add(s.m_bCountdownShown, "countdown");
    add(s.m_bAcFailure, "acFailure");
    add(s.m_bBatteryLow, "batteryLow");
    return text;
}

// ---- Line parts and countdown text -------------------------------------------------------

struct DateCase {
    const char* name;
    // Calendar values as people write them, with the month from 1 and the full year; the test
    // converts them to what std::tm wants.
    int year, month, day, hour, minute, second;
    // The year has two padded digits, month and day have no padding, and a space ends the text: 7
    // March 2006 is "06/3/7 ". Only the last two digits count, so 2000 and 2100 both give "00".
    const char* date;
    const char* time;
};

// clang-format off
const DateCase kDates[] = {
    {"March2006",        2006,  3,  7, 14,  5,  9, "06/3/7 ",   "14:05:09 "},
    {"December2026",     2026, 12, 16,  0,  0,  0, "26/12/16 ", "00:00:00 "},
    {"FirstDayOf2010",   2010,  1,  1, 23, 59, 59, "10/1/1 ",   "23:59:59 "},
    {"Year1999",         1999, 12, 31,  9,  8,  7, "99/12/31 ", "09:08:07 "},
    {"Year2000",         2000,  1,  2, 12,  0,  1, "00/1/2 ",   "12:00:01 "},
    {"Year2100",         2100,  2,  3,  1,  2,  3, "00/2/3 ",   "01:02:03 "},
};
// clang-format on

class LinePartsTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(LinePartsTest, FormatsTwoDigitYearAndPaddedTime) {
    const DateCase& c = GetParam();
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so March 2006 becomes 106 and 2. The
    // formatter therefore has to cope with a tm_year of 100 and more.
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    EXPECT_EQ(DatePart(t), c.date);
    EXPECT_EQ(TimePart(t), c.time);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique
// within the suite, which limits what a new row may be called.
INSTANTIATE_TEST_SUITE_P(Dates, LinePartsTest, ::testing::ValuesIn(kDates),
                         [](const auto& info) { return std::string(info.param.name); });

struct CountdownCase {
    const char* name;
    // Signed, as in the datagram, so the rows can go below zero; negative values down to INT_MIN
    // show 00:00:00.
    std::int32_t seconds;
    const char* text;
};

// clang-format off
const CountdownCase kCountdowns[] = {
    {"Zero",                     0, "00:00:00"},
    {"OneHourTwoMinFiveSec",  3725, "01:02:05"},
    {"JustUnderADay",        86399, "23:59:59"},
    {"ADayWrapsToHours",     86400, "00:00:00"},
    {"DayHourMinuteSecond",  90061, "01:01:01"},
    {"Largest",            INT_MAX, "03:14:07"},
    {"NegativeShowsZero",       -5, "00:00:00"},
    {"SmallestShowsZero",  INT_MIN, "00:00:00"},
};
// clang-format on

class CountdownTextTest : public ::testing::TestWithParam<CountdownCase> {};

TEST_P(CountdownTextTest, ShowsHoursWithinTheDay) {
    // Whole days are dropped: 90061 s is 25 h 1 min 1 s and shows 01:01:01. INT_MAX is 596523 h 14
    // min 7 s, and 596523 modulo 24 is 3, hence 03:14:07.
    EXPECT_EQ(CountdownText(GetParam().seconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Seconds, CountdownTextTest, ::testing::ValuesIn(kCountdowns),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Notice sequences ----------------------------------------------------------------------

struct SequenceCase {
    const char* name;
    // Adds a final "invalidate:0", the repaint of the window, to connection changes and to the AC
    // normal, battery normal and shutdown aborted events. Connecting while the UPS is lost, AC
    // failure and UPS recovered go without it.
    bool lowColour;
    std::vector<Bytes> given;  // handled first; their calls are not checked
    std::vector<Bytes> when;   // the calls of these are checked
    Calls calls;
    const char* flags;  // FlagsText after all notices
};

// Built from kStamp and kHost while the program starts. Constants in one source file are
// initialised in the order they are defined, so the parts must stay above this line and the call
// lists below it.
const std::string kConnectedLine = "line:" + kStamp + kHost + " connected";
const std::string kDisconnectedLine = "line:" + kStamp + kHost + " disconnected";

// 1056 and 1060 are the lamp and text for AC, 1057 and 1059 those for the battery, and 1061 is the
// connection lamp. The countdown's text 1064 and lamp 1075 are not shown here; a countdown notice
// brings them up.
const Calls kConnectedCalls = {kConnectedLine, "invalidate:1058", "show:1056",          "show:1057",
                               "show:1060",    "show:1059",       "lamp:1061:CONNECTED"};
// Hides the countdown pair as well as the AC and battery controls, and m_bCountdownShown is
// cleared with it. A failure flag survives: the DisconnectedUnseen row further down ends with
// acFailure still set.
const Calls kDisconnectedCalls = {kDisconnectedLine, "hide:1056",       "hide:1057",
                                  "hide:1060",       "hide:1059",       "hide:1075",
                                  "hide:1064",       "invalidate:1058", "lamp:1061:DISCONNECTED"};
// The line comes before the lamp here but after it in kAcNormalCalls. The lists are compared
// element by element, so swapping two steps in the handler fails the test even if the window would
// look the same.
const Calls kAcFailureCalls = {"text:1060:AC Failure", "line:" + kStamp + "AC Failure",
                               "lamp:1056:AC_FAILURE", "invalidate:1056", "invalidate:1060"};
// The two hides are made whether or not a countdown was showing, as the rows without one expect
// the same list. This event also clears m_bCountdownShown.
const Calls kAcNormalCalls = {"text:1060:AC Normal", "lamp:1056:AC_NORMAL",
                              "line:" + kStamp + "AC Normal", "hide:1064", "hide:1075"};
const Calls kBatteryLowCalls = {"text:1059:Battery Low", "line:" + kStamp + "Battery Low",
                                "lamp:1057:BATTERY_LOW"};
// Hides the same two countdown controls as AC normal, but m_bCountdownShown stays set: the row
// that starts with Countdown(10) ends with "first connected countdown".
const Calls kBatteryNormalCalls = {"text:1059:Battery Normal", "lamp:1057:BATTERY_NORMAL",
                                   "line:" + kStamp + "Battery Normal", "hide:1064", "hide:1075"};
const Calls kAbortedCalls = {"line:" + kStamp + "Scheduled Shutdown Aborted.", "hide:1064",
                             "hide:1075"};
// The picture is set with an image call, not a lamp call, and m_bConnected is left alone. While
// the loss lasts, a connected notice sets this picture again instead of showing the AC and battery
// controls.
const Calls kUpsLostCalls = {"line:" + kStamp + "Lost connection to UPS",
                             "image:1061:UPS_LOST",
                             "hide:1056",
                             "hide:1057",
                             "hide:1060",
                             "hide:1059",
                             "hide:1075",
                             "hide:1064"};
// Puts AC and battery back to normal whatever they showed before the loss, and clears both failure
// flags along with m_bUpsLost. The countdown is not brought back.
const Calls kUpsRecoveredCalls = {"line:" + kStamp + "Connection to UPS recovered",
                                  "image:1056:AC_NORMAL",
                                  "image:1057:BATTERY_NORMAL",
                                  "image:1061:CONNECTED",
                                  "show:1056",
                                  "show:1057",
                                  "show:1060",
                                  "show:1059",
                                  "text:1060:AC Normal",
                                  "text:1059:Battery Normal"};
// The battery picture turns normal although m_bBatteryLow keeps its value, so after a battery low
// event picture and flag differ. The warning has no flag of its own in FlagsText.
const Calls kWarningCalls = {"image:1057:BATTERY_NORMAL",
                             "line:" + kStamp + "Scheduled Shutdown Warning."};

// Takes the first list by value, so the shared constants stay unchanged. It appends the low-colour
// repaint, or a second copy of a list where an end event repeated twice must act twice.
Calls Plus(Calls calls, const Calls& more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

// An event notice whose datagram ends inside the event code.
const Bytes kShortEvent = MakeDatagram(SVC_EVENT, 10, {{8, EVT_AC_FAILURE}});

// clang-format off
const SequenceCase kSequences[] = {
    // Connection notices.
    {"FirstConnectedStillAppendsAndShowsLamps", false, {}, {Connection(1)},
     kConnectedCalls, "connected"},
    {"SecondConnectedAppendsNothing", false, {Connection(1)}, {Connection(1)},
     {}, "connected"},
    {"FirstDisconnectedAppendsLine", false, {}, {Connection(0)},
     kDisconnectedCalls, ""},
    {"RepeatedDisconnectedAppendsNothing", false, {Connection(0)}, {Connection(0), Connection(0)},
     {}, ""},
    {"ConnectedAfterDisconnected", false, {Connection(0)}, {Connection(1)},
     kConnectedCalls, "connected"},
    {"StateTwoIsNotConnected", false, {Connection(1)}, {Connection(2)},
     kDisconnectedCalls, ""},
    {"NegativeStateIsNotConnected", false, {Connection(1)}, {Connection(-1)},
     kDisconnectedCalls, ""},
    {"EightByteConnectionNoticeIsNotConnected", false, {Connection(1)},
     {MakeDatagram(SVC_CONNECTION, 8)}, kDisconnectedCalls, ""},
    {"DisconnectedHidesCountdown", false, {Connection(1), Countdown(60)}, {Connection(0)},
     kDisconnectedCalls, ""},
    {"ConnectedWhileUpsLostShowsUpsLostImageOnly", false, {EventNotice(EVT_UPS_LOST)},
     {Connection(1)},
     {kConnectedLine, "invalidate:1058", "image:1061:UPS_LOST"}, "connected upsLost"},
    {"LowColourConnectedRepaintsWindow", true, {}, {Connection(1)},
     Plus(kConnectedCalls, {"invalidate:0"}), "connected"},
    {"LowColourDisconnectedRepaintsWindow", true, {}, {Connection(0)},
     Plus(kDisconnectedCalls, {"invalidate:0"}), ""},
    {"LowColourConnectedWhileUpsLostDoesNotRepaintWindow", true, {EventNotice(EVT_UPS_LOST)},
     {Connection(1)},
     {kConnectedLine, "invalidate:1058", "image:1061:UPS_LOST"}, "connected upsLost"},

    // Countdown notices.
    {"CountdownShowsHoursMinutesSeconds", false, {}, {Countdown(3725)},
     {"show:1064", "text:1064:01:02:05", "show:1075"}, "first connected countdown"},
    {"CountdownZero", false, {}, {Countdown(0)},
     {"show:1064", "text:1064:00:00:00", "show:1075"}, "first connected countdown"},
    {"CountdownOfMoreThanADay", false, {}, {Countdown(90061)},
     {"show:1064", "text:1064:01:01:01", "show:1075"}, "first connected countdown"},
    {"NoCountdownHidesTextButShowsLamp", false, {}, {Countdown(NO_COUNTDOWN)},
     {"hide:1064", "show:1075"}, "first connected countdown"},
    {"NegativeCountdownShowsZero", false, {}, {Countdown(-1)},
     {"show:1064", "text:1064:00:00:00", "show:1075"}, "first connected countdown"},
    {"EightByteCountdownNoticeShowsZero", false, {}, {MakeDatagram(SVC_COUNTDOWN, 8)},
     {"show:1064", "text:1064:00:00:00", "show:1075"}, "first connected countdown"},

    // Begin events.
    {"BatteryLowLine", false, {}, {EventNotice(EVT_BATTERY_LOW)},
     kBatteryLowCalls, "first connected batteryLow"},
    {"AcFailureLine", false, {Connection(1)}, {EventNotice(EVT_AC_FAILURE)},
     kAcFailureCalls, "connected acFailure"},
    {"AcFailureRepeatedIsSuppressed", false, {EventNotice(EVT_AC_FAILURE)},
     {EventNotice(EVT_AC_FAILURE)}, {}, "first connected acFailure"},
    {"BatteryLowRepeatedIsSuppressed", false, {EventNotice(EVT_BATTERY_LOW)},
     {EventNotice(EVT_BATTERY_LOW)}, {}, "first connected batteryLow"},
    {"UpsLostRepeatedIsSuppressed", false, {EventNotice(EVT_UPS_LOST)},
     {EventNotice(EVT_UPS_LOST)}, {}, "first connected upsLost"},
    {"ShutdownWarningRepeatedIsSuppressed", false, {EventNotice(EVT_SHUTDOWN_WARNING)},
     {EventNotice(EVT_SHUTDOWN_WARNING)}, {}, "first connected"},
    {"AcFailureAfterUnknownEventIsShownAgain", false,
     {EventNotice(EVT_AC_FAILURE), EventNotice(0)}, {EventNotice(EVT_AC_FAILURE)},
     kAcFailureCalls, "first connected acFailure"},
    {"AcFailureAfterShortEventIsShownAgain", false,
     {EventNotice(EVT_AC_FAILURE), kShortEvent}, {EventNotice(EVT_AC_FAILURE)},
     kAcFailureCalls, "first connected acFailure"},
    {"BeginEventShownAgainAfterAnotherBegin", false,
     {EventNotice(EVT_AC_FAILURE), EventNotice(EVT_BATTERY_LOW)}, {EventNotice(EVT_AC_FAILURE)},
     kAcFailureCalls, "first connected acFailure batteryLow"},
    {"UpsLostWhileCountdownShownHidesIt", false, {Connection(1), Countdown(60)},
     {EventNotice(EVT_UPS_LOST)}, kUpsLostCalls, "connected upsLost"},
    {"ShutdownWarningSetsBatteryImageNormal", false, {EventNotice(EVT_BATTERY_LOW)},
     {EventNotice(EVT_SHUTDOWN_WARNING)}, kWarningCalls, "first connected batteryLow"},
    {"AcFailureInLowColourDoesNotRepaintWindow", true, {}, {EventNotice(EVT_AC_FAILURE)},
     kAcFailureCalls, "first connected acFailure"},

    // End events.
    {"AcNormalTwiceGivesTwoLines", false, {EventNotice(EVT_AC_FAILURE)},
     {EventNotice(EVT_AC_NORMAL), EventNotice(EVT_AC_NORMAL)},
     Plus(kAcNormalCalls, kAcNormalCalls), "first connected"},
    {"AcNormalClearsCountdown", false, {Countdown(10)}, {EventNotice(EVT_AC_NORMAL)},
     kAcNormalCalls, "first connected"},
    {"BatteryNormalKeepsCountdownShown", false, {Countdown(10), EventNotice(EVT_BATTERY_LOW)},
     {EventNotice(EVT_BATTERY_NORMAL)}, kBatteryNormalCalls, "first connected countdown"},
    {"ShutdownAbortedClearsCountdown", false, {Countdown(10)},
     {EventNotice(EVT_SHUTDOWN_ABORTED)}, kAbortedCalls, "first connected"},
    {"UpsRecoveredRestoresLampsAndTexts", false,
     {Connection(1), EventNotice(EVT_AC_FAILURE), EventNotice(EVT_BATTERY_LOW),
      EventNotice(EVT_UPS_LOST), Connection(1)},
     {EventNotice(EVT_UPS_RECOVERED)}, kUpsRecoveredCalls, "connected"},
    {"LowColourAcNormalRepaintsWindow", true, {}, {EventNotice(EVT_AC_NORMAL)},
     Plus(kAcNormalCalls, {"invalidate:0"}), "first connected"},
    {"LowColourBatteryNormalRepaintsWindow", true, {}, {EventNotice(EVT_BATTERY_NORMAL)},
     Plus(kBatteryNormalCalls, {"invalidate:0"}), "first connected"},
    {"LowColourShutdownAbortedRepaintsWindow", true, {}, {EventNotice(EVT_SHUTDOWN_ABORTED)},
     Plus(kAbortedCalls, {"invalidate:0"}), "first connected"},
    {"LowColourUpsRecoveredDoesNotRepaintWindow", true, {}, {EventNotice(EVT_UPS_RECOVERED)},
     kUpsRecoveredCalls, "first connected"},

    // Notices that change nothing.
    {"UnknownEventCodesChangeNothing", false, {},
     {EventNotice(0), EventNotice(9), EventNotice(-1), EventNotice(INT_MAX), kShortEvent,
      MakeDatagram(SVC_EVENT, 8)},
     {}, "first connected"},
    {"OtherCodesAreDropped", false, {},
     {MakeDatagram(SVC_GET_SETTINGS, 288), MakeDatagram(SVC_HOST_LIST, 16),
      MakeDatagram(SVC_CLOSE_MONITOR, 8), MakeDatagram(SVC_GET_EVENT_LOG, 16), MakeDatagram(0, 0),
      MakeDatagram(-4, 16)},
     {}, "first connected"},
};
// clang-format on

class NoticeSequenceTest : public LocalTimeUtc,
                           public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(NoticeSequenceTest, ActsOnTheViewInOrder) {
    const SequenceCase& c = GetParam();
    pwtest::RecordingView view;
    NoticeState state(view, c.lowColour, false, pwtest::MarchSeventh2006);
    for (const Bytes& bytes : c.given) {
        state.Dispatch(ServiceDatagram(bytes), kDate, kHost);
    }
    // Dropping the calls of the setup keeps a row short, but the flags compared below are those
    // left by given and when together.
    view.calls.clear();
    for (const Bytes& bytes : c.when) {
        state.Dispatch(ServiceDatagram(bytes), kDate, kHost);
    }
    EXPECT_EQ(view.calls, c.calls);
    EXPECT_EQ(FlagsText(state), c.flags);
}

INSTANTIATE_TEST_SUITE_P(Notices, NoticeSequenceTest, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Single behaviours ---------------------------------------------------------------------

using NoticeStateTest = LocalTimeUtc;

// Each begin event has its own bit, 1, 2, 4 or 8, while end events and unknown codes such as 42
// leave 0. This matches the sequence table, where a begin event is suppressed right after itself
// but shown again once another event, even an unknown one, has come between.
TEST_F(NoticeStateTest, LastEventBitFollowsEveryNotice) {
    pwtest::RecordingView view;
    NoticeState state(view, false, false, pwtest::MarchSeventh2006);
    const std::pair<std::int32_t, int> steps[] = {{EVT_AC_FAILURE, 1},
                                                  {EVT_AC_FAILURE, 1},
                                                  {EVT_BATTERY_LOW, 2},
                                                  {EVT_AC_NORMAL, 0},
                                                  {EVT_SHUTDOWN_WARNING, 4},
                                                  {EVT_UPS_LOST, 8},
                                                  {42, 0},
                                                  {EVT_UPS_LOST, 8},
                                                  {EVT_UPS_RECOVERED, 0}};
    for (const auto& [code, bit] : steps) {
        state.Dispatch(ServiceDatagram(EventNotice(code)), kDate, kHost);
        EXPECT_EQ(state.g_nLastEventBit, bit) << "after event " << code;
    }
}

TEST_F(NoticeStateTest, ConnectionLineTakesDrainDateAndCurrentTime) {
    pwtest::RecordingView view;
    std::time_t now = pwtest::MarchSeventh2006();
    // The clock reads now by reference, so moving the variable moves the state's time without
    // building a new state.
    NoticeState state(view, false, false, [&] { return now; });
    state.Dispatch(ServiceDatagram(Connection(0)), "26/12/16 ", "0.0.0.0");
    now += 60;
    state.Dispatch(ServiceDatagram(Connection(1)), "26/12/16 ", "0.0.0.0");
    ASSERT_GE(view.calls.size(), 2u);
    EXPECT_EQ(view.calls.front(), "line:26/12/16 14:05:09 0.0.0.0 disconnected");
    // The disconnected notice makes nine calls, indices 0 to 8, so index 9 is the first call of
    // the connected one. The date is still the one handed to Dispatch, while the time has moved on
    // by a minute. A call added to or taken from kDisconnectedCalls shifts this index.
    EXPECT_EQ(view.calls[9], "line:26/12/16 14:06:09 0.0.0.0 connected");
}

TEST_F(NoticeStateTest, EventLineStampsAreTakenPerLine) {
    pwtest::RecordingView view;
    std::time_t now = pwtest::MarchSeventh2006();
    NoticeState state(view, false, false, [&] { return now; });
    EXPECT_EQ(state.LineStamp(), kStamp);
    EXPECT_EQ(state.DatePartNow(), kDate);
    // Ten hours after 14:05:09 on 7 March is 00:05:09 on 8 March.
    now += 10 * 3600;         // past midnight
    state.OnEventNotice({});  // no event: no line
    state.Dispatch(ServiceDatagram(EventNotice(EVT_AC_NORMAL)), kDate, kHost);
    // Event lines take their date from the clock and not from the argument: kDate still says
    // 06/3/7, yet 06/3/8 is expected. Index 2 is the line because AC normal sets its text and lamp
    // first, and the empty notice before it must have made no call.
    EXPECT_EQ(view.calls.at(2), "line:06/3/8 00:05:09 AC Normal");
}

// Closing and reading the event log are left to the caller through the returned action; the
// sequence table shows that these codes make no view calls. The code alone decides, so a close
// request of just four bytes counts too.
TEST_F(NoticeStateTest, DispatchReportsWhatTheWindowMustDo) {
    pwtest::RecordingView view;
    NoticeState state(view, false, false, pwtest::MarchSeventh2006);
    struct Row {
        Bytes bytes;
        NoticeState::Action action;
    };
    const Row rows[] = {
        {MakeDatagram(SVC_CLOSE_MONITOR, 8), NoticeState::Action::CloseMonitor},
        {MakeDatagram(SVC_CLOSE_MONITOR, 4), NoticeState::Action::CloseMonitor},
        {MakeDatagram(SVC_GET_EVENT_LOG, 8), NoticeState::Action::EventLogReply},
        {MakeDatagram(SVC_GET_EVENT_LOG, 4000), NoticeState::Action::EventLogReply},
        {Connection(0), NoticeState::Action::None},
        {EventNotice(EVT_AC_FAILURE), NoticeState::Action::None},
        {Countdown(5), NoticeState::Action::None},
        {MakeDatagram(SVC_GET_SETTINGS, 288), NoticeState::Action::None},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(state.Dispatch(ServiceDatagram(row.bytes), kDate, kHost), row.action)
            << "code " << ServiceDatagram(row.bytes).code() << ", " << row.bytes.size() << " bytes";
    }
}

// Datagrams of every short length and of every code the window knows, with
// every byte pattern that makes a field negative, zero or one: none may read
// past the bytes received or crash.
TEST_F(NoticeStateTest, AnyShortDatagramIsHandledSafely) {
    // With three fills and 17 lengths, these 14 codes make 714 datagrams for one state. The state
    // is kept throughout, so later datagrams also meet flags that earlier ones left behind.
    const std::int32_t codes[] = {0,  1,   4,    5,    6,       7,       8,
                                  -1, 102, 1000, 1020, INT_MAX, INT_MIN, 0x01010101};
    const std::uint8_t fills[] = {0x00, 0x01, 0xFF};
    for (bool lowColour : {false, true}) {
        pwtest::RecordingView view;
        NoticeState state(view, lowColour, !lowColour, pwtest::MarchSeventh2006);
        for (std::int32_t code : codes) {
            for (std::uint8_t fill : fills) {
                // Below four bytes the code itself is cut off; from four on it is whole and the
                // fields after it are cut. A whole four-byte field reads 0, 0x01010101 or -1,
                // depending on the fill.
                for (std::size_t length = 0; length <= 16; ++length) {
                    Bytes full(16, fill);
                    WriteInt32LE(full.data(), code);
                    // A copy of exactly this length, not a view into the 16 bytes, so that a read
                    // beyond the end leaves the vector and a memory checker can see it.
                    Bytes bytes(full.begin(), full.begin() + length);
                    state.Dispatch(ServiceDatagram(bytes), kDate, kHost);
                }
            }
        }
        // Something happened, and every line is a complete line.
        EXPECT_FALSE(view.calls.empty());
        for (const std::string& call : view.calls) {
            if (call.rfind("line:", 0) == 0) {
                // "line:" takes five characters, so the stamp starts at index 5. One stamp fits
                // connection and event lines alike because the date passed in and the fixed clock
                // name the same day.
                EXPECT_EQ(call.compare(5, kStamp.size(), kStamp), 0) << call;
            }
        }
    }
}

// The numbers are the resource ids of the pictures, so a renumbered resource has to be changed
// here too. The UPS lost picture, 260, is shared by the three skins.
TEST(LampBitmapIdTest, EveryStateHasItsPictureInEverySkin) {
    struct Row {
        LampState state;
        int low, large, normal;
    };
    // clang-format off
    const Row rows[] = {
        {LAMP_CONNECTED,      239, 253, 12012},
        {LAMP_DISCONNECTED,   238, 252, 12013},
        {LAMP_UPS_LOST,       260, 260,   260},
        {LAMP_AC_NORMAL,      234, 248, 12003},
        {LAMP_AC_FAILURE,     235, 249, 12002},
        {LAMP_BATTERY_NORMAL, 236, 250, 12005},
        {LAMP_BATTERY_LOW,    237, 251, 12004},
        {LAMP_COUNTDOWN,      229, 243, 12007},
    };
    // clang-format on
    for (const Row& row : rows) {
        EXPECT_EQ(LampBitmapId(row.state, LampSet::LowColour), row.low) << row.state;
        EXPECT_EQ(LampBitmapId(row.state, LampSet::LargeFonts), row.large) << row.state;
        EXPECT_EQ(LampBitmapId(row.state, LampSet::Normal), row.normal) << row.state;
    }
    // A value outside the known states gives 0, which stands for no picture.
    EXPECT_EQ(LampBitmapId(static_cast<LampState>(99), LampSet::Normal), 0);
}

}  // namespace

namespace {

// Records what the notice handling reports to its listener, with the flags
// as they stand at the time of the report.
class RecordingListener final : public INoticeListener {
public:
    std::vector<std::string> changes;
    void OnNoticeChange(const NoticeChange& change, const NoticeState& state) override {
        static const char* const kKinds[] = {"connected", "disconnected", "event", "countdown"};
        // The kind serves as an index into kKinds, so the names must keep the order of the
        // enumerators, and a new kind needs a name here or the read goes past the array. ":down"
        // marks a cleared m_bConnected, so a connected state adds nothing.
        changes.push_back(std::string(kKinds[static_cast<int>(change.kind)]) + ":" +
                          std::to_string(change.value) + ":" + change.text +
                          (state.m_bAcFailure ? ":ac" : "") + (state.m_bUpsLost ? ":lost" : "") +
                          (state.m_bConnected ? "" : ":down"));
    }
};

// Ten notices give six reports; the second Connection(1), the repeated AC failure, event 42 and
// Connection(2) give none. For an event the value is its code, and a countdown has no text, which
// leaves the two colons in "countdown:-10000::ac".
TEST(NoticeListenerTest, EveryLineAndCountdownIsReportedAfterItsStepsAndNothingElse) {
    pwtest::RecordingView view;
    RecordingListener listener;
    NoticeState state(view, false, false, pwtest::MarchSeventh2006);
    // The state is handed a plain pointer, so the listener is declared before it and outlives it.
    state.SetListener(&listener);
    const Bytes notices[] = {
        Connection(1),                    // first notice: a line
        Connection(1),                    // no change, no line
        EventNotice(EVT_AC_FAILURE),      //
        EventNotice(EVT_AC_FAILURE),      // repeated begin: suppressed
        Countdown(NO_COUNTDOWN),          //
        EventNotice(42),                  // unknown: no line
        EventNotice(EVT_UPS_LOST),        //
        EventNotice(EVT_UPS_RECOVERED),   // clears the flags before the report
        Connection(0),                    //
        Connection(2),                    // still down: nothing
    };
    for (const Bytes& notice : notices) {
        state.Dispatch(ServiceDatagram(notice), kDate, kHost);
    }
    EXPECT_EQ(listener.changes,
              (Calls{"connected:0:192.168.1.10 connected",
                     "event:1:AC Failure:ac",
                     "countdown:-10000::ac",
                     "event:7:Lost connection to UPS:ac:lost",
                     "event:8:Connection to UPS recovered",
                     "disconnected:0:192.168.1.10 disconnected:down"}));
    state.SetListener(nullptr);
    // The last event was UPS recovered, so this AC failure is no suppressed repeat and would be
    // reported if a listener were still set. That makes the unchanged count of six meaningful.
    state.Dispatch(ServiceDatagram(EventNotice(EVT_AC_FAILURE)), kDate, kHost);
    EXPECT_EQ(listener.changes.size(), 6u);
}

// ---- After lost notices ---------------------------------------------------------------------

// The window shows what the notices before a loss left; the state is reset
// and the service's answer to SVC_MONITOR_OPEN (everything in force) follows:
// the window then shows exactly the answer, whatever the notices lost said.
struct ResyncCase {
    const char* name;
    std::vector<Bytes> before;  // handled before the loss
    std::vector<Bytes> answer;  // the service's whole state
    const char* flags;
    // The value of the last lamp call for 1056 in the reset and the answer together; image calls
    // do not count.
    const char* acLamp;
    const char* batteryLamp;
};

class ResynchroniseTest : public LocalTimeUtc, public ::testing::WithParamInterface<ResyncCase> {};

TEST_P(ResynchroniseTest, TheAnswerAloneDecidesWhatIsShown) {
    const ResyncCase& c = GetParam();
    pwtest::RecordingView view;
    NoticeState state(view, false, false, pwtest::MarchSeventh2006);
    for (const Bytes& bytes : c.before) {
        state.Dispatch(ServiceDatagram(bytes), kDate, kHost);
    }
    // Cleared before the reset and not after it, because the reset's own lamp calls are part of
    // the result. A lone Connection(1) sets no AC or battery lamp, so in AcFailureEndedUnseen
    // AC_NORMAL and BATTERY_NORMAL can only come from Resynchronise.
    view.calls.clear();
    // Has to forget the last event too. In DisconnectedUnseen the answer opens with the same AC
    // failure that came just before the loss; taken as a repeat it would be suppressed, and the
    // lamp would not show AC_FAILURE.
    state.Resynchronise();
    for (const std::string& call : view.calls) {
        EXPECT_NE(call.rfind("line:", 0), 0U) << "the reset writes no line: " << call;
    }
    for (const Bytes& bytes : c.answer) {
        state.Dispatch(ServiceDatagram(bytes), kDate, kHost);
    }
    EXPECT_EQ(FlagsText(state), c.flags);
    // The last matching call wins, as it is what the window ends up showing. If there is none the
    // result is empty and matches no row, so a reset that leaves a lamp untouched is caught.
    const auto lastLamp = [&](const std::string& prefix) {
        std::string last;
        for (const std::string& call : view.calls) {
            if (call.rfind(prefix, 0) == 0) {
                last = call.substr(prefix.size());
            }
        }
        return last;
    };
    EXPECT_EQ(lastLamp("lamp:1056:"), c.acLamp);
    EXPECT_EQ(lastLamp("lamp:1057:"), c.batteryLamp);
}

// clang-format off
const ResyncCase kResyncCases[] = {
    {"AcFailureEndedUnseen",     {Connection(1), EventNotice(EVT_AC_FAILURE), Countdown(30)},
                                 {Connection(1)},
                                 "connected", "AC_NORMAL", "BATTERY_NORMAL"},
    {"AcFailureStillInForce",    {Connection(1), EventNotice(EVT_AC_FAILURE)},
                                 {Connection(1), EventNotice(EVT_AC_FAILURE), Countdown(25)},
                                 "connected countdown acFailure", "AC_FAILURE", "BATTERY_NORMAL"},
    {"BatteryLowBeganUnseen",    {Connection(1)},
                                 {Connection(1), EventNotice(EVT_BATTERY_LOW)},
                                 "connected batteryLow", "AC_NORMAL", "BATTERY_LOW"},
    {"UpsLostEndedUnseen",       {Connection(1), EventNotice(EVT_UPS_LOST)},
                                 {Connection(1)},
                                 "connected", "AC_NORMAL", "BATTERY_NORMAL"},
    {"DisconnectedUnseen",       {Connection(1), EventNotice(EVT_AC_FAILURE)},
                                 {EventNotice(EVT_AC_FAILURE), Connection(0)},
                                 "acFailure", "AC_FAILURE", "BATTERY_NORMAL"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Answers, ResynchroniseTest, ::testing::ValuesIn(kResyncCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
