// The real pylonwatchd (default settings, its power-off recorded by a mock
// logind) beside NUT's own monitor, upsmon, on one real upsd with dummy-ups,
// all in the test's own network namespace: as a secondary beside a upsmon
// primary, with no primary at all, and as the primary of a upsmon secondary
// that must shut down in step before pylonwatchd powers off.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

#include "link/ServiceCodes.h"
#include "service/store/SettingsStore.h"
#include "tests/service/NutDaemonFixture.h"
#include "tests/service/PrivateBus.h"
#include "tests/service/ScriptedUpsd.h"
#include "tests/service/UpsdLab.h"
#include "tests/service/UpsmonLab.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kFigures = "battery.charge: 80\nbattery.runtime: 1200\n";

double Now() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class NutPeersTest : public NutDaemonFixture {
public:
    void SetUp() override {
        NutDaemonFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!UpsmonLab::Available()) {
            GTEST_SKIP() << "needs root and Debian's nut-client (/lib/nut/upsmon)";
        }
        ASSERT_FALSE(bus.address().empty()) << bus.error();
        ASSERT_TRUE(bus.StartLogind()) << bus.error();
        daemon.UsePrivateBus(bus.address(), false);
    }

    // Settings on disk before the daemon starts, from the defaults.
    void Settings(const std::function<void(SettingsRecord&)>& change) {
        SettingsRecord record = SettingsStore::Defaults();
        change(record);
        ASSERT_TRUE(SettingsStore(home.str() + "/PWSettings.dat").Save(record));
    }

    // NUT's own monitor on ups1: a primary, or a secondary whose user may
    // also turn the UPS off.
    void StartUpsmon(UpsmonLab::Role role) {
        const bool primary = role == UpsmonLab::Role::Primary;
        upsmon.emplace(lab, "ups1", role,
                       primary ? UpsdLab::kPrimaryUser : UpsdLab::kSecondaryTurnOffUser,
                       primary ? UpsdLab::kPrimaryPassword : UpsdLab::kSecondaryTurnOffPassword);
        ASSERT_TRUE(upsmon->Start()) << upsmon->Log();
    }

    // The UPS goes on battery, and pylonwatchd has seen it.
    void OnBattery() {
        ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG", kFigures));
        ASSERT_TRUE(WaitForLog("AC Failure")) << daemon.Stderr();
    }

    // logind refuses the power-off, as without polkit's grant.
    void LogindRefusesPowerOff() {
        ASSERT_TRUE(bus.SetLogindMethod("PowerOff", "b", "",
                                        "raise dbus.exceptions.DBusException('Access denied', "
                                        "name='org.freedesktop.DBus.Error.AccessDenied')"))
            << bus.error();
    }

    // A wall of the test's own (the real one would write on this machine's
    // terminals): what it is given goes to the file said.
    void OwnWall(const std::string& said) {
        const std::string wallDir = output.str() + "/wallbin";
        ::mkdir(wallDir.c_str(), 0755);
        std::ofstream(wallDir + "/wall") << "#!/bin/sh\ncat >> '" << said << "'\n";
        ::chmod((wallDir + "/wall").c_str(), 0755);
        daemon.AddEnvironment("PATH=" + wallDir + ":/usr/bin:/bin");
    }

    void Watch(const char* user, const char* password, std::vector<std::string> more = {}) {
        const std::string file = output.str() + "/nut-password";
        std::ofstream(file) << password << "\n";
        ::chmod(file.c_str(), 0600);
        std::vector<std::string> args = {"--nut", lab.target("ups1"),    "--nut-user",
                                         user,    "--nut-password-file", file};
        args.insert(args.end(), more.begin(), more.end());
        StartDaemon(args);
        ASSERT_TRUE(WaitForLog("logged in as")) << daemon.Stderr();
    }

    // Waits for the mock logind's PowerOff; the wall time it came, if it did.
    std::optional<double> WaitForPowerOff(std::chrono::milliseconds patience) {
        const auto end = Clock::now() + patience;
        while (bus.Calls("PowerOff") == 0) {
            if (Clock::now() > end) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(50ms);
        }
        return Now();
    }

    // A client logged in to ups1 that never logs out: its socket.
    static int StubbornLogin(const UpsdLab& lab) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(lab.port());
        ::inet_pton(AF_INET, lab.address().c_str(), &at.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            ::close(fd);
            return -1;
        }
        const std::string lines = std::string("USERNAME ") + UpsdLab::kMonitorUser +
                                  "\nPASSWORD \"" + UpsdLab::kMonitorPassword + "\"\nLOGIN ups1\n";
        if (::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(lines.size())) {
            ::close(fd);
            return -1;
        }
        const auto end = Clock::now() + 5s;
        while (lab.NumLogins("ups1") < 1 && Clock::now() < end) {
            std::this_thread::sleep_for(50ms);
        }
        return fd;
    }

    std::string Both() const {
        return "pylonwatchd:\n" + daemon.Stderr() + "\nupsmon:\n" + (upsmon ? upsmon->Log() : "");
    }

    PrivateBus bus;
    // A real upsd whose ups1 is on line power (started by the test), and
    // upsmon beside it when the test starts one (it ends first).
    UpsdLab lab{UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kFigures}}};
    std::optional<UpsmonLab> upsmon;
};

// pylonwatchd as a secondary beside a upsmon primary.

TEST_F(NutPeersTest, SecondaryShutsDownWithThePrimaryWhenTheBatteryRunsLow) {
    ASSERT_TRUE(lab.Start());
    ASSERT_NO_FATAL_FAILURE(StartUpsmon(UpsmonLab::Role::Primary));
    Watch(UpsdLab::kMonitorUser, UpsdLab::kMonitorPassword);
    ASSERT_NO_FATAL_FAILURE(OnBattery());
    const double low = Now();
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG LB", kFigures));
    const std::optional<double> off = WaitForPowerOff(15s);
    ASSERT_TRUE(off) << Both();
    EXPECT_LT(*off - low, 10.0) << Both();
    // The primary was not kept waiting for this machine: it logged out first.
    ASSERT_TRUE(upsmon->WaitForShutdown(25s)) << Both();
    EXPECT_LT(*upsmon->ShutdownAt() - low, 15.0) << Both();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(bus.Calls("PowerOff"), 1) << Both();
}

TEST_F(NutPeersTest, SecondaryShutsDownAtAForcedShutdownOnLinePower) {
    ASSERT_TRUE(lab.Start());
    ASSERT_NO_FATAL_FAILURE(StartUpsmon(UpsmonLab::Role::Primary));
    Watch(UpsdLab::kMonitorUser, UpsdLab::kMonitorPassword);
    const double fsd = Now();
    ASSERT_TRUE(lab.ForcedShutdown("ups1"));
    const std::optional<double> off = WaitForPowerOff(15s);
    ASSERT_TRUE(off) << Both();
    EXPECT_LT(*off - fsd, 10.0) << Both();
}

TEST_F(NutPeersTest, SilenceOnBatteryTakesTheForcedPathNotTheBatteryLowDelay) {
    // A long battery low delay of the user's own: silence on battery is no
    // low battery to wait for, it is a UPS that may switch off any moment.
    Settings([](SettingsRecord& r) { r.setBatteryLowDelaySec(120); });
    ASSERT_TRUE(lab.Start());
    ASSERT_NO_FATAL_FAILURE(StartUpsmon(UpsmonLab::Role::Primary));
    Watch(UpsdLab::kMonitorUser, UpsdLab::kMonitorPassword);
    ASSERT_NO_FATAL_FAILURE(OnBattery());
    const double gone = Now();
    lab.StopUpsd();
    const std::optional<double> off = WaitForPowerOff(40s);
    ASSERT_TRUE(off) << Both();
    // 15 s of silence, then a few seconds: with upsmon, not 120 s later.
    EXPECT_LT(*off - gone, 25.0) << Both();
    EXPECT_TRUE(WaitForLog("has not answered for 15 s while on battery")) << daemon.Stderr();
    ASSERT_TRUE(upsmon->WaitForShutdown(15s)) << Both();
}

TEST_F(NutPeersTest, WithoutAPrimaryALowBatteryIsActedOnAtOnce) {
    ASSERT_TRUE(lab.Start());
    ASSERT_NO_FATAL_FAILURE(StartUpsmon(UpsmonLab::Role::Secondary));
    Watch(UpsdLab::kMonitorUser, UpsdLab::kMonitorPassword);
    ASSERT_NO_FATAL_FAILURE(OnBattery());
    const double low = Now();
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG LB", kFigures));
    const std::optional<double> off = WaitForPowerOff(15s);
    ASSERT_TRUE(off) << Both();
    EXPECT_LT(*off - low, 10.0) << Both();
    ASSERT_TRUE(upsmon->WaitForShutdown(30s)) << Both();
}

TEST_F(NutPeersTest, TheUsualOnesStartNothing) {
    ASSERT_TRUE(lab.Start());
    ASSERT_NO_FATAL_FAILURE(StartUpsmon(UpsmonLab::Role::Primary));
    Watch(UpsdLab::kMonitorUser, UpsdLab::kMonitorPassword);
    for (const char* status : {"OL CHRG LB", "OB DISCHRG CAL", "OL"}) {
        ASSERT_TRUE(lab.SetStatus("ups1", status, kFigures));
        std::this_thread::sleep_for(2s);
    }
    // A short outage: the AC failure delay's countdown ends at line power.
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG", kFigures));
    ASSERT_TRUE(WaitForLog("shutdown countdown: 600 s")) << daemon.Stderr();
    ASSERT_TRUE(lab.SetStatus("ups1", "OL CHRG", kFigures));
    ASSERT_TRUE(WaitForLog("shutdown countdown stopped")) << daemon.Stderr();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(bus.Calls("PowerOff"), 0) << Both();
    EXPECT_FALSE(upsmon->ShutdownAt()) << Both();
}

TEST_F(NutPeersTest, AUpsdRestartingWhileOnBatteryIsNoSilence) {
    ASSERT_TRUE(lab.Start());
    ASSERT_NO_FATAL_FAILURE(StartUpsmon(UpsmonLab::Role::Primary));
    Watch(UpsdLab::kMonitorUser, UpsdLab::kMonitorPassword);
    ASSERT_NO_FATAL_FAILURE(OnBattery());
    // Longer than the dead time, upsd restarted every 3 s.
    for (int round = 0; round < 7; ++round) {
        lab.StopUpsd();
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(lab.StartUpsd());
        std::this_thread::sleep_for(2s);
    }
    EXPECT_EQ(bus.Calls("PowerOff"), 0) << Both();
    EXPECT_FALSE(upsmon->ShutdownAt()) << Both();
    EXPECT_EQ(daemon.Stderr().find("has not answered for 15 s"), std::string::npos)
        << daemon.Stderr();
}

TEST_F(NutPeersTest, NothingIsLatchedOpenAfterZero) {
    // No primary; the AC failure delay ends, then upsd goes for good: the UPS
    // is silent on battery, but the shutdown has been done already.
    Settings([](SettingsRecord& r) { r.setAcFailDelaySec(3); });
    ASSERT_TRUE(lab.Start());
    Watch(UpsdLab::kMonitorUser, UpsdLab::kMonitorPassword);
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG", kFigures));
    ASSERT_TRUE(WaitForPowerOff(15s)) << daemon.Stderr();
    lab.StopUpsd();
    ASSERT_TRUE(WaitForLog("one has been carried out already: nothing starts again", 30s))
        << daemon.Stderr();
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(bus.Calls("PowerOff"), 1) << daemon.Stderr();
    EXPECT_EQ(daemon.Stderr().find("shutdown countdown: 5 s"), std::string::npos)
        << daemon.Stderr();
}

TEST_F(NutPeersTest, ASecondaryNeverSetsFsd) {
    ASSERT_TRUE(lab.Start());
    // Even with a user that may: without --nut-primary it stays a secondary.
    Watch(UpsdLab::kPrimaryUser, UpsdLab::kPrimaryPassword);
    ASSERT_TRUE(WaitForLog("as a secondary")) << daemon.Stderr();
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG LB", kFigures));
    ASSERT_TRUE(WaitForPowerOff(15s)) << daemon.Stderr();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(lab.Get("ups1", "ups.status").find("FSD"), std::string::npos) << daemon.Stderr();
}

TEST_F(NutPeersTest, ARefusedPowerOffIsSaidAndAskedForAgainWhileCritical) {
    const std::string said = output.str() + "/said";
    OwnWall(said);
    ASSERT_NO_FATAL_FAILURE(LogindRefusesPowerOff());
    ASSERT_TRUE(lab.Start());
    Watch(UpsdLab::kMonitorUser, UpsdLab::kMonitorPassword);
    MonitorSide::Send(SVC_MONITOR_OPEN);
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG LB", kFigures));
    ASSERT_TRUE(WaitForPowerOff(15s)) << daemon.Stderr();
    ASSERT_TRUE(WaitForLog("Shutdown failed: logind refused")) << daemon.Stderr();
    const double refused = Now();
    // Every window hears of it, with logind's answer.
    ASSERT_TRUE(monitor.WaitFor("P30")) << daemon.Stderr();
    EXPECT_EQ(monitor.failures.back().why,
              "Shutdown failed: logind refused: org.freedesktop.DBus.Error.AccessDenied: Access "
              "denied");
    const auto end = Clock::now() + 40s;
    while (bus.Calls("PowerOff") < 2 && Clock::now() < end) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(bus.Calls("PowerOff"), 2) << daemon.Stderr();
    EXPECT_GE(Now() - refused, 28.0) << daemon.Stderr();
    EXPECT_TRUE(monitor.WaitFor("P30")) << "the second refusal is told as well";
    // Said in the event log and to the terminals; no second program or countdown.
    bool recorded = false;
    for (const CEventRecord& r : LogRecords()) {
        recorded = recorded || r.m_description.rfind("Shutdown failed: logind refused", 0) == 0;
    }
    EXPECT_TRUE(recorded) << daemon.Stderr();
    const std::string wall = pwtest::ReadText(said);
    EXPECT_NE(wall.find("the power-off failed; it is asked for again every 30 s"),
              std::string::npos)
        << wall;
    const std::string log = daemon.Stderr();
    EXPECT_EQ(log.find("shutdown countdown:"), log.rfind("shutdown countdown:")) << log;
}

// pylonwatchd as the primary of a upsmon secondary.

TEST_F(NutPeersTest, PrimarySetsFsdAndPowersOffAfterTheSecondaryShutDown) {
    ASSERT_TRUE(lab.Start());
    ASSERT_NO_FATAL_FAILURE(StartUpsmon(UpsmonLab::Role::Secondary));
    Watch(UpsdLab::kPrimaryUser, UpsdLab::kPrimaryPassword, {"--nut-primary"});
    ASSERT_TRUE(WaitForLog("claimed the primary role of ups1")) << daemon.Stderr();
    ASSERT_NO_FATAL_FAILURE(OnBattery());
    std::this_thread::sleep_for(2s);
    // upsmon's secondary does nothing on battery alone.
    EXPECT_FALSE(upsmon->ShutdownAt()) << Both();
    const double low = Now();
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG LB", kFigures));
    const std::optional<double> off = WaitForPowerOff(30s);
    ASSERT_TRUE(off) << Both();
    ASSERT_TRUE(upsmon->ShutdownAt()) << Both();
    // In step: the secondary shut down first, and was waited for (its
    // logout), not the whole host sync time.
    EXPECT_LT(*upsmon->ShutdownAt(), *off) << Both();
    EXPECT_LT(*off - low, 14.0) << Both();
    EXPECT_TRUE(WaitForLog("Set FSD on ups1")) << daemon.Stderr();
    EXPECT_TRUE(WaitForLog("the other machines on ups1 have logged out")) << daemon.Stderr();
    EXPECT_NE(lab.Get("ups1", "ups.status").find("FSD"), std::string::npos);
}

TEST_F(NutPeersTest, APrimaryWhoseUpsdIsGoneOnBatteryPowersOffWithoutWaiting) {
    ASSERT_TRUE(lab.Start());
    ASSERT_NO_FATAL_FAILURE(StartUpsmon(UpsmonLab::Role::Secondary));
    Watch(UpsdLab::kPrimaryUser, UpsdLab::kPrimaryPassword, {"--nut-primary"});
    ASSERT_TRUE(WaitForLog("claimed the primary role of ups1")) << daemon.Stderr();
    ASSERT_NO_FATAL_FAILURE(OnBattery());
    const double gone = Now();
    lab.StopUpsd();
    const std::optional<double> off = WaitForPowerOff(40s);
    ASSERT_TRUE(off) << Both();
    // 15 s of silence, a few seconds of countdown, no host sync wait on top.
    EXPECT_LT(*off - gone, 25.0) << Both();
    EXPECT_TRUE(WaitForLog("not waiting for the other machines")) << daemon.Stderr();
    // The secondary judged the silence the same way.
    EXPECT_TRUE(upsmon->WaitForShutdown(15s)) << Both();
}

TEST_F(NutPeersTest, APrimaryWaitsNoLongerThanTheHostSyncTime) {
    ASSERT_TRUE(lab.Start());
    // A second login that never goes: a client that ignores FSD.
    const int stubborn = StubbornLogin(lab);
    ASSERT_GE(stubborn, 0);
    Watch(UpsdLab::kPrimaryUser, UpsdLab::kPrimaryPassword,
          {"--nut-primary", "--nut-host-sync", "4"});
    ASSERT_TRUE(WaitForLog("claimed the primary role of ups1")) << daemon.Stderr();
    const double low = Now();
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG LB", kFigures));
    const std::optional<double> off = WaitForPowerOff(20s);
    ::close(stubborn);
    ASSERT_TRUE(off) << daemon.Stderr();
    EXPECT_GE(*off - low, 4.0) << daemon.Stderr();
    EXPECT_TRUE(WaitForLog("host sync time (4 s) passed with 1 other logins left"))
        << daemon.Stderr();
}

TEST_F(NutPeersTest, AUserWithoutTheRightStaysASecondary) {
    ASSERT_TRUE(lab.Start());
    Watch(UpsdLab::kMonitorUser, UpsdLab::kMonitorPassword, {"--nut-primary"});
    ASSERT_TRUE(
        WaitForLog("cannot claim the primary role of ups1: ERR ACCESS-DENIED (the user "
                   "needs \"upsmon primary\" in upsd.users); staying a secondary"))
        << daemon.Stderr();
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG LB", kFigures));
    ASSERT_TRUE(WaitForPowerOff(15s)) << daemon.Stderr();
    EXPECT_EQ(lab.Get("ups1", "ups.status").find("FSD"), std::string::npos) << daemon.Stderr();
}

// The UPS turn-off against the real upsd, whose dummy-ups cannot do it: the
// check at start says so, once, in the event log, and zero sends nothing.
TEST_F(NutPeersTest, TheCheckAtStartSaysWhyTheUpsCannotBeTurnedOff) {
    Settings([](SettingsRecord& r) {
        r.setTurnOffUps(1);
        r.setUpsOffDelayIndex(9);
    });
    ASSERT_TRUE(lab.Start());
    Watch(UpsdLab::kTurnOffUser, UpsdLab::kTurnOffPassword, {"--nut-primary"});
    ASSERT_TRUE(
        WaitForLog("The UPS cannot be turned off after the shutdown: ups1 offers no "
                   "shutdown.return"))
        << daemon.Stderr();
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG LB", kFigures));
    ASSERT_TRUE(WaitForPowerOff(25s)) << daemon.Stderr();
    EXPECT_TRUE(WaitForLog("The UPS is not turned off: ")) << daemon.Stderr();
    bool recorded = false;
    for (const CEventRecord& r : LogRecords()) {
        recorded =
            recorded || r.m_description.find("ups1 offers no shutdown.return") != std::string::npos;
    }
    EXPECT_TRUE(recorded) << daemon.Stderr();
    EXPECT_EQ(daemon.Stderr().find("Would turn off the UPS"), std::string::npos) << daemon.Stderr();
}

// The UPS turned off through the whole daemon, against the tests' own upsd
// (dummy-ups cannot): right before the power-off, and taken back when the
// power-off fails.
struct DaemonTurnOff {
    const char* name;
    bool logindRefuses;
    std::vector<std::string> sent;  // by the shutdown, in order
};

class NutPeersTurnOff : public NutPeersTest, public testing::WithParamInterface<DaemonTurnOff> {};

TEST_P(NutPeersTurnOff, HappensRightBeforeThePowerOff) {
    if (GetParam().logindRefuses) {
        ASSERT_NO_FATAL_FAILURE(LogindRefusesPowerOff());
        OwnWall(output.str() + "/said");  // the refusal is walled
    }
    Settings([](SettingsRecord& r) {
        r.setTurnOffUps(1);
        r.setUpsOffDelayIndex(9);  // 120 s
    });
    ScriptedUpsd upsd({});
    const std::string file = output.str() + "/nut-password";
    std::ofstream(file) << "scripted\n";
    ::chmod(file.c_str(), 0600);
    StartDaemon({"--nut", "ups1@127.0.0.1:" + std::to_string(upsd.port()), "--nut-user",
                 "pylonwatch", "--nut-password-file", file, "--nut-primary"});
    ASSERT_TRUE(WaitForLog("the UPS ups1 can be turned off after the shutdown")) << daemon.Stderr();
    const std::size_t before = upsd.Recorded().size();
    upsd.SetStatus("OB LB");
    ASSERT_TRUE(WaitForPowerOff(20s)) << daemon.Stderr();
    // Everything of the turn-off was there when the power-off was asked for.
    const std::vector<std::string> atPowerOff = upsd.Recorded();
    ASSERT_GE(atPowerOff.size(), before + 3) << daemon.Stderr();
    EXPECT_EQ(
        std::vector<std::string>(atPowerOff.begin() + static_cast<std::ptrdiff_t>(before),
                                 atPowerOff.begin() + static_cast<std::ptrdiff_t>(before) + 3),
        (std::vector<std::string>{"FSD ups1", "SET VAR ups1 ups.delay.shutdown 120",
                                  "INSTCMD ups1 shutdown.return"}))
        << daemon.Stderr();
    const auto end = Clock::now() + 5s;
    while (upsd.Recorded().size() < before + GetParam().sent.size() && Clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(500ms);
    const std::vector<std::string> all = upsd.Recorded();
    EXPECT_EQ(
        std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
        GetParam().sent)
        << daemon.Stderr();
    EXPECT_TRUE(WaitForLog("The UPS turns its output off 120 s from now")) << daemon.Stderr();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, NutPeersTurnOff, testing::Values(
    DaemonTurnOff{"PowerOffDone", false,
        {"FSD ups1", "SET VAR ups1 ups.delay.shutdown 120", "INSTCMD ups1 shutdown.return"}},
    DaemonTurnOff{"PowerOffRefusedStopsTheTurnOff", true,
        {"FSD ups1", "SET VAR ups1 ups.delay.shutdown 120", "INSTCMD ups1 shutdown.return",
         "INSTCMD ups1 shutdown.stop"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// What the real upsd answers per user right: what the primary's claim, FSD
// and the UPS turn-off count on. dummy-ups knows no shutdown.return, and upsd
// looks for a command before it looks at the rights.
struct RightsRow {
    const char* name;
    const char* user;
    const char* password;
    const char* request;
    const char* reply;  // the reply line's start
};

class UpsdRights : public testing::TestWithParam<RightsRow> {
public:
    // One upsd for all rows: none of them changes another's answer.
    static void SetUpTestSuite() {
        NutDaemonFixture::SetUpTestSuite();
        if (NutDaemonFixture::s_private && UpsdLab::Available()) {
            s_lab = std::make_unique<UpsdLab>(
                UpsdLab::Upses{{"ups1", "ups.status: OL\nups.delay.shutdown: 20\n" + kFigures}});
            s_started = s_lab->Start();
        }
    }
    static void TearDownTestSuite() { s_lab.reset(); }
    static inline std::unique_ptr<UpsdLab> s_lab;
    static inline bool s_started = false;
};

TEST_P(UpsdRights, AreAsTheDutiesExpect) {
    if (!s_lab) {
        GTEST_SKIP() << "needs root and Debian's nut-server: " << NutDaemonFixture::s_why;
    }
    ASSERT_TRUE(s_started);
    const RightsRow& row = GetParam();
    const std::vector<std::string> replies =
        s_lab->Exchange({std::string("USERNAME ") + row.user,
                         std::string("PASSWORD \"") + row.password + "\"", row.request});
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[2].rfind(row.reply, 0), 0u) << replies[2];
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, UpsdRights, testing::Values(
    RightsRow{"SecondaryClaimsPrimary", UpsdLab::kMonitorUser, UpsdLab::kMonitorPassword,
              "PRIMARY ups1", "ERR ACCESS-DENIED"},
    RightsRow{"SecondarySetsFsd", UpsdLab::kMonitorUser, UpsdLab::kMonitorPassword,
              "FSD ups1", "ERR ACCESS-DENIED"},
    RightsRow{"SecondarySetsTheDelay", UpsdLab::kMonitorUser, UpsdLab::kMonitorPassword,
              "SET VAR ups1 ups.delay.shutdown \"30\"", "ERR ACCESS-DENIED"},
    RightsRow{"ACommandTheDriverLacksBeforeTheRights", UpsdLab::kMonitorUser,
              UpsdLab::kMonitorPassword, "INSTCMD ups1 shutdown.return", "ERR CMD-NOT-SUPPORTED"},
    RightsRow{"PrimaryClaimsPrimary", UpsdLab::kPrimaryUser, UpsdLab::kPrimaryPassword,
              "PRIMARY ups1", "OK PRIMARY-GRANTED"},
    RightsRow{"PrimarySetsFsd", UpsdLab::kPrimaryUser, UpsdLab::kPrimaryPassword,
              "FSD ups1", "OK FSD-SET"},
    RightsRow{"PrimaryAloneMayNotSetTheDelay", UpsdLab::kPrimaryUser, UpsdLab::kPrimaryPassword,
              "SET VAR ups1 ups.delay.shutdown \"30\"", "ERR ACCESS-DENIED"},
    RightsRow{"TurnOffUserSetsTheDelay", UpsdLab::kTurnOffUser, UpsdLab::kTurnOffPassword,
              "SET VAR ups1 ups.delay.shutdown \"30\"", "OK"},
    RightsRow{"TurnOffUserClaimsPrimary", UpsdLab::kTurnOffUser, UpsdLab::kTurnOffPassword,
              "PRIMARY ups1", "OK PRIMARY-GRANTED"},
    RightsRow{"TurnOffUserHasNoOtherCommand", UpsdLab::kTurnOffUser, UpsdLab::kTurnOffPassword,
              "INSTCMD ups1 load.off", "ERR ACCESS-DENIED"},
    RightsRow{"NotLoggedInGetsNothing", "nobody-at-all", "x",
              "SET VAR ups1 ups.delay.shutdown \"30\"", "ERR"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
