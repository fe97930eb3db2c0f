// The real pylonwatchd watching a real upsd (dummy-ups drivers) through
// Network UPS Tools, seen from the monitor's side over real UDP: every kind
// of change becomes its notice once, and the service's own port answers
// whatever upsd does.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

#include "eventlog/ArchiveReader.h"
#include "eventlog/CEventList.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "service/store/SettingsStore.h"
#include "tests/service/FakeNutServer.h"
#include "tests/service/NutDaemonFixture.h"
#include "tests/service/UpsdLab.h"
#include "tests/support/AccountSocket.h"

namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

// The log line checked at the end of EveryChangeOfTheUpsIsOneNotice repeats these two numbers, so
// they change together.
const std::string kBatteryLines = "battery.charge: 80\nbattery.runtime: 1200\n";

// Adds to the fixture the steps these tests share. ASSERT_* returns from the helper alone, so
// after a failure in one of them the calling test runs on and may report further failures that
// follow from the first.
class NutDaemonTest : public NutDaemonFixture {
public:
    // The monitor announces itself and waits for the connection notice;
    // for "connected", once the daemon is (before, it would see "C0" first).
    void OpenMonitor(const std::string& expect = "C1") {
        if (expect == "C1") {
            ASSERT_TRUE(WaitForLog("connected (")) << daemon.Stderr();
        }
        MonitorSide::Send(SVC_MONITOR_OPEN);
        ASSERT_TRUE(monitor.WaitFor(expect)) << daemon.Stderr();
    }

    // A change that gives no notice: the daemon gets a few polls to see it.
    void Quietly(UpsdLab& lab, const std::string& status) {
        ASSERT_TRUE(lab.SetStatus("ups1", status, kBatteryLines));
        // 800 ms is about four polls at 0.2 s. Nothing is checked here: a notice that does come is
        // kept in seen and spoils the comparison of Changes() at the end of the test.
        monitor.Listen(800ms);
    }

};

TEST_F(NutDaemonTest, EveryChangeOfTheUpsIsOneNotice) {
    // A battery low countdown long enough for line power to abort it.
    SettingsRecord record = SettingsStore::Defaults();
    record.setBatteryLowDelaySec(120);
    // Saved before StartDaemon, so that the file is already there when the daemon starts.
    ASSERT_TRUE(SettingsStore(home.str() + "/PWSettings.dat").Save(record));
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kBatteryLines}});
    ASSERT_TRUE(lab.Start());
    StartDaemon({"--nut", lab.target()});
    OpenMonitor();

    // From here each status is set only after the word for the one before has arrived. Two changes
    // within one poll could otherwise be seen as one, and the expected sequence would lose a word.
    Quietly(lab, "OL CHRG");
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG", kBatteryLines));
    ASSERT_TRUE(monitor.WaitFor("E1"));
    // Still on battery, only without DISCHRG, so no second E1 may come.
    Quietly(lab, "OB");
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG LB", kBatteryLines));
    ASSERT_TRUE(monitor.WaitFor("E2"));
    // Line power returns while LB is still set, so two things are told apart: the end of the power
    // failure here and the end of the low battery at the next step. WaitFor("E6") reads past E3,
    // which stays in seen for the comparison below.
    ASSERT_TRUE(lab.SetStatus("ups1", "OL CHRG LB", kBatteryLines));
    ASSERT_TRUE(monitor.WaitFor("E6"));
    ASSERT_TRUE(lab.SetStatus("ups1", "OL CHRG", kBatteryLines));
    ASSERT_TRUE(monitor.WaitFor("E4"));
    // Neither a status with no word on the power source nor one with an unknown word and a
    // contradictory DISCHRG may count as a change.
    Quietly(lab, "WAIT");
    Quietly(lab, "OL BOGUS DISCHRG");
    monitor.Listen(500ms);

    // AC failure, battery low; AC normal aborts the countdown; battery normal.
    EXPECT_EQ(monitor.Changes(), (Words{"C1", "E1", "E2", "E3", "E6", "E4"}))
        << daemon.Stderr();
    // The records carry the server's address; the log lines the UPS and its battery.
    const std::vector<CEventRecord> records = LogRecords();
    // Stops the test here if no reply came, as front() below needs a record.
    ASSERT_FALSE(records.empty());
    for (const CEventRecord& r : records) {
        EXPECT_EQ(r.m_hostAddress, HostAddressFromOctets(127, 0, 0, 1)) << r.m_description;
    }
    // The oldest record comes first, so the connection leads the list.
    EXPECT_EQ(records.front().m_description, "connected");
    EXPECT_NE(daemon.Stderr().find("AC Failure (ups1@127.0.0.1:" + std::to_string(lab.port()) +
                                   ", battery.charge 80 %, battery.runtime 1200 s)"),
              std::string::npos)
        << daemon.Stderr();
}

TEST_F(NutDaemonTest, UpsdRestartIsOneDisconnectAndOneConnect) {
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n"}});
    ASSERT_TRUE(lab.Start());
    StartDaemon({"--nut", lab.target()});
    OpenMonitor();
    lab.StopUpsd();
    ASSERT_TRUE(monitor.WaitFor("C0"));
    // Refused at the retry after 1 s; back before the one 2 s later.
    ASSERT_TRUE(WaitForLog("Connection refused"));
    // Stays down for 1.2 s of the 2 s before the next retry: long enough for a repeated C0 to show
    // up, short enough for upsd to be back when the daemon tries again.
    monitor.Listen(1200ms);
    ASSERT_TRUE(lab.StartUpsd());
    ASSERT_TRUE(monitor.WaitFor("C1"));
    // Catches a second C1, which WaitFor would leave unread because it returns at the first.
    monitor.Listen(600ms);
    EXPECT_EQ(monitor.Changes(), (Words{"C1", "C0", "C1"})) << daemon.Stderr();
}

// One way for a driver to stop delivering while upsd itself keeps running: fail brings it about,
// mend undoes it, and logged is the upsd error expected on the daemon's stderr.
struct DriverFault {
    const char* name;
    std::function<void(UpsdLab&)> fail;
    std::function<void(UpsdLab&)> mend;
    const char* logged;
};

class NutDaemonDriverFault : public NutDaemonTest,
                             public testing::WithParamInterface<DriverFault> {};

TEST_P(NutDaemonDriverFault, IsUpsLostThenRecovered) {
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n"}});
    ASSERT_TRUE(lab.Start());
    StartDaemon({"--nut", lab.target("ups1")});
    OpenMonitor();
    GetParam().fail(lab);
    ASSERT_TRUE(monitor.WaitFor("E7")) << daemon.Stderr();
    // Looked for at once, without a wait, so the daemon must have logged the reason by the time E7
    // arrives.
    EXPECT_NE(daemon.Stderr().find(GetParam().logged), std::string::npos) << daemon.Stderr();
    GetParam().mend(lab);
    ASSERT_TRUE(monitor.WaitFor("E8")) << daemon.Stderr();
    monitor.Listen(400ms);
    // No C0 in between: a lost driver is the UPS's trouble, and the connection to upsd counts as
    // intact throughout.
    EXPECT_EQ(monitor.Changes(), (Words{"C1", "E7", "E8"})) << daemon.Stderr();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Faults, NutDaemonDriverFault, testing::Values(
    DriverFault{"DriverStopped",
                [](UpsdLab& lab) { lab.StopDriver("ups1"); },
                [](UpsdLab& lab) { ASSERT_TRUE(lab.StartDriver("ups1")); },
                "ERR DRIVER-NOT-CONNECTED"},
    DriverFault{"DriverStalled",
                [](UpsdLab& lab) { lab.SignalDriver("ups1", SIGSTOP); },
                [](UpsdLab& lab) { lab.SignalDriver("ups1", SIGCONT); },
                "ERR DATA-STALE"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(NutDaemonTest, ForcedShutdownWarnsAndCountsDownFromAtMostFiveSeconds) {
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n"}});
    ASSERT_TRUE(lab.Start());
    StartDaemon({"--nut", lab.target()});
    OpenMonitor();
    ASSERT_TRUE(lab.ForcedShutdown("ups1"));
    ASSERT_TRUE(monitor.WaitFor("E5")) << daemon.Stderr();
    // 8 s covers a countdown of at most five seconds with some three to spare.
    ASSERT_TRUE(monitor.WaitFor("T0", 8s)) << daemon.Stderr();
    const std::vector<int> countdowns = monitor.Countdowns();
    ASSERT_FALSE(countdowns.empty());
    // Only an upper bound, since the first value seen depends on when the countdown is first
    // reported; a start at 5 or at 4 passes, one at 30 does not.
    EXPECT_LE(countdowns.front(), 5);
    EXPECT_EQ(monitor.Changes(), (Words{"C1", "E5"})) << daemon.Stderr();
    EXPECT_TRUE(WaitForLog("shutdown countdown reached zero"));
}

struct StartCase {
    const char* name;
    std::string ups;  // named with --nut, or empty for the first one
    Words changes;    // what a monitor that opens sees
};

class NutDaemonStart : public NutDaemonTest, public testing::WithParamInterface<StartCase> {};

TEST_P(NutDaemonStart, AMonitorFirstGetsTheUpsAsItIs) {
    // The two differ in status, so the words tell which one is watched: ups1 gives C1 and E1, ups2
    // gives C1 alone. A name that upsd does not list, ups7, gives C1 and E7, because the server is
    // reached but the UPS is not found.
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OB DISCHRG\n"}, {"ups2", "ups.status: OL\n"}});
    ASSERT_TRUE(lab.Start());
    StartDaemon({"--nut", lab.target(GetParam().ups)});
    OpenMonitor();
    // OpenMonitor returns at C1, so what follows it has to be read here before the comparison.
    monitor.Listen(600ms);
    EXPECT_EQ(monitor.Changes(), GetParam().changes) << daemon.Stderr();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Upses, NutDaemonStart, testing::Values(
    StartCase{"FirstUpsOnBattery", "", {"C1", "E1"}},
    StartCase{"NamedFirstOnBattery", "ups1", {"C1", "E1"}},
    StartCase{"SecondUpsNamedOnLine", "ups2", {"C1"}},
    StartCase{"UnknownUps", "ups7", {"C1", "E7"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(NutDaemonTest, SilentOnBatteryForFifteenSecondsCountsAsBatteryLow) {
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OB\n"}});
    ASSERT_TRUE(lab.Start());
    StartDaemon({"--nut", lab.target()});
    OpenMonitor();
    // upsd may stop only after the daemon is known to have seen the battery state; otherwise the
    // silence would start from a UPS whose state is unknown.
    ASSERT_TRUE(monitor.WaitFor("E1"));
    lab.StopUpsd();
    ASSERT_TRUE(monitor.WaitFor("C0"));
    // The fifteen seconds run from a moment the test does not see, so the wait allows five more.
    ASSERT_TRUE(monitor.WaitFor("E2", 20s)) << daemon.Stderr();
    EXPECT_EQ(monitor.Changes(), (Words{"C1", "E1", "C0", "E2"})) << daemon.Stderr();
    EXPECT_NE(monitor.Countdowns().back(), 0);
}

// One password and its outcome: logins is the number upsd is expected to report for ups1, and
// logged is the text to wait for.
struct LoginCase {
    const char* name;
    const char* password;
    int logins;
    const char* logged;
};

class NutDaemonLogin : public NutDaemonTest, public testing::WithParamInterface<LoginCase> {};

TEST_P(NutDaemonLogin, AttachesAsASecondaryOrWatchesWithout) {
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n"}});
    ASSERT_TRUE(lab.Start());
    const std::string file = output.str() + "/nut-password";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // daemon reads it. The mode 0600 set next matters: NutDaemonCommandLine shows that a password
    // file with 0644 is refused.
    std::ofstream(file) << GetParam().password << "\n";
    ::chmod(file.c_str(), 0600);
    StartDaemon({"--nut", lab.target(), "--nut-user", UpsdLab::kMonitorUser,
                 "--nut-password-file", file});
    OpenMonitor();
    // Waited for before the logins are counted, as a connection notice alone does not show that
    // the login attempt is over.
    ASSERT_TRUE(WaitForLog(GetParam().logged)) << daemon.Stderr();
    EXPECT_EQ(lab.NumLogins("ups1"), GetParam().logins);
    EXPECT_EQ(daemon.Stderr().find(GetParam().password), std::string::npos)
        << "the password is never logged";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Passwords, NutDaemonLogin, testing::Values(
    LoginCase{"Right", UpsdLab::kMonitorPassword, 1, "attached to ups1 as a secondary"},
    LoginCase{"Wrong", "not the password", 0, "failed: ERR ACCESS-DENIED (watching without it)"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(NutDaemonTest, AnotherHostFromTheMonitorMovesTheWatch) {
    UpsdLab here(UpsdLab::Upses{{"ups1", "ups.status: OL\n"}, {"ups9", "ups.status: OL\n"}});
    ASSERT_TRUE(here.Start());
    // The settings below change only the host, so this server takes the same port on another
    // loopback address. ups9 is on line at the first server and on battery here, so E1 proves that
    // the watch has moved. ups0 is listed first and on line: a daemon that took the first UPS
    // instead of keeping the name would send no E1.
    UpsdLab there(UpsdLab::Upses{{"ups0", "ups.status: OL\n"}, {"ups9", "ups.status: OB\n"}}, "127.0.0.2",
                  here.port());
    ASSERT_TRUE(there.Start());
    StartDaemon({"--nut", here.target("ups9")});
    OpenMonitor();
    SettingsRecord record = SettingsStore::Defaults();
    record.setHostAddress({127, 0, 0, 2});
    MonitorSide::Send(SVC_PUT_SETTINGS, &record);
    // The same UPS name, which the other server lists too, on battery there.
    ASSERT_TRUE(monitor.WaitFor("E1")) << daemon.Stderr();
    EXPECT_NE(daemon.Stderr().find("watching ups9@127.0.0.2"), std::string::npos);
    const std::vector<CEventRecord> records = LogRecords();
    ASSERT_FALSE(records.empty());
    // The newest record is last, and it must carry the address of the server now being watched,
    // not of the one the daemon was started with.
    EXPECT_EQ(records.back().m_description, "AC Failure");
    EXPECT_EQ(records.back().m_hostAddress, HostAddressFromOctets(127, 0, 0, 2));
}

// behaviour is a function, so the server's behaviour is made when the test runs and not when the
// suite is registered.
struct Misbehaving {
    const char* name;
    std::function<FakeNutServer::Behaviour()> behaviour;
};

class NutDaemonMisbehavingServer : public NutDaemonTest,
                                   public testing::WithParamInterface<Misbehaving> {};

TEST_P(NutDaemonMisbehavingServer, RequestsAreStillAnsweredAtOnce) {
    FakeNutServer server(GetParam().behaviour());
    StartDaemon({"--nut", "127.0.0.1:" + std::to_string(server.port())});
    const auto end = std::chrono::steady_clock::now() + 5s;
    // Requests sent before the daemon has reached the server would prove nothing, so up to 5 s are
    // allowed for its connection.
    while (server.accepted() == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(server.accepted(), 0);
    // Well inside the reply time-out: a daemon that waited on upsd would be
    // silent here for seconds.
    for (int i = 0; i < 5; ++i) {
        MonitorSide::Send(SVC_GET_SETTINGS);
        // Next is called directly, so the reply does not go through Take and leaves no word in
        // seen.
        EXPECT_TRUE(MonitorSide::Next(monitor.status, 500ms).has_value()) << "request " << i;
        std::this_thread::sleep_for(100ms);
    }
    // Accepting the connection is not enough to count as connected: without a usable answer from
    // the server, the monitor is told C0.
    OpenMonitor("C0");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Servers, NutDaemonMisbehavingServer, testing::Values(
    Misbehaving{"NeverAnswers", [] { return FakeNutServer::Silent(); }},
    Misbehaving{"HalfALine", [] { return FakeNutServer::Says("BEGIN LIST UPS\nUPS ups1 \"des"); }},
    Misbehaving{"HundredMegabyteLine", [] { return FakeNutServer::EndlessLine(); }}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(NutDaemonTest, ASlowNameLookupHoldsNoRequest) {
    // A name server that never answers, seen by this test and its daemon
    // alone: a private copy of the mounts with its own resolv.conf.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "cannot make a private mount namespace";
    }
    const std::string conf = output.str() + "/resolv.conf";
    std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n";
    // Laid over the system's file before the daemon starts, so that its resolver reads this one.
    // As the mounts were made private above, nothing outside this namespace sees the change.
    ASSERT_EQ(::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);
    UdpSocket nameServer;
    ASSERT_TRUE(nameServer.Bind(53, INADDR_LOOPBACK));

    StartDaemon({"--nut", "ups1@ups.pylonwatch-test.invalid"});
    // A query arriving here proves that the lookup is under way. It stays unanswered, and two
    // tries of 5 s keep the lookup busy for about 10 s, while the five requests below take at most
    // about 3 s and the wait for the end 2 s more.
    ASSERT_TRUE(MonitorSide::Next(nameServer, 5s).has_value()) << "no lookup started";
    for (int i = 0; i < 5; ++i) {
        MonitorSide::Send(SVC_GET_SETTINGS);
        EXPECT_TRUE(MonitorSide::Next(monitor.status, 500ms).has_value()) << "request " << i;
        std::this_thread::sleep_for(100ms);
    }
    // Sent while the lookup is still pending: the daemon has to end with status 0 without waiting
    // for the resolver.
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(2s), 0) << "the lookup holds the end too";
    ::umount("/etc/resolv.conf");
}

// Arguments that must be refused and a part of the message expected. OPEN_FILE in args stands for
// a path that is known only once the test has its temporary directory.
struct BadOption {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

class NutDaemonCommandLine : public NutDaemonTest, public testing::WithParamInterface<BadOption> {};

TEST_P(NutDaemonCommandLine, RefusesWithAClearMessage) {
    const std::string open = output.str() + "/open-password";
    std::ofstream(open) << "pw\n";
    ::chmod(open.c_str(), 0644);
    std::vector<std::string> args = GetParam().args;
    // Works on a copy because GetParam() is const; the reference lets the path replace the
    // placeholder in place.
    for (std::string& a : args) {
        if (a == "OPEN_FILE") {
            a = open;
        }
    }
    // Status 2 is the refusal of a command line; the reason goes to stderr, whereas the help text
    // below goes to stdout with status 0.
    EXPECT_EQ(daemon.Run(args), 2);
    EXPECT_NE(daemon.Stderr().find(GetParam().says), std::string::npos) << daemon.Stderr();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Options, NutDaemonCommandLine, testing::Values(
    BadOption{"PasswordFileOpenToOthers",
              {"--nut-user", "mon", "--nut-password-file", "OPEN_FILE"}, "others may read or change it"},
    BadOption{"UserWithoutPassword", {"--nut-user", "mon"}, "go together"},
    BadOption{"BadTarget", {"--nut", "ups@host:99999"}, "port must be a number"},
    BadOption{"PollTooSlow", {"--nut-poll", "60"}, "--nut-poll: seconds from 0.1 to 10"},
    BadOption{"RangeTooWide", {"--scan-net", "10.0.0.0/16"}, "at most a /22"},
    BadOption{"NutWithDemo", {"--demo", "--nut", "127.0.0.1"}, "--demo and --scenario simulate one"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(NutDaemonTest, HelpSaysHowToPointItAtAServer) {
    EXPECT_EQ(daemon.Run({"--help"}), 0);
    for (const char* word : {"--nut UPS@HOST[:PORT]", "--nut-user NAME", "--nut-password-file FILE",
                             "--nut-poll SECONDS", "--scan-net CIDR", "port 3493"}) {
        EXPECT_NE(daemon.Stdout().find(word), std::string::npos) << word;
    }
}

// A upsd on this machine that the command line did not name (here the
// default target, 127.0.0.1:3493, free in the test's own network) is believed
// only when root, nut or the service's account runs it. One started by root
// that drops to nobody after opening its socket, as Debian's drops to nut,
// is believed; one run by nobody from the start is not: disconnected, and
// the event log names the account.
struct LocalServerCase {
    const char* name;
    bool runByNobody;
    bool believed;
};

class NutDaemonLocalServer : public NutDaemonTest,
                             public testing::WithParamInterface<LocalServerCase> {};

TEST_P(NutDaemonLocalServer, IsBelievedOnlyFromATrustedAccount) {
    // On battery, so that believing this server shows as E1, which a daemon that ignores its state
    // cannot send.
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OB\n"}}, "127.0.0.1", 3493);
    if (GetParam().runByNobody) {
        // Comes before Start, because the case is about the account upsd has from its beginning.
        lab.RunUpsdAs("nobody");
    }
    ASSERT_TRUE(lab.Start());
    StartDaemon({});
    if (GetParam().believed) {
        OpenMonitor();
        ASSERT_TRUE(monitor.WaitFor("E1")) << daemon.Stderr();
        EXPECT_EQ(daemon.Stderr().find("not believed"), std::string::npos) << daemon.Stderr();
        return;
    }
    // Waited for before the monitor opens, so that the C0 below follows from the refusal and is
    // not merely the state before the first connection.
    ASSERT_TRUE(WaitForLog("not believed")) << daemon.Stderr();
    OpenMonitor("C0");
    monitor.Listen(500ms);
    EXPECT_EQ(monitor.Changes(), (Words{"C0"})) << "no state is taken from it";
    bool named = false;
    for (const CEventRecord& r : LogRecords()) {
        // One record that names the account is enough, so each result is or-ed into named. The
        // number comes from the system's own entry for nobody, as it differs between systems.
        named = named || r.m_description.find("runs as account " +
                                              std::to_string(AccountSocket::NobodyUid()) +
                                              " (nobody)") != std::string::npos;
    }
    EXPECT_TRUE(named) << daemon.Stderr();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Accounts, NutDaemonLocalServer, testing::Values(
    LocalServerCase{"StartedByRoot", false, true},
    LocalServerCase{"RunByNobody",   true,  false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The login given with --nut belongs to that server: a watch the settings
// move to another server reads there without one, and says so.
TEST_F(NutDaemonTest, AMovedWatchNeverSendsTheLogin) {
    UpsdLab here(UpsdLab::Upses{{"ups1", "ups.status: OL\n"}});
    ASSERT_TRUE(here.Start());
    // Guards heard, which the server's handler fills while the test reads it. Both are declared
    // before the server and so outlive it, as locals are destroyed in reverse order.
    std::mutex mutex;
    std::vector<std::string> heard;
    // A server that answers like upsd and writes down every line it hears.
    FakeNutServer there(
        [&](int fd) {
            std::string pending;
            char chunk[512];
            for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
                pending.append(chunk, static_cast<std::size_t>(n));
                // TCP keeps no line boundaries, so only whole lines are taken and the rest waits
                // for the next chunk: "LIST UPS\nLIST V" gives "LIST UPS" and leaves "LIST V" in
                // pending.
                for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                    const std::string line = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    {
                        // The inner block releases the lock before the reply is sent, so a slow
                        // send does not hold up the test's own reading of heard.
                        std::lock_guard lock(mutex);
                        heard.push_back(line);
                    }
                    // Anything not listed gets OK, a USERNAME or PASSWORD line included. A daemon
                    // that tried to log in would thus meet no refusal and go on, and its lines
                    // would be in heard.
                    const std::string reply =
                        line == "LIST UPS"
                            ? "BEGIN LIST UPS\nUPS ups1 \"there\"\nEND LIST UPS\n"
                        : line == "LIST VAR ups1"
                            ? "BEGIN LIST VAR ups1\nVAR ups1 ups.status \"OL\"\nEND LIST VAR ups1\n"
                        : line.rfind("GET VAR ", 0) == 0 ? "ERR VAR-NOT-SUPPORTED\n"
                                                         : "OK\n";
                    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
            }
        },
        "127.0.0.2", here.port());
    const std::string file = output.str() + "/nut-password";
    std::ofstream(file) << UpsdLab::kMonitorPassword << "\n";
    ::chmod(file.c_str(), 0600);
    StartDaemon({"--nut", here.target("ups1"), "--nut-user", UpsdLab::kMonitorUser,
                 "--nut-password-file", file});
    // The login must have worked at the first server; otherwise its absence at the second would
    // show nothing.
    ASSERT_TRUE(WaitForLog("attached to ups1 as a secondary")) << daemon.Stderr();

    SettingsRecord record = SettingsStore::Defaults();
    record.setHostAddress({127, 0, 0, 2});
    MonitorSide::Send(SVC_PUT_SETTINGS, &record);
    ASSERT_TRUE(WaitForLog("reading 127.0.0.2 without a login")) << daemon.Stderr();
    // Two readings of the variables show that the daemon has settled into polling the new server,
    // which gives a login sent after the first reading time to be heard as well.
    const auto polled = [&] {
        std::lock_guard lock(mutex);
        return std::count_if(heard.begin(), heard.end(), [](const std::string& line) {
                   return line == "LIST VAR ups1";
               }) >= 2;
    };
    // At most 1000 rounds of 10 ms, about 10 s.
    for (int i = 0; i < 1000 && !polled(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // polled has given up its own lock by now, which matters because std::mutex must not be locked
    // twice by one thread. This one is declared after the server and so released before the server
    // is destroyed, letting a waiting handler finish.
    std::lock_guard lock(mutex);
    ASSERT_FALSE(heard.empty()) << daemon.Stderr();
    for (const std::string& line : heard) {
        // rfind with position 0 can match only at the start, so a result of 0 means that the line
        // begins with the word.
        EXPECT_NE(line.rfind("USERNAME", 0), 0U) << line;
        EXPECT_NE(line.rfind("PASSWORD", 0), 0U) << line;
        EXPECT_NE(line.rfind("LOGIN", 0), 0U) << line;
    }
    EXPECT_EQ(daemon.Stderr().find(UpsdLab::kMonitorPassword), std::string::npos);
}

}  // namespace
