// The real pylonwatchd telling the monitor what the UPS says, from a real
// upsd with dummy-ups and from python3-dbusmock's UPower: the figures and
// the identity at SVC_MONITOR_OPEN, a change of charge within a poll, the
// status words, health alerts in the event log without a countdown, and the
// source named in systemd's status while UPower is watched.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "eventlog/CEventList.h"
#include "link/ServiceCodes.h"
#include "link/UpsNotices.h"
#include "tests/service/NotifySocket.h"
#include "tests/service/NutDaemonFixture.h"
#include "tests/service/PrivateBus.h"
#include "tests/service/UpsdLab.h"

namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

const std::string kUpsLines =
    "battery.charge: 73\nbattery.runtime: 1260\nbattery.voltage: 13.6\ninput.voltage: 229.0\n"
    "output.voltage: 230.0\nups.load: 31\nups.mfr: Pylon Labs\nups.model: Test UPS 1500\n"
    "ups.temperature: 28.5\n";

class UpsFiguresDaemonTest : public NutDaemonFixture {
public:
    void OpenMonitor() {
        ASSERT_TRUE(WaitForLog("connected (")) << daemon.Stderr();
        MonitorSide::Send(SVC_MONITOR_OPEN);
        ASSERT_TRUE(monitor.WaitFor("C1")) << daemon.Stderr();
    }
    // Waits for a figures notice that satisfies ok.
    bool WaitForFigures(const std::function<bool(const UpsFigures&)>& ok) {
        for (int i = 0; i < 20; ++i) {
            if (!monitor.figures.empty() && ok(monitor.figures.back())) {
                return true;
            }
            monitor.WaitFor("F", 500ms);
        }
        return !monitor.figures.empty() && ok(monitor.figures.back());
    }
    std::vector<std::string> RecordTexts() {
        std::vector<std::string> texts;
        for (const CEventRecord& r : LogRecords()) {
            texts.push_back(r.m_description);
        }
        return texts;
    }
};

TEST_F(UpsFiguresDaemonTest, TheMonitorGetsWhatTheUpsSaysAndFollowsTheCharge) {
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL CHRG\n" + kUpsLines}});
    ASSERT_TRUE(lab.Start());
    StartDaemon({"--nut", lab.target(), "--nut-poll", "2"});
    OpenMonitor();
    // Identity and figures came before the connection notice.
    ASSERT_EQ(monitor.seen.size(), 3U) << daemon.Stderr();
    EXPECT_EQ(monitor.seen[0], "I");
    EXPECT_EQ(monitor.seen[1], "F");
    ASSERT_EQ(monitor.identities.size(), 1U);
    EXPECT_EQ(monitor.identities[0],
              (UpsIdentity{UpsSource::Nut, "ups1", "127.0.0.1:" + std::to_string(lab.port()),
                           "Pylon Labs", "Test UPS 1500"}));
    const UpsFigures& f = monitor.figures.at(0);
    EXPECT_EQ(f.chargePercent, 73);
    EXPECT_EQ(f.runtimeSec, 1260);
    EXPECT_EQ(f.loadPercent, 31);
    EXPECT_EQ(f.inputVoltage, 229);
    EXPECT_EQ(f.outputVoltage, 230);
    EXPECT_EQ(f.batteryVoltage, 13.6);
    EXPECT_EQ(f.temperatureC, 28.5);
    EXPECT_EQ(f.words, static_cast<std::uint32_t>(UpsWord::Online) |
                           static_cast<std::uint32_t>(UpsWord::Charging));

    // One percent less: a notice at the next poll (every 2 s here).
    std::string lines = kUpsLines;
    lines.replace(lines.find("charge: 73"), 10, "charge: 72");
    ASSERT_TRUE(lab.SetStatus("ups1", "OL CHRG", lines));
    ASSERT_TRUE(WaitForFigures([](const UpsFigures& f) { return f.chargePercent == 72; }))
        << daemon.Stderr();
    // Seconds within the same minute and a volt more: nothing to tell.
    const std::size_t notices = monitor.figures.size();
    lines.replace(lines.find("runtime: 1260"), 13, "runtime: 1300");
    lines.replace(lines.find("input.voltage: 229.0"), 20, "input.voltage: 230.0");
    ASSERT_TRUE(lab.SetStatus("ups1", "OL CHRG", lines));
    ASSERT_TRUE(lab.WaitFor("ups1", "input.voltage", "230.0"));
    monitor.Listen(4500ms);
    EXPECT_EQ(monitor.figures.size(), notices) << daemon.Stderr();
}

TEST_F(UpsFiguresDaemonTest, AFigureTheUpsDoesNotGiveIsNotGiven) {
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n"}});
    ASSERT_TRUE(lab.Start());
    StartDaemon({"--nut", lab.target()});
    OpenMonitor();
    // A window that opens right after the login may come before the first
    // reading: its figures follow as that reading is taken.
    ASSERT_TRUE(WaitForFigures([](const UpsFigures&) { return true; })) << daemon.Stderr();
    const UpsFigures& f = monitor.figures.back();
    EXPECT_FALSE(f.chargePercent);
    EXPECT_FALSE(f.runtimeSec);
    EXPECT_FALSE(f.loadPercent);
    EXPECT_FALSE(f.inputVoltage);
    EXPECT_TRUE(f.model.empty());
    EXPECT_EQ(monitor.identities.back().name, "ups1");
}

struct WordsCase {
    const char* name;
    const char* status;
    const char* extra;              // more .dev lines
    std::vector<UpsWord> words;     // the words the monitor is told
    const char* record;             // the event log's record, or nullptr
};

class StatusWords : public UpsFiguresDaemonTest,
                    public ::testing::WithParamInterface<WordsCase> {};

TEST_P(StatusWords, ReachTheMonitorAndHealthAlertsTheEventLog) {
    const WordsCase& c = GetParam();
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kUpsLines}});
    ASSERT_TRUE(lab.Start());
    StartDaemon({"--nut", lab.target()});
    OpenMonitor();
    ASSERT_TRUE(lab.SetStatus("ups1", c.status, kUpsLines + c.extra));
    std::uint32_t bits = 0;
    for (UpsWord w : c.words) {
        bits |= static_cast<std::uint32_t>(w);
    }
    ASSERT_TRUE(WaitForFigures([&](const UpsFigures& f) { return f.words == bits; }))
        << daemon.Stderr();
    monitor.Listen(600ms);
    // No alert starts a countdown or changes the small state.
    EXPECT_EQ(monitor.Changes(), Words{"C1"}) << daemon.Stderr();
    EXPECT_TRUE(monitor.Countdowns().empty());
    const std::vector<std::string> texts = RecordTexts();
    if (c.record != nullptr) {
        EXPECT_EQ(std::count(texts.begin(), texts.end(), c.record), 1) << daemon.Stderr();
    } else {
        EXPECT_EQ(texts, Words{"connected"});
    }
}

using W = UpsWord;
// clang-format off
INSTANTIATE_TEST_SUITE_P(UpsFigures, StatusWords, testing::Values(
    WordsCase{"ReplaceBattery", "OL RB",     "",              {W::Online, W::ReplaceBattery}, "Replace the UPS battery."},
    WordsCase{"Overload",       "OL OVER",   "ups.load: 118\n", {W::Online, W::Overload},     "UPS overloaded (118 %)."},
    WordsCase{"Bypass",         "OL BYPASS", "",              {W::Online, W::Bypass},         "UPS on bypass."},
    WordsCase{"OutputOff",      "OL OFF",    "",              {W::Online, W::Off},            "UPS output is off."},
    WordsCase{"Trim",           "OL TRIM",   "",              {W::Online, W::Trim},           nullptr},
    WordsCase{"Boost",          "OL BOOST",  "",              {W::Online, W::Boost},          nullptr}),
    [](const auto& i) { return std::string(i.param.name); });
// clang-format on

TEST_F(UpsFiguresDaemonTest, UPowerIsNamedAsTheSourceWithItsFigures) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << bus.error();
    daemon.UsePrivateBus(bus.address(), true);
    NotifySocket notify(output.path() / "notify");
    daemon.AddEnvironment(notify.assignment());
    ASSERT_TRUE(bus.StartUPower("Test UPS 1500", {2, 2, 73, 1260, {}})) << bus.error();
    StartDaemon({"--upower"});
    ASSERT_TRUE(WaitForLog("through UPower")) << daemon.Stderr();
    MonitorSide::Send(SVC_MONITOR_OPEN);
    ASSERT_TRUE(monitor.WaitFor("E1")) << daemon.Stderr();
    ASSERT_FALSE(monitor.identities.empty());
    EXPECT_EQ(monitor.identities.back(),
              (UpsIdentity{UpsSource::UPower, "ups", "", "Test Vendor", "Test UPS 1500"}));
    ASSERT_FALSE(monitor.figures.empty());
    EXPECT_EQ(monitor.figures.back().chargePercent, 73);
    EXPECT_EQ(monitor.figures.back().runtimeSec, 1260);
    EXPECT_EQ(monitor.figures.back().batteryVoltage, 13.6);
    EXPECT_FALSE(monitor.figures.back().temperatureC) << "UPower's 0 is not given";
    EXPECT_FALSE(monitor.figures.back().loadPercent);
    EXPECT_TRUE(notify.WaitFor("STATUS=UPower: Test UPS 1500: on battery")) << notify.seen;
    // A new percentage is a new figures notice.
    ASSERT_TRUE(bus.SetUps("/org/freedesktop/UPower/devices/ups", {{}, {}, 64, 900, {}}));
    ASSERT_TRUE(WaitForFigures([](const UpsFigures& f) { return f.chargePercent == 64; }))
        << daemon.Stderr();
}

}  // namespace
