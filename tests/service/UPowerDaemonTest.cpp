// The real pylonwatchd watching the UPS that UPower knows: python3-dbusmock's
// UPower on a private system bus, the monitor's side over real UDP, each test
// in a network namespace of its own. Every change of the mock's UPS is one
// notice; UPower taking its time holds no request; NUT comes first when a
// upsd answers. No daemon here can reach the machine's own system bus.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "eventlog/ArchiveReader.h"
#include "eventlog/CEventList.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "service/store/SettingsStore.h"
#include "tests/service/NutDaemonFixture.h"
#include "tests/service/PrivateBus.h"
#include "tests/service/UpsdLab.h"

namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;
using Ups = PrivateBus::UpsProperties;

constexpr const char* kModel = "Back-UPS ES 700";
// The mock's UPS that is there from the start.
constexpr const char* kUpsPath = "/org/freedesktop/UPower/devices/ups";

// UPower's State values and warning levels.
constexpr std::uint32_t kCharging = 1, kDischarging = 2, kEmpty = 3, kFull = 4;
constexpr std::uint32_t kNone = 1, kLow = 3, kCritical = 4;

class UPowerDaemonTest : public NutDaemonFixture {
public:
    void SetUp() override {
        NutDaemonFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_FALSE(bus.address().empty()) << bus.error();
        daemon.UsePrivateBus(bus.address(), true);
    }

    void Settings(const std::function<void(SettingsRecord&)>& change) {
        SettingsRecord record = SettingsStore::Defaults();
        record.setHostAddress({127, 0, 0, 1});
        change(record);
        ASSERT_TRUE(SettingsStore(home.str() + "/PWSettings.dat").Save(record));
    }

    // The monitor announces itself and waits for the connection notice.
    void OpenMonitor(const std::string& expect = "C1") {
        MonitorSide::Send(SVC_MONITOR_OPEN);
        ASSERT_TRUE(monitor.WaitFor(expect)) << daemon.Stderr();
    }

    PrivateBus bus;
};

// One thing done to the mock UPower, and the notice it must give, if any.
struct Step {
    std::function<void(PrivateBus&)> act;
    const char* notice;  // nullptr: none (the daemon gets a moment to show one)
};

Step Set(Ups ups, const char* notice) {
    return {[ups](PrivateBus& bus) { ASSERT_TRUE(bus.SetUps(kUpsPath, ups)) << bus.error(); },
            notice};
}

struct UPowerStory {
    const char* name;
    Ups start;
    std::vector<Step> steps;
    Words changes;  // everything the monitor saw, countdowns left out
};

class UPowerStories : public UPowerDaemonTest, public testing::WithParamInterface<UPowerStory> {};

TEST_P(UPowerStories, EveryChangeIsOneNotice) {
    ASSERT_TRUE(bus.StartUPower(kModel, GetParam().start)) << bus.error();
    StartDaemon({"--upower"});
    ASSERT_TRUE(WaitForLog("Watching the UPS 'Back-UPS ES 700' through UPower")) << daemon.Stderr();
    OpenMonitor();
    int index = 0;
    for (const Step& step : GetParam().steps) {
        step.act(bus);
        if (step.notice != nullptr) {
            ASSERT_TRUE(monitor.WaitFor(step.notice)) << "step " << index << "\n" << daemon.Stderr();
        } else {
            monitor.Listen(500ms);
        }
        ++index;
    }
    monitor.Listen(500ms);
    EXPECT_EQ(monitor.Changes(), GetParam().changes) << daemon.Stderr();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Stories, UPowerStories, testing::Values(
    UPowerStory{"OnBatteryAndBack", {kFull, kNone, 100, 0, {}}, {
        Set({kDischarging, 2, 99, 1800, {}}, "E1"),
        Set({{}, {}, 90, 1500, {}}, nullptr),
        Set({kCharging, kNone, {}, 0, {}}, "E3")},
        // AC back aborts the AC failure's countdown.
        {"C1", "E1", "E3", "E6"}},
    UPowerStory{"LowThenCritical", {kFull, kNone, 100, 0, {}}, {
        Set({kDischarging, 2, 50, 900, {}}, "E1"),
        Set({{}, kLow, 20, 300, {}}, "E2"),
        Set({{}, kCritical, 5, 60, {}}, nullptr)},
        // A low battery is acted on at once by default: the warning, zero.
        {"C1", "E1", "E2", "E5"}},
    UPowerStory{"EmptyBattery", {kDischarging, 2, 10, 100, {}}, {
        Set({kEmpty, {}, 0, {}, {}}, "E2")},
        {"C1", "E1", "E2", "E5"}},
    UPowerStory{"UnknownTimeIsNoLowBattery", {kFull, kNone, 100, 0, {}}, {
        Set({kDischarging, 2, 60, 0, {}}, "E1"),
        Set({{}, {}, 59, 0, {}}, nullptr)},
        {"C1", "E1"}},
    UPowerStory{"RemovedAndAddedAgain", {kFull, kNone, 100, 0, {}}, {
        {[](PrivateBus& bus) { ASSERT_TRUE(bus.RemoveUps(kUpsPath)); }, "E7"},
        {[](PrivateBus& bus) {
            ASSERT_FALSE(bus.AddUps("ups2", kModel, {kDischarging, 2, 80, 1200, {}}).empty());
        }, "E1"}},
        {"C1", "E7", "E8", "E1"}},
    UPowerStory{"NotPresentAndBack", {kFull, kNone, 100, 0, {}}, {
        Set({{}, {}, {}, {}, false}, "E7"),
        Set({{}, {}, {}, {}, true}, "E8")},
        {"C1", "E7", "E8"}},
    UPowerStory{"UPowerGoneAndBack", {kDischarging, 2, 80, 1200, {}}, {
        {[](PrivateBus& bus) { bus.StopUPower(); }, "C0"},
        {[](PrivateBus& bus) {
            ASSERT_TRUE(bus.StartUPower(kModel, {kCharging, kNone, 80, 0, {}})) << bus.error();
        }, "C1"}},
        // Losing UPower never stops the countdown: back on line it is aborted.
        {"C1", "E1", "C0", "C1", "E3", "E6"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(UPowerDaemonTest, TheUpsTurnOffIsSaidOnceToBeImpossible) {
    Settings([](SettingsRecord& r) {
        r.setTurnOffUps(1);
        r.setBatteryLowDelaySec(1);
    });
    ASSERT_TRUE(bus.StartUPower(kModel, {kDischarging, 2, 90, 1500, {}})) << bus.error();
    StartDaemon({"--upower"});
    ASSERT_TRUE(WaitForLog("The UPS cannot be turned off after the shutdown: UPower"))
        << daemon.Stderr();
    OpenMonitor();
    ASSERT_TRUE(bus.SetUps(kUpsPath, {{}, kLow, 20, 300, {}}));
    ASSERT_TRUE(WaitForLog("Would shut down the computer")) << daemon.Stderr();
    int said = 0;
    for (const CEventRecord& r : LogRecords()) {
        said += r.m_description.find("cannot be turned off") != std::string::npos ? 1 : 0;
        EXPECT_EQ(r.m_description.find("Would turn off the UPS"), std::string::npos);
    }
    EXPECT_EQ(said, 1) << daemon.Stderr();
}

TEST_F(UPowerDaemonTest, WithoutUpsdTheUpsDischargesToAZeroCountdown) {
    Settings([](SettingsRecord& r) {
        r.setAcFailDelaySec(600);
        r.setBatteryLowDelaySec(2);
    });
    ASSERT_TRUE(bus.StartUPower(kModel, {kFull, kNone, 100, 0, {}})) << bus.error();
    StartDaemon({});  // NUT first: nothing answers on 127.0.0.1:3493
    ASSERT_TRUE(WaitForLog("Watching the UPS 'Back-UPS ES 700' through UPower")) << daemon.Stderr();
    OpenMonitor();
    ASSERT_TRUE(bus.SetUps(kUpsPath, {kDischarging, 2, 90, 1500, {}}));
    ASSERT_TRUE(monitor.WaitFor("E1")) << daemon.Stderr();
    for (double percentage : {80.0, 60.0, 40.0}) {
        ASSERT_TRUE(bus.SetUps(kUpsPath, {{}, {}, percentage, {}, {}}));
    }
    ASSERT_TRUE(bus.SetUps(kUpsPath, {{}, kLow, 20, 300, {}}));
    ASSERT_TRUE(monitor.WaitFor("E2")) << daemon.Stderr();
    ASSERT_TRUE(bus.SetUps(kUpsPath, {{}, kCritical, 10, 100, {}}));
    ASSERT_TRUE(monitor.WaitFor("T0")) << daemon.Stderr();
    ASSERT_TRUE(WaitForLog("Would shut down the computer")) << daemon.Stderr();
    EXPECT_EQ(monitor.Changes(), (Words{"C1", "E1", "E2", "E5"})) << daemon.Stderr();

    // The event log names the source; its records carry this machine.
    const std::vector<CEventRecord> records = LogRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().m_description, "Watching the UPS 'Back-UPS ES 700' through UPower");
    for (const CEventRecord& r : records) {
        EXPECT_EQ(r.m_hostAddress, HostAddressFromOctets(127, 0, 0, 1)) << r.m_description;
    }
    // What UPower itself does is said once, with where to change it.
    ASSERT_TRUE(WaitForLog("UPower itself will HybridSleep this machine when the UPS is at"))
        << daemon.Stderr();
    EXPECT_NE(daemon.Stderr().find("/etc/UPower/UPower.conf"), std::string::npos);
}

TEST_F(UPowerDaemonTest, AUpsdThatAnswersTakesOverAndUPowerComesBackWhenItGoes) {
    ASSERT_TRUE(bus.StartUPower(kModel, {kDischarging, 2, 80, 1200, {}})) << bus.error();
    StartDaemon({});
    ASSERT_TRUE(WaitForLog("through UPower")) << daemon.Stderr();
    OpenMonitor();
    ASSERT_TRUE(monitor.WaitFor("E1")) << daemon.Stderr();
    // A upsd on the settings' host, port 3493, whose UPS is on line.
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n"}}, "127.0.0.1", 3493);
    ASSERT_TRUE(lab.Start());
    ASSERT_TRUE(monitor.WaitFor("E3")) << daemon.Stderr();
    ASSERT_TRUE(WaitForLog("Watching the UPS ups1@127.0.0.1:3493 through NUT")) << daemon.Stderr();
    // UPower's changes no longer count while upsd answers.
    ASSERT_TRUE(bus.SetUps(kUpsPath, {{}, kLow, 10, 60, {}}));
    monitor.Listen(800ms);
    lab.StopUpsd();
    // UPower's UPS again, as it now is, without a moment of "disconnected".
    ASSERT_TRUE(monitor.WaitFor("E2", 15s)) << daemon.Stderr();
    monitor.Listen(500ms);
    // AC back from upsd aborts UPower's countdown; UPower's UPS then counts
    // again, its low battery at once (the warning).
    EXPECT_EQ(monitor.Changes(), (Words{"C1", "E1", "E3", "E6", "E1", "E2", "E5"}))
        << daemon.Stderr();
}

TEST_F(UPowerDaemonTest, AUPowerThatNeverAnswersHoldsNoRequest) {
    ASSERT_TRUE(bus.StartUPower(kModel, {kDischarging, 2, 80, 1200, {}})) << bus.error();
    bus.SignalUPower(SIGSTOP);
    StartDaemon({"--upower"});
    for (int i = 0; i < 5; ++i) {
        MonitorSide::Send(SVC_GET_SETTINGS);
        EXPECT_TRUE(MonitorSide::Next(monitor.status, 2s).has_value()) << "request " << i;
    }
    OpenMonitor("C0");
    // Once it answers, its UPS is there.
    bus.SignalUPower(SIGCONT);
    ASSERT_TRUE(monitor.WaitFor("E1")) << daemon.Stderr();
    EXPECT_EQ(monitor.Changes(), (Words{"C0", "C1", "E1"})) << daemon.Stderr();
}

TEST_F(UPowerDaemonTest, TheHostQueryListsThisMachineWhileUPowerIsWatched) {
    ASSERT_TRUE(bus.StartUPower(kModel, {kFull, kNone, 100, 0, {}})) << bus.error();
    StartDaemon({"--upower"});
    ASSERT_TRUE(WaitForLog("through UPower")) << daemon.Stderr();
    MonitorSide::Send(SVC_QUERY_HOSTS);
    const std::optional<std::vector<std::uint8_t>> reply = MonitorSide::Next(monitor.query, 10s);
    ASSERT_TRUE(reply.has_value());
    // code 6, length 12, one host: kind 1, 127.0.0.1.
    const std::vector<std::uint8_t> expected = {6, 0, 0, 0, 12, 0, 0, 0, 1, 0, 0, 0,
                                                1, 0, 0, 0, 127, 0, 0, 1};
    EXPECT_EQ(*reply, expected);
}

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

class UPowerCommandLine : public UPowerDaemonTest,
                          public testing::WithParamInterface<CommandLineCase> {};

TEST_P(UPowerCommandLine, RefusesMixingSources) {
    EXPECT_EQ(daemon.Run(GetParam().args), 2);
    EXPECT_NE(daemon.Stderr().find(GetParam().message), std::string::npos) << daemon.Stderr();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Mixes, UPowerCommandLine, testing::Values(
    CommandLineCase{"WithNut", {"--upower", "--nut", "ups1@127.0.0.1"}, "--upower watches UPower only"},
    CommandLineCase{"WithDemo", {"--upower", "--demo"}, "--upower watches a real UPS"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
