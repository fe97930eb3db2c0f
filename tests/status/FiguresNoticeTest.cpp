// What the figures and identity notices do to the window: the nameplate's
// texts and names, the health lines as words begin and end, "not given"
// never shown as 0, and a damaged notice changing nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/ServiceDatagram.h"
#include "link/UpsNotices.h"
#include "status/FiguresText.h"
#include "status/NoticeState.h"
#include "tests/status/NoticeTestSupport.h"
#include "tests/status/RecordingView.h"
#include "tests/support/TempDir.h"

namespace {

using Calls = std::vector<std::string>;
// What each expected event line starts with: the date text that Send passes in, then the time of
// the fixture's fixed clock read in UTC.
const std::string kStamp = "06/3/7 14:05:09 ";

// Runs a real NoticeState against a view that only records its calls. The zone variable is set
// while the members are built, SetUp then makes the C library read it, and TearDown puts the
// variable back and has it read again, so that later tests in the process do not run in UTC.
class FiguresNotices : public ::testing::Test {
protected:
    void SetUp() override { tzset(); }
    void TearDown() override {
        m_tz.reset();
        tzset();
    }

    // The view calls and reported changes one datagram made.
    Calls Send(const std::vector<std::uint8_t>& datagram) {
        // Cleared first, so the result holds the calls of this datagram alone. The state is not
        // reset: a second Send in a test is judged against what the first one left.
        view.calls.clear();
        state.Dispatch(ServiceDatagram(datagram), "06/3/7 ", "192.168.1.10");
        return view.calls;
    }

    // Held by pointer so that TearDown can end it before its tzset call; a plain member would
    // outlive TearDown and the old zone would not be read again.
    std::unique_ptr<pwtest::ScopedEnv> m_tz = std::make_unique<pwtest::ScopedEnv>("TZ", "UTC");
    pwtest::RecordingView view;
    NoticeState state{view, false, false, pwtest::MarchSeventh2006};
};

// The defaults are chosen to show rounding down: a charge of 73.6 reads "73 %", and 1290 seconds
// are 21.5 minutes, which read "21 min". Words not listed stay as a new UpsFigures has them.
UpsFigures Figures(std::initializer_list<UpsWord> words, double charge = 73.6, int runtime = 1290,
                   double load = 31) {
    UpsFigures f;
    f.chargePercent = charge;
    f.runtimeSec = runtime;
    f.loadPercent = load;
    for (UpsWord w : words) {
        f.Set(w, true);
    }
    return f;
}

// The form in which the recording view notes a text set on a control, for comparing whole call
// lists.
std::string Text(int id, const std::string& text) {
    return "text:" + std::to_string(id) + ":" + text;
}

TEST_F(FiguresNotices, IdentityThenFiguresFillTheNameplate) {
    Send(BuildIdentityNotice({UpsSource::Nut, "ups1", "127.0.0.1:3493", "Pylon Labs",
                              "Test UPS 1500"}));
    // The identity goes first so that the model is known by now. Its text is expected among the
    // calls of the figures notice, ahead of the three figures, and the order counts because whole
    // lists are compared.
    EXPECT_EQ(Send(BuildFiguresNotice(Figures({UpsWord::Online}))),
              (Calls{Text(IDC_LBL_UPS_MODEL, "Test UPS 1500"), Text(IDC_LBL_CHARGE, "73 %"),
                     Text(IDC_LBL_RUNTIME, "21 min"), Text(IDC_LBL_LOAD, "31 %")}));
    EXPECT_TRUE(state.FiguresKnown());
    EXPECT_EQ(FiguresAccessibleName(IDC_LBL_CHARGE, state.Figures()), "Battery charge: 73 %");
    EXPECT_EQ(FiguresAccessibleName(IDC_LBL_RUNTIME, state.Figures()), "Runtime: about 21 min");
    EXPECT_EQ(FiguresAccessibleName(IDC_LBL_LOAD, state.Figures()), "Load: 31 %");
    EXPECT_EQ(FiguresAccessibleName(IDC_LBL_UPS_MODEL, state.Figures()), "UPS: Test UPS 1500");
}

TEST_F(FiguresNotices, WithoutAModelTheUpsNameNamesIt) {
    // Model and maker are both empty here, so the title falls back to the name, "ups1".
    Send(BuildIdentityNotice({UpsSource::Nut, "ups1", "127.0.0.1:3493", "", ""}));
    EXPECT_EQ(FiguresControlText(IDC_LBL_UPS_MODEL, state.Figures()), "ups1");
}

struct FigureTextCase {
    const char* name;
    UpsFigures figures;
    const char* charge;
    const char* runtime;
    const char* load;
    const char* chargeName;
    const char* runtimeName;
};

// A record with nothing set must read as a dash, while Zeroes, where 0 was really given, must read
// "0 %" and "< 1 min". The pair keeps the two apart.
UpsFigures NothingGiven() { return {}; }
UpsFigures Zeroes() { return Figures({}, 0, 0, 0); }
UpsFigures Long() { return Figures({}, 100, 7500, 118.4); }

class FigureTexts : public ::testing::TestWithParam<FigureTextCase> {};

TEST_P(FigureTexts, SayWhatIsGivenAndDashWhatIsNot) {
    const FigureTextCase& c = GetParam();
    EXPECT_EQ(FiguresControlText(IDC_LBL_CHARGE, c.figures), c.charge);
    EXPECT_EQ(FiguresControlText(IDC_LBL_RUNTIME, c.figures), c.runtime);
    EXPECT_EQ(FiguresControlText(IDC_LBL_LOAD, c.figures), c.load);
    // The accessible names spell out in words what the label shortens: a dash becomes "not given"
    // and "< 1 min" becomes "less than 1 min".
    EXPECT_EQ(FiguresAccessibleName(IDC_LBL_CHARGE, c.figures), c.chargeName);
    EXPECT_EQ(FiguresAccessibleName(IDC_LBL_RUNTIME, c.figures), c.runtimeName);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Figures, FigureTexts, testing::Values(
    FigureTextCase{"NothingGiven", NothingGiven(), "\xE2\x80\x93", "\xE2\x80\x93", "\xE2\x80\x93",
                   "Battery charge: not given", "Runtime: not given"},
    FigureTextCase{"ZeroIsShownAsZero", Zeroes(), "0 %", "< 1 min", "0 %",
                   "Battery charge: 0 %", "Runtime: less than 1 min"},
    FigureTextCase{"RoundedDown", Figures({}), "73 %", "21 min", "31 %",
                   "Battery charge: 73 %", "Runtime: about 21 min"},
    FigureTextCase{"LongRuntimeInMinutes", Long(), "100 %", "125 min", "118 %",
                   "Battery charge: 100 %", "Runtime: about 125 min"}),
    [](const auto& i) { return std::string(i.param.name); });
// clang-format on

struct WordsCase {
    const char* name;
    // Sent in order to one and the same state, so each notice is compared with those before it;
    // the expected lines are those of all the notices together.
    std::vector<UpsFigures> notices;
    Calls lines;  // the event lines, in order
};

// Keeps the event lines and drops the other calls, such as the nameplate's texts, which a figures
// notice also causes.
std::vector<std::string> Lines(const Calls& calls) {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
        // With a start position of 0, rfind can match only at the front, so this is a prefix test;
        // substr(5) then cuts off "line:".
        if (call.rfind("line:", 0) == 0) {
            out.push_back(call.substr(5));
        }
    }
    return out;
}

// The fixture is already a Test, so only the parameter interface is added. Each case gets a new
// fixture and thus a state that has not reported any word yet.
class HealthWords : public FiguresNotices, public ::testing::WithParamInterface<WordsCase> {};

TEST_P(HealthWords, BeginAndEndWithALine) {
    Calls all;
    for (const UpsFigures& f : GetParam().notices) {
        for (const std::string& line : Lines(Send(BuildFiguresNotice(f)))) {
            // Gathered here because each Send clears the view. In RepeatedWordIsOneLine the second
            // notice changes only the charge, to 72, and adds nothing, so one line remains.
            all.push_back(line);
        }
    }
    EXPECT_EQ(all, GetParam().lines);
    // A health alert shows no countdown and touches no lamp.
    EXPECT_FALSE(state.m_bCountdownShown);
    // Holds for the calibration case too, where the figures carry OnBattery: figures alone do not
    // raise the mains failure.
    EXPECT_FALSE(state.m_bAcFailure);
}

using W = UpsWord;
// clang-format off
INSTANTIATE_TEST_SUITE_P(Figures, HealthWords, testing::Values(
    WordsCase{"OnLineSaysNothing",      {Figures({W::Online}), Figures({W::Online, W::Charging})}, {}},
    WordsCase{"ReplaceBattery",         {Figures({W::Online}), Figures({W::Online, W::ReplaceBattery})},
              {kStamp + "Replace the UPS battery."}},
    WordsCase{"InForceAtOpenIsALine",   {Figures({W::Online, W::ReplaceBattery})},
              {kStamp + "Replace the UPS battery."}},
    WordsCase{"OverloadWithItsLoad",    {Figures({W::Online, W::Overload}, 90, 300, 118)},
              {kStamp + "UPS overloaded (118 %)."}},
    WordsCase{"OverloadEnds",           {Figures({W::Online, W::Overload}, 90, 300, 118),
                                         Figures({W::Online}, 90, 300, 64)},
              {kStamp + "UPS overloaded (118 %).", kStamp + "UPS load normal (64 %)."}},
    WordsCase{"Bypass",                 {Figures({W::Online, W::Bypass})},
              {kStamp + "UPS on bypass."}},
    WordsCase{"OutputOffAndOn",         {Figures({W::Off}), Figures({W::Online})},
              {kStamp + "UPS output is off.", kStamp + "UPS output is on."}},
    WordsCase{"RepeatedWordIsOneLine",  {Figures({W::Online, W::ReplaceBattery}),
                                         Figures({W::Online, W::ReplaceBattery}, 72)},
              {kStamp + "Replace the UPS battery."}},
    WordsCase{"TrimBoostCalibrationAreNoAlerts",
                                        {Figures({W::Online, W::Trim}), Figures({W::Online, W::Boost}),
                                         Figures({W::OnBattery, W::Calibrating})}, {}}),
    [](const auto& i) { return std::string(i.param.name); });
// clang-format on

TEST_F(FiguresNotices, DamagedNoticeChangesNothing) {
    Send(BuildFiguresNotice(Figures({W::Online})));
    // Overload and a load of 1 differ from what is shown, so if any of this notice were taken in,
    // a line or a new load would give it away.
    std::vector<std::uint8_t> cut = BuildFiguresNotice(Figures({W::Online, W::Overload}, 1, 1, 1));
    // Must stay below the notice's full length: resize would pad a shorter one with zeros instead
    // of cutting it.
    cut.resize(30);
    EXPECT_EQ(Send(cut), Calls{});
    EXPECT_EQ(ShownLoadPercent(state.Figures()), 31);
    std::vector<std::uint8_t> identity = BuildIdentityNotice({UpsSource::Nut, "x", "", "", "y"});
    // A single missing byte is enough for the identity to be refused, with no call to the view.
    identity.pop_back();
    EXPECT_EQ(Send(identity), Calls{});
}

TEST_F(FiguresNotices, FiguresAreLiveOnlyWhileConnectedAndTheUpsIsThere) {
    Send(BuildFiguresNotice(Figures({W::Online})));
    EXPECT_TRUE(state.FiguresLive());
    // State 0 means the connection is gone and 1 that it is back; no new figures are needed for
    // the old ones to count as live again.
    state.OnConnectionNotice(0, "06/3/7 ", "192.168.1.10");
    EXPECT_FALSE(state.FiguresLive());
    EXPECT_EQ(ShownChargePercent(state.Figures()), 73) << "the last figures stay, greyed";
    state.OnConnectionNotice(1, "06/3/7 ", "192.168.1.10");
    EXPECT_TRUE(state.FiguresLive());
    const std::vector<std::uint8_t> lost = pwtest::EventNotice(EVT_UPS_LOST);
    // The handler takes the body without the 8-byte header, and EventNotice puts the event code at
    // offset 8, so the span holds just that code. It only views the bytes, so the vector has to be
    // a named one that outlives the call.
    state.OnEventNotice(std::span<const std::uint8_t>(lost).subspan(8));
    EXPECT_FALSE(state.FiguresLive());
}

TEST_F(FiguresNotices, FiguresThatAreNotCurrentSayNothingOfHealth) {
    state.OnConnectionNotice(0, "06/3/7 ", "192.168.1.10");
    // An overload of 118 % would give a line while connected, as the OverloadWithItsLoad case
    // shows; here the connection is down, so none may come.
    EXPECT_TRUE(Lines(Send(BuildFiguresNotice(Figures({W::Online, W::Overload}, 90, 300, 118)))).empty());
    // Back: what holds now is compared with what was last said.
    state.OnConnectionNotice(1, "06/3/7 ", "192.168.1.10");
    EXPECT_EQ(Lines(Send(BuildFiguresNotice(Figures({W::Online})))),
              (Calls{kStamp + "UPS load normal (31 %)."}));
}

TEST(FiguresTexts, UPowerNamesItselfAsTheSource) {
    UpsFigures f;
    f.model = "Test UPS 1500";
    EXPECT_EQ(UpsTitle(f, UpsSource::UPower), "UPower: Test UPS 1500");
    EXPECT_EQ(UpsTitle(f, UpsSource::Nut), "Test UPS 1500");
    // With neither model nor name the source stands alone, without the colon that otherwise parts
    // it from the model.
    EXPECT_EQ(UpsTitle(UpsFigures{}, UpsSource::UPower), "UPower");
}

}  // namespace
