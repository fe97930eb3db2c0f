// The shutdown decisions of the real pylonwatchd (a dry run) watching a real
// upsd with dummy-ups, seen from the monitor's side: no countdown on line
// power or during a calibration, a critical UPS shut down for even when the
// server or the driver goes away, silence on battery, a server that keeps
// restarting, a forced shutdown that stays, the user's thresholds, and the
// logout of a secondary before the power-off.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "link/ServiceCodes.h"
#include "link/SessionEndReport.h"
#include "link/UdpSocket.h"
#include "service/requests/ControlChannel.h"
#include "service/requests/SessionEndReports.h"
#include "service/store/CloseAppIni.h"
#include "service/store/SettingsStore.h"
#include "tests/service/NutDaemonFixture.h"
#include "tests/service/PrivateBus.h"
#include "tests/service/UpsdLab.h"

namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

const std::string kFigures = "battery.charge: 80\nbattery.runtime: 1200\n";

class NutDecisionTest : public NutDaemonFixture {
public:
    // The delays before the daemon starts (no warning lead: the warning's
    // own notice does not get in the way of the lists below).
    void Delays(std::uint32_t acFail, std::uint32_t batteryLow, bool autoSaveFiles = false) {
        SettingsRecord record = SettingsStore::Defaults();
        record.setAutoSaveFiles(autoSaveFiles ? 1 : 0);
        record.setAcFailDelaySec(acFail);
        record.setBatteryLowDelaySec(batteryLow);
        record.setNotifyLeadSec(0);
        ASSERT_TRUE(SettingsStore(home.str() + "/PWSettings.dat").Save(record));
    }

    void StartWatching(UpsdLab& lab, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--nut", lab.target("ups1"), "--dry-run"};
        args.insert(args.end(), more.begin(), more.end());
        StartDaemon(args);
        ASSERT_TRUE(WaitForLog("connected (")) << daemon.Stderr();
        MonitorSide::Send(SVC_MONITOR_OPEN);
        ASSERT_TRUE(monitor.WaitFor("C1")) << daemon.Stderr();
    }

    bool ReachedZero(std::chrono::seconds patience) {
        return monitor.WaitFor("T0", patience) && WaitForLog("shutdown countdown reached zero");
    }

    static int Count(const Words& words, const std::string& word) {
        return static_cast<int>(std::count(words.begin(), words.end(), word));
    }

    // No countdown ever went up: it was never started over.
    static bool NeverRestarted(const std::vector<int>& countdowns) {
        return std::is_sorted(countdowns.rbegin(), countdowns.rend());
    }
};

struct QuietCase {
    const char* name;
    const char* status;
    Words changes;
    const char* logged;
};

class NutDecisionQuiet : public NutDecisionTest, public testing::WithParamInterface<QuietCase> {};

TEST_P(NutDecisionQuiet, StartsNoCountdown) {
    Delays(2, 2);
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kFigures}});
    ASSERT_TRUE(lab.Start());
    StartWatching(lab);
    ASSERT_TRUE(lab.SetStatus("ups1", GetParam().status, kFigures));
    ASSERT_TRUE(WaitForLog(GetParam().logged)) << daemon.Stderr();
    // Longer than both delays, many polls.
    monitor.Listen(4s);
    EXPECT_EQ(monitor.Changes(), GetParam().changes) << daemon.Stderr();
    EXPECT_TRUE(monitor.Countdowns().empty()) << daemon.Stderr();
    EXPECT_EQ(daemon.Stderr().find("shutdown countdown"), std::string::npos) << daemon.Stderr();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Statuses, NutDecisionQuiet, testing::Values(
    // A battery recharging after an outage: shown, but no reason to power off.
    QuietCase{"OnLineWithALowBattery", "OL CHRG LB", {"C1", "E2"}, "Battery Low ("},
    QuietCase{"BatteryCalibration", "OB DISCHRG CAL", {"C1"}, "The battery is being calibrated"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct Loss {
    const char* name;
    std::function<void(UpsdLab&)> lose;
    const char* seen;  // the notice of the loss
};

class NutDecisionCritical : public NutDecisionTest, public testing::WithParamInterface<Loss> {};

TEST_P(NutDecisionCritical, GoesOnToZeroWhenContactIsLost) {
    Delays(600, 8);
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kFigures}});
    ASSERT_TRUE(lab.Start());
    StartWatching(lab);
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG LB", kFigures));
    ASSERT_TRUE(monitor.WaitFor("E2")) << daemon.Stderr();
    GetParam().lose(lab);
    ASSERT_TRUE(monitor.WaitFor(GetParam().seen)) << daemon.Stderr();
    ASSERT_TRUE(ReachedZero(20s)) << daemon.Stderr();
    EXPECT_TRUE(WaitForLog("Would shut down the computer")) << daemon.Stderr();
    EXPECT_EQ(Count(monitor.Changes(), "E6"), 0) << daemon.Stderr();
    EXPECT_EQ(monitor.Countdowns().front(), 8);
    EXPECT_TRUE(NeverRestarted(monitor.Countdowns())) << daemon.Stderr();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Losses, NutDecisionCritical, testing::Values(
    Loss{"UpsdStopped", [](UpsdLab& lab) { lab.StopUpsd(); }, "C0"},
    Loss{"DriverStopped", [](UpsdLab& lab) { lab.StopDriver("ups1"); }, "E7"},
    Loss{"DriverStalled", [](UpsdLab& lab) { lab.SignalDriver("ups1", SIGSTOP); }, "E7"},
    Loss{"UpsdAndDriverStopped",
         [](UpsdLab& lab) { lab.StopUpsd(); lab.StopDriver("ups1"); }, "C0"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(NutDecisionTest, OnBatteryThenSilenceTakesTheForcedPath) {
    // Not the battery low delay: a UPS silent on battery may switch off any
    // moment.
    Delays(600, 600);
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kFigures}});
    ASSERT_TRUE(lab.Start());
    StartWatching(lab);
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG", kFigures));
    ASSERT_TRUE(monitor.WaitFor("E1")) << daemon.Stderr();
    lab.StopUpsd();
    lab.StopDriver("ups1");
    // The dead time is 15 s from the last reading.
    ASSERT_TRUE(monitor.WaitFor("E2", 25s)) << daemon.Stderr();
    ASSERT_TRUE(ReachedZero(10s)) << daemon.Stderr();
    // The forced path warns at once.
    EXPECT_EQ(monitor.Changes(), (Words{"C1", "E1", "C0", "E2", "E5"})) << daemon.Stderr();
    // Zero within seconds of the silence's end, from the AC failure's delay
    // straight down to the forced shutdown's few seconds.
    const std::vector<int> countdowns = monitor.Countdowns();
    EXPECT_EQ(countdowns.front(), 600);
    EXPECT_TRUE(NeverRestarted(countdowns)) << daemon.Stderr();
    EXPECT_TRUE(WaitForLog("has not answered for 15 s while on battery")) << daemon.Stderr();
    EXPECT_TRUE(WaitForLog("shutdown countdown: 5 s (forced shutdown)")) << daemon.Stderr();
}

TEST_F(NutDecisionTest, AFlappingServerNeitherStopsNorRestartsTheCountdown) {
    Delays(15, 600);
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kFigures}});
    ASSERT_TRUE(lab.Start());
    StartWatching(lab);
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG", kFigures));
    ASSERT_TRUE(monitor.WaitFor("E1")) << daemon.Stderr();
    // upsd goes away and comes back every few seconds, the UPS on battery.
    bool zero = false;
    for (int round = 0; round < 20 && !zero; ++round) {
        lab.StopUpsd();
        zero = monitor.WaitFor("T0", 1500ms);
        ASSERT_TRUE(lab.StartUpsd());
        zero = zero || monitor.WaitFor("T0", 1500ms);
    }
    ASSERT_TRUE(zero) << daemon.Stderr();
    EXPECT_TRUE(WaitForLog("shutdown countdown reached zero"));
    const Words changes = monitor.Changes();
    EXPECT_EQ(Count(changes, "E1"), 1) << daemon.Stderr();
    EXPECT_EQ(Count(changes, "E2"), 0) << daemon.Stderr();
    EXPECT_EQ(Count(changes, "E4"), 0) << daemon.Stderr();
    EXPECT_EQ(Count(changes, "E6"), 0) << daemon.Stderr();
    EXPECT_GE(Count(changes, "C0"), 2) << "upsd was seen going away";
    EXPECT_EQ(monitor.Countdowns().front(), 15);
    EXPECT_TRUE(NeverRestarted(monitor.Countdowns())) << daemon.Stderr();
    // The event log has the AC failure once.
    const std::string log = daemon.Stderr();
    std::size_t lines = 0;
    for (std::size_t at = log.find("AC Failure ("); at != std::string::npos;
         at = log.find("AC Failure (", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << log;
}

TEST_F(NutDecisionTest, AForcedShutdownStaysWhenLinePowerReturns) {
    Delays(600, 600);
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OB DISCHRG\n" + kFigures}});
    ASSERT_TRUE(lab.Start());
    StartWatching(lab);
    ASSERT_TRUE(monitor.WaitFor("E1")) << daemon.Stderr();
    ASSERT_TRUE(lab.ForcedShutdown("ups1"));
    ASSERT_TRUE(monitor.WaitFor("E5")) << daemon.Stderr();
    // upsd keeps FSD: the status reads "FSD OL" now.
    lab.SetStatus("ups1", "OL", kFigures);
    ASSERT_TRUE(monitor.WaitFor("E3")) << daemon.Stderr();
    ASSERT_TRUE(ReachedZero(10s)) << daemon.Stderr();
    EXPECT_EQ(monitor.Changes(), (Words{"C1", "E1", "E5", "E3"})) << daemon.Stderr();
    // From the AC failure's delay down to the forced shutdown's few seconds.
    const std::vector<int> countdowns = monitor.Countdowns();
    EXPECT_EQ(countdowns.front(), 600);
    EXPECT_LE(countdowns.at(1), 5);
    EXPECT_TRUE(NeverRestarted(countdowns)) << daemon.Stderr();
}

TEST_F(NutDecisionTest, ACountdownStoppedByCommandIsHidden) {
    Delays(600, 600);
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kFigures}});
    ASSERT_TRUE(lab.Start());
    StartWatching(lab);
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG", kFigures));
    ASSERT_TRUE(monitor.WaitFor("T600")) << daemon.Stderr();
    std::string answer, error;
    ASSERT_TRUE(SendControlCommand(daemon.ControlPath(), "countdown off", answer, error)) << error;
    ASSERT_TRUE(monitor.WaitFor("T-10000")) << daemon.Stderr();
}

TEST_F(NutDecisionTest, ALowChargeLimitCountsBeforeTheUpsSaysLow) {
    Delays(600, 7);
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kFigures}});
    ASSERT_TRUE(lab.Start());
    StartWatching(lab, {"--low-charge", "50", "--low-runtime", "120"});
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG", "battery.charge: 60\nbattery.runtime: 900\n"));
    ASSERT_TRUE(monitor.WaitFor("E1")) << daemon.Stderr();
    // The same status, a lower charge: read at every poll on battery.
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG", "battery.charge: 45\nbattery.runtime: 900\n"));
    ASSERT_TRUE(monitor.WaitFor("E2")) << daemon.Stderr();
    ASSERT_TRUE(monitor.WaitFor("T7")) << daemon.Stderr();
    EXPECT_EQ(monitor.Changes(), (Words{"C1", "E1", "E2"})) << daemon.Stderr();
}

TEST_F(NutDecisionTest, NoCountdownRunsPastWhatTheUpsHasLeft) {
    Delays(600, 600);
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kFigures}});
    ASSERT_TRUE(lab.Start());
    StartWatching(lab, {"--shutdown-time", "30"});
    // 40 s of battery, 30 s to shut down: the countdown ends within 10 s,
    // not after the AC failure's 600.
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG", "battery.charge: 20\nbattery.runtime: 40\n"));
    ASSERT_TRUE(monitor.WaitFor("E1")) << daemon.Stderr();
    ASSERT_TRUE(ReachedZero(15s)) << daemon.Stderr();
    const std::vector<int> countdowns = monitor.Countdowns();
    ASSERT_GE(countdowns.size(), 2u);
    EXPECT_EQ(countdowns.front(), 600);
    EXPECT_LE(countdowns.at(1), 10) << daemon.Stderr();
    EXPECT_TRUE(NeverRestarted(countdowns)) << daemon.Stderr();
    bool recorded = false;
    for (const CEventRecord& r : LogRecords()) {
        recorded = recorded || r.m_description ==
                                   "The UPS has 40 s of battery left and the shutdown takes 30 s: "
                                   "the countdown ends in at most 10 s";
    }
    EXPECT_TRUE(recorded) << daemon.Stderr();
}

TEST_F(NutDecisionTest, ASecondaryLogsOutBeforeThePowerOff) {
    Delays(1, 1);
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kFigures}});
    ASSERT_TRUE(lab.Start());
    const std::string file = output.str() + "/nut-password";
    std::ofstream(file) << UpsdLab::kMonitorPassword << "\n";
    ::chmod(file.c_str(), 0600);
    StartWatching(lab, {"--nut-user", UpsdLab::kMonitorUser, "--nut-password-file", file});
    ASSERT_TRUE(WaitForLog("as a secondary")) << daemon.Stderr();
    ASSERT_EQ(lab.NumLogins("ups1"), 1);
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG LB", kFigures));
    ASSERT_TRUE(ReachedZero(10s)) << daemon.Stderr();
    ASSERT_TRUE(WaitForLog("logging out from upsd")) << daemon.Stderr();
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (lab.NumLogins("ups1") != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(lab.NumLogins("ups1"), 0) << daemon.Stderr();
    // The logout comes before the power-off is asked for.
    const std::string log = daemon.Stderr();
    EXPECT_LT(log.find("logging out from upsd"), log.find("Would shut down the computer")) << log;
    // And the watch goes on without attaching again.
    monitor.Listen(1500ms);
    EXPECT_EQ(lab.NumLogins("ups1"), 0) << daemon.Stderr();
}

// The users' sessions that a real run reads at zero: a tree of the test's
// own under PYLONWATCH_SESSION_ROOT, with one application of this account.
class SessionRoot {
public:
    explicit SessionRoot(bool withCalculator) {
        if (!withCalculator) {
            return;
        }
        const std::string uid = std::to_string(::getuid());
        std::filesystem::create_directories(
            m_root.path() / "sys/fs/cgroup/user.slice" / ("user-" + uid + ".slice") /
            ("user@" + uid + ".service") / "app.slice/app-gnome-org.gnome.Calculator-77.scope");
        std::filesystem::create_directories(m_root.path() / "usr/share/applications");
        std::ofstream(m_root.path() / "usr/share/applications/org.gnome.Calculator.desktop")
            << "[Desktop Entry]\nType=Application\nName=Calculator\n";
    }
    std::string Assignment() const { return "PYLONWATCH_SESSION_ROOT=" + m_root.str(); }

private:
    pwtest::TempDir m_root;
};

using pwtest::ReadText;

TEST_F(NutDecisionTest, ZeroListsWhatRunsInTheSessionsAndNoStandIn) {
    Delays(600, 6, /*autoSaveFiles=*/true);
    const SessionRoot sessions(true);
    daemon.AddEnvironment(sessions.Assignment());
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kFigures}});
    ASSERT_TRUE(lab.Start());
    StartWatching(lab);
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG LB", kFigures));
    ASSERT_TRUE(monitor.WaitFor("T4", 15s)) << daemon.Stderr();
    // This account's window asked its session manager to end the session;
    // its socket stays open, so that the service can tell whose it is.
    static UdpSocket window;
    ASSERT_TRUE(window.SendTo(EncodeSessionEndReport({SessionEndOutcome::Asked,
                                                      SessionManagerKind::Kde}),
                              SERVICE_ADDRESS, SERVICE_PORT));
    ASSERT_TRUE(ReachedZero(15s)) << daemon.Stderr();
    ASSERT_TRUE(WaitForLog("wrote ")) << daemon.Stderr();
    const std::string ini = ReadText(home.str() + "/CLOSEAPP.INI");
    EXPECT_EQ(ini, FormatCloseAppIni(std::vector<ClosedApp>{{"Calculator", {}, true}}));
    std::vector<std::string> texts;
    for (const CEventRecord& record : LogRecords()) {
        texts.push_back(record.m_description);
    }
    const auto has = [&texts](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(has("Asked the desktop session of " + UserNameOf(::getuid()) +
                    " (KDE Plasma) to end, so that its applications can save"))
        << daemon.Stderr();
    EXPECT_TRUE(has("Closed application Calculator (the files it saved are not known)"))
        << daemon.Stderr();
    // The simulator's application appears nowhere.
    for (const std::string& text : {ini, daemon.Stderr()}) {
        EXPECT_EQ(text.find("Text Editor"), std::string::npos) << text;
        EXPECT_EQ(text.find("letter.txt"), std::string::npos) << text;
    }
}

TEST_F(NutDecisionTest, ZeroWithNoApplicationsListsNone) {
    Delays(600, 2);
    const SessionRoot sessions(false);
    daemon.AddEnvironment(sessions.Assignment());
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kFigures}});
    ASSERT_TRUE(lab.Start());
    StartWatching(lab);
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG LB", kFigures));
    ASSERT_TRUE(ReachedZero(15s)) << daemon.Stderr();
    ASSERT_TRUE(WaitForLog("wrote ")) << daemon.Stderr();
    EXPECT_EQ(ReadText(home.str() + "/CLOSEAPP.INI"), "[Main]\nAppNumber=0\n");
    EXPECT_TRUE(WaitForLog("No application was open to close")) << daemon.Stderr();
    EXPECT_EQ(daemon.Stderr().find("Text Editor"), std::string::npos) << daemon.Stderr();
}

struct ResumeCase {
    const char* name;
    const char* statusWhileAsleep;
    bool zero;  // the countdown goes on to zero
};

class NutDecisionResume : public NutDecisionTest, public testing::WithParamInterface<ResumeCase> {};

TEST_P(NutDecisionResume, ReadsTheUpsAfreshBeforeTheCountdownGoesOn) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << bus.error();
    ASSERT_TRUE(bus.StartLogind()) << bus.error();
    daemon.UsePrivateBus(bus.address(), true);
    Delays(600, 3);
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OB DISCHRG LB\n" + kFigures}});
    ASSERT_TRUE(lab.Start());
    StartWatching(lab);
    ASSERT_TRUE(monitor.WaitFor("T3")) << daemon.Stderr();
    // The machine sleeps (the daemon stands still) longer than the countdown
    // has left, and the UPS changes meanwhile.
    daemon.Signal(SIGSTOP);
    ASSERT_TRUE(lab.SetStatus("ups1", GetParam().statusWhileAsleep, kFigures));
    std::this_thread::sleep_for(4s);
    ASSERT_TRUE(bus.EmitLogindSignal("PrepareForSleep", true)) << bus.error();
    ASSERT_TRUE(bus.EmitLogindSignal("PrepareForSleep", false)) << bus.error();
    // The bus hands the signals over while the daemon still stands.
    std::this_thread::sleep_for(500ms);
    daemon.Signal(SIGCONT);
    ASSERT_TRUE(WaitForLog("read the UPS afresh after the resume")) << daemon.Stderr();
    if (GetParam().zero) {
        ASSERT_TRUE(ReachedZero(10s)) << daemon.Stderr();
    } else {
        ASSERT_TRUE(monitor.WaitFor("E6")) << daemon.Stderr();
        monitor.Listen(1s);
        const std::vector<int> countdowns = monitor.Countdowns();
        EXPECT_EQ(std::count(countdowns.begin(), countdowns.end(), 0), 0) << daemon.Stderr();
        EXPECT_EQ(daemon.Stderr().find("reached zero"), std::string::npos) << daemon.Stderr();
    }
    const std::string log = daemon.Stderr();
    EXPECT_LT(log.find("resumed from sleep"), log.find("read the UPS afresh")) << log;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Resumes, NutDecisionResume, testing::Values(
    ResumeCase{"OnLinePowerCallsItOff", "OL CHRG", false},
    ResumeCase{"StillCriticalGoesOn", "OB DISCHRG LB", true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
