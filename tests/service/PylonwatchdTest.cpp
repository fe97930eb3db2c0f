// The real daemon over real UDP on loopback: the test plays the monitor's
// side, binding the status and query ports and sending to the service port.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "eventlog/ArchiveReader.h"
#include "eventlog/CEventList.h"
#include "link/ServiceCodes.h"
#include "link/UpsNotices.h"
#include "link/ServiceDatagram.h"
#include "link/SettingsRecord.h"
#include "link/UdpSocket.h"
#include "platform/NamedEvent.h"
#include "service/requests/ControlChannel.h"
#include "service/store/LogStore.h"
#include "service/store/SettingsStore.h"
#include "tests/service/DaemonProcess.h"
#include "tests/service/MonitorSide.h"
#include "tests/support/AccountSocket.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A deadline against hangs only; nothing here measures speed.
constexpr auto kPatience = std::chrono::seconds(5);

class PylonwatchdTest : public testing::Test {
public:
    PylonwatchdTest()
        : runtimeEnv("XDG_RUNTIME_DIR", runtime.str()),
          daemon(home.str(), runtime.str(), output.str()) {
        ::chmod(runtime.str().c_str(), 0700);
    }

    // Both ports are bound before any daemon starts, so whatever it sends first waits in the
    // socket buffers until the test reads it. A failed bind here is fatal and keeps the test body
    // from running.
    void SetUp() override {
        ASSERT_TRUE(status.Bind(STATUS_PORT));
        ASSERT_TRUE(query.Bind(QUERY_PORT));
    }

    void Send(std::int32_t code, const SettingsRecord* record = nullptr) {
        const RequestBytes bytes = BuildRequest(code, record);
        SendRaw(bytes);
    }

    static void SendRaw(std::span<const std::uint8_t> bytes) {
        // One socket that stays open: the service takes a request that
        // changes something only from a socket it can still identify.
        static UdpSocket socket;
        // The result is ignored on purpose: StartDaemon sends requests before the daemon is
        // listening and simply tries again.
        socket.SendTo(bytes, SERVICE_ADDRESS, SERVICE_PORT);
    }

    // The next datagram on a socket, or nothing within the patience.
    static std::optional<std::vector<std::uint8_t>> Next(
        UdpSocket& socket, std::chrono::milliseconds wait = kPatience) {
        return MonitorSide::Next(socket, wait);
    }

    // The next datagram with this code, skipping others (countdown ticks).
    std::optional<std::vector<std::uint8_t>> NextWithCode(std::int32_t code) {
        // The deadline is checked only between datagrams, and each Next may wait the full patience
        // by itself. A skipped datagram at 4.9 seconds can thus stretch the call to almost 10.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            std::optional<std::vector<std::uint8_t>> d = Next(status);
            // Datagrams with another code are discarded for good, so a test that needs an earlier
            // one must read it before calling this.
            if (d && ServiceDatagram(*d).code() == code) {
                return d;
            }
        }
        return std::nullopt;
    }

    // Waits until done says so, or gives up after the patience.
    static bool WaitFor(const std::function<bool()>& done,
                        std::chrono::milliseconds patience = kPatience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // Removes only what has already arrived; an answer still on its way lands after it. Callers
    // that need quiet must wait first.
    void Drain() {
        while (Next(status, 0ms)) {
        }
        while (Next(query, 0ms)) {
        }
    }

    // Starts the daemon and waits until it answers a settings request.
    // Without arguments it simulates a UPS that only control commands
    // change: without a scenario it would watch upsd on port 3493.
    void StartDaemon(const std::vector<std::string>& args = {}) {
        daemon.Start(args.empty() ? std::vector<std::string>{"--scenario", IdleScenario()} : args);
        // A datagram sent before the daemon has bound its port is lost, hence a new request on
        // each attempt: 100 times 100 ms, about 10 seconds at most. Several requests may end up
        // answered, so the surplus replies are drained before the test begins.
        for (int attempt = 0; attempt < 100; ++attempt) {
            Send(SVC_GET_SETTINGS);
            if (Next(status, 100ms)) {
                Drain();
                return;
            }
        }
        // FAIL returns from this function only; the calling test carries on, and its own checks
        // then fail too.
        FAIL() << "pylonwatchd did not answer; stderr:\n" << daemon.Stderr();
    }

    // A command that cannot be delivered fails the test here, while one the daemon rejects comes
    // back as the answer for the caller to compare.
    std::string Control(const std::string& command) {
        std::string answer, error;
        EXPECT_TRUE(SendControlCommand(daemon.ControlPath(), command, answer, error)) << error;
        return answer;
    }

    // Asks for the event log and decodes it with the same archive classes the program uses, giving
    // the descriptions in list order. Other status datagrams read on the way are lost.
    std::vector<std::string> LogTexts() {
        Send(SVC_GET_EVENT_LOG);
        std::optional<std::vector<std::uint8_t>> reply = NextWithCode(SVC_GET_EVENT_LOG);
        EXPECT_TRUE(reply.has_value());
        std::vector<std::string> texts;
        if (!reply) {
            return texts;
        }
        // Bytes 4 to 7 hold the length of what follows the 8-byte header, and the archive starts
        // right after it.
        EXPECT_EQ(static_cast<std::size_t>(ReadInt32LE(reply->data() + 4)), reply->size() - 8);
        CEventList list;
        ArchiveReader reader{std::span<const std::uint8_t>(*reply).subspan(8)};
        EXPECT_EQ(list.Serialize(reader), ArchiveError::None);
        for (const CEventRecord& r : list) {
            texts.push_back(r.m_description);
        }
        return texts;
    }

    std::string IdleScenario() {
        // Lies in the output folder, so the home folder holds only the daemon's data files and
        // what a test puts there.
        const std::string path = output.str() + "/idle.scenario";
        std::ofstream(path) << "# no steps\n";
        return path;
    }

    // Whether the daemon's log holds text, waiting for it a while.
    bool StderrSoon(const std::string& text) { return daemon.StderrHas(text, kPatience); }

    // Reuses one file name, so a second call in the same test replaces the first scenario.
    std::string WriteScenario(const std::string& text) {
        const std::string path = output.str() + "/plan.scenario";
        std::ofstream(path) << text;
        return path;
    }

    // The order matters: the environment variable and the daemon are built from these folders.
    // Destruction runs backwards, so the daemon object goes before the variable is restored and
    // the folders are removed.
    pwtest::TempDir home, runtime, output;
    pwtest::ScopedEnv runtimeEnv;
    DaemonProcess daemon;
    UdpSocket status, query;
};

TEST_F(PylonwatchdTest, EveryExchangeFollowsItsByteLayout) {
    StartDaemon({"--scenario", WriteScenario("host 2 198.51.100.4\nhost S 192.0.2.1\n")});

    // Settings: 1032 bytes, code 1000, the record at 8-287.
    Send(SVC_GET_SETTINGS);
    std::optional<std::vector<std::uint8_t>> reply = Next(status);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 1032u);
    EXPECT_EQ(ReadInt32LE(reply->data()), SVC_GET_SETTINGS);
    SettingsRecord record;
    record.DecodeReply(*reply);
    EXPECT_EQ(record.bytes(), SettingsStore::Defaults().bytes());

    // Stored settings come back byte for byte, head bytes included.
    for (std::size_t i = 0; i < SettingsRecord::kHeadSize; ++i) {
        record.bytes()[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    record.setHostAddress({198, 51, 100, 4});
    record.setNotifyLeadSec(120);
    record.setBatteryLowDelaySec(120);  // a countdown that shows, not one at zero at once
    Send(SVC_PUT_SETTINGS, &record);
    Send(SVC_GET_SETTINGS);
    reply = Next(status);
    ASSERT_TRUE(reply);
    SettingsRecord back;
    back.DecodeReply(*reply);
    EXPECT_EQ(back.bytes(), record.bytes());

    // Host list on the query port, in the scenario's order.
    Send(SVC_QUERY_HOSTS);
    reply = Next(query);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (std::vector<std::uint8_t>{6, 0, 0,   0,  20,  0, 0, 0, 2, 0, 0,   0, 2, 0,
                                                 0, 0, 198, 51, 100, 4, 1, 0, 0, 0, 192, 0, 2, 1}));

    // Monitor open: the connection notice, state at 12-15.
    Send(SVC_MONITOR_OPEN);
    reply = Next(status);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (std::vector<std::uint8_t>{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));

    // Changes: the event code at 8-11, the countdown seconds at 8-11.
    EXPECT_EQ(Control("battery-low"), "ok");
    reply = Next(status);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (std::vector<std::uint8_t>{5, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}));
    reply = Next(status);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (std::vector<std::uint8_t>{7, 0, 0, 0, 0, 0, 0, 0, 120, 0, 0, 0}));
    EXPECT_EQ(Control("countdown off"), "ok");
    reply = NextWithCode(SVC_COUNTDOWN);
    ASSERT_TRUE(reply);
    EXPECT_EQ(ServiceDatagram(*reply).ReadInt32(8), NO_COUNTDOWN);
    EXPECT_EQ(Control("close-monitor"), "ok");
    reply = NextWithCode(SVC_CLOSE_MONITOR);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 8u);

    // The log, as the monitor decodes it; then cleared.
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Battery Low", "Scheduled Shutdown Warning."}));
    Send(SVC_CLEAR_EVENT_LOG);
    EXPECT_TRUE(LogTexts().empty());

    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0) << daemon.Stderr();
}

// A scenario that asks for figures names the UPS as simulated and gives its
// charge, which falls on battery; one that does not sends none (the byte
// layouts above see no figures notice).
TEST_F(PylonwatchdTest, ASimulatedUpsWithFiguresSaysSoAndDrainsOnBattery) {
    StartDaemon({"--scenario", WriteScenario("figures\n")});
    Send(SVC_MONITOR_OPEN);
    std::optional<std::vector<std::uint8_t>> d = NextWithCode(SVC_UPS_IDENTITY);
    ASSERT_TRUE(d) << daemon.Stderr();
    UpsIdentity identity;
    ASSERT_EQ(DecodeIdentityNotice(*d, identity), UpsNoticeError::None);
    EXPECT_EQ(identity.source, UpsSource::Simulator);
    EXPECT_EQ(identity.model, "Simulated UPS");
    d = NextWithCode(SVC_UPS_FIGURES);
    ASSERT_TRUE(d);
    UpsFigures figures;
    ASSERT_EQ(DecodeFiguresNotice(*d, figures), UpsNoticeError::None);
    EXPECT_EQ(figures.chargePercent, 100);
    EXPECT_TRUE(figures.Has(UpsWord::Online));

    EXPECT_EQ(Control("ac-failure"), "ok");
    // Figures come again as the charge falls, whole percent by whole percent.
    bool draining = false;
    for (int i = 0; i < 10 && !draining; ++i) {
        d = NextWithCode(SVC_UPS_FIGURES);
        ASSERT_TRUE(d) << daemon.Stderr();
        ASSERT_EQ(DecodeFiguresNotice(*d, figures), UpsNoticeError::None);
        draining = figures.Has(UpsWord::OnBattery) && figures.chargePercent < 100;
    }
    EXPECT_TRUE(draining);
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0) << daemon.Stderr();
}

// A simulation lists its scenario's made-up applications at zero (the
// service's own default when the scenario names none), never what runs in
// the users' sessions, even where a session tree would have one.
TEST_F(PylonwatchdTest, ASimulationClosesItsMadeUpApplications) {
    const std::filesystem::path tree = output.path() / "sessions";
    std::filesystem::create_directories(
        tree / "sys/fs/cgroup/user.slice/user-0.slice/user@0.service/app.slice" /
        "app-gnome-org.gnome.Calculator-1.scope");
    std::filesystem::create_directories(tree / "usr/share/applications");
    std::ofstream(tree / "usr/share/applications/org.gnome.Calculator.desktop")
        << "[Desktop Entry]\nType=Application\nName=Calculator\n";
    daemon.AddEnvironment("PYLONWATCH_SESSION_ROOT=" + tree.string());
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named);
        StartDaemon({"--scenario", WriteScenario(named ? "app Draw\nfile /w/plan.odg\n"
                                                       : "# no applications\n")});
        EXPECT_EQ(Control("countdown 0"), "ok");
        ASSERT_TRUE(StderrSoon("wrote ")) << daemon.Stderr();
        std::ifstream file(home.path() / "CLOSEAPP.INI");
        const std::string ini((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
        EXPECT_NE(ini.find(named ? "App0=Draw" : "App0=Text Editor"), std::string::npos) << ini;
        EXPECT_EQ(ini.find("Calculator"), std::string::npos) << ini;
        daemon.Signal(SIGTERM);
        EXPECT_EQ(daemon.Wait(), 0);
    }
}

// Two daemons run one after the other on the same home folder; the second can know the settings
// and the log only from the files the first one left.
TEST_F(PylonwatchdTest, ARestartKeepsSettingsAndLog) {
    StartDaemon();
    SettingsRecord record = SettingsStore::Defaults();
    record.setAcFailDelaySec(1800);
    record.setCommunityName("private");
    Send(SVC_PUT_SETTINGS, &record);
    EXPECT_EQ(Control("ups-lost"), "ok");
    EXPECT_EQ(Control("ups-recovered"), "ok");
    daemon.Signal(SIGTERM);
    // Waiting for the end frees the service port and lets the files be finished before the second
    // start.
    ASSERT_EQ(daemon.Wait(), 0) << daemon.Stderr();
    // The community name works like a password in SNMP, so it must not turn up in the daemon's
    // output.
    EXPECT_EQ(daemon.Stderr().find("private"), std::string::npos);

    StartDaemon();
    Send(SVC_GET_SETTINGS);
    std::optional<std::vector<std::uint8_t>> reply = Next(status);
    ASSERT_TRUE(reply);
    SettingsRecord back;
    back.DecodeReply(*reply);
    EXPECT_EQ(back.bytes(), record.bytes());
    EXPECT_EQ(LogTexts(),
              (std::vector<std::string>{"Lost connection to UPS", "Connection to UPS recovered"}));
}

struct Ending {
    const char* name;
    // Ends the running daemon in one particular way; the test itself then waits for the exit.
    std::function<void(PylonwatchdTest&)> end;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class PylonwatchdEnds : public PylonwatchdTest, public testing::WithParamInterface<Ending> {};

TEST_P(PylonwatchdEnds, CleanlyAndSavesWhatItHas) {
    StartDaemon();
    // Exactly one event is logged, which is the count expected in the file after the exit.
    EXPECT_EQ(Control("ac-failure"), "ok");
    GetParam().end(*this);
    EXPECT_EQ(daemon.Wait(), 0) << daemon.Stderr();
    EXPECT_NE(daemon.Stderr().find("stopped"), std::string::npos) << daemon.Stderr();
    EXPECT_FALSE(fs::exists(daemon.ControlPath()));
    // Read straight from the disk with the daemon gone, so only what was saved before the exit
    // counts.
    LogStore log(home.str() + "/PWEvt.dat");
    std::string note;
    ASSERT_EQ(log.Load(note), LogStore::LoadStatus::Loaded) << note;
    EXPECT_EQ(log.List().GetCount(), 1u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ways, PylonwatchdEnds, testing::Values(
    Ending{"Sigterm", [](PylonwatchdTest& t) { t.daemon.Signal(SIGTERM); }},
    Ending{"Sigint",  [](PylonwatchdTest& t) { t.daemon.Signal(SIGINT); }},
    Ending{"Quit",    [](PylonwatchdTest& t) { EXPECT_EQ(t.Control("quit"), "ok"); }},
    Ending{"CloseEvent", [](PylonwatchdTest&) {
        // Opens by name the event the running daemon waits on; a null result means there is none
        // to set.
        std::unique_ptr<NamedEvent> event = NamedEvent::Open(kServiceCloseEventName);
        ASSERT_TRUE(event);
        event->Set();
    }}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(PylonwatchdTest, KilledWhileSavingLeavesReadableFiles) {
    // Events every few milliseconds keep the log full and the saves going.
    const std::string scenario = WriteScenario(
        "0.005 ac-failure\n+0.005 battery-low\n+0.005 event 77\n+0.005 ac-normal\n"
        "+0.005 connection 3\n+0.005 connect\n0.04 loop\n");
    SettingsRecord record = SettingsStore::Defaults();
    // The rounds send 40, 75 and so on up to 215 requests, 5 ms apart, so the kill comes after at
    // least 200 ms in the first round and over a second in the last, at varying points of the
    // saving.
    for (int round = 0; round < 6; ++round) {
        StartDaemon({"--scenario", scenario});
        for (int i = 0; i < 40 + 35 * round; ++i) {
            // Each value differs from the others: i stays below 215, so the steps of 1000 never
            // overlap, and no request repeats the settings already stored.
            record.setAcFailDelaySec(static_cast<std::uint32_t>(round * 1000 + i));
            Send(SVC_PUT_SETTINGS, &record);
            std::this_thread::sleep_for(5ms);
        }
        daemon.Signal(SIGKILL);
        // A death by signal is reported as 128 plus the signal's number, here 137.
        EXPECT_EQ(daemon.Wait(), 128 + SIGKILL);

        SettingsRecord loaded;
        std::string note;
        // Either the previous or the newest settings are acceptable, since the kill may fall
        // before or after a save; what must not appear is a file that fails to load.
        EXPECT_EQ(SettingsStore(home.str() + "/PWSettings.dat").Load(loaded, note),
                  SettingsStore::LoadStatus::Loaded)
            << "round " << round << ": " << note;
        LogStore log(home.str() + "/PWEvt.dat");
        EXPECT_EQ(log.Load(note), LogStore::LoadStatus::Loaded)
            << "round " << round << ": " << note;
        EXPECT_GT(log.List().GetCount(), 0u);
    }
    // A start after the kills removes any half-written copy.
    StartDaemon();
    for (const fs::directory_entry& entry : fs::directory_iterator(home.path())) {
        EXPECT_NE(entry.path().filename().string().find(".tmp."), 1u) << entry.path();
    }
}

TEST_F(PylonwatchdTest, DamagedFilesAreReportedAndTheDaemonRuns) {
    std::ofstream(home.path() / "PWSettings.dat", std::ios::binary) << "garbage";
    // The size of 5000 bytes is used again below to recognise this very file after it has been
    // renamed.
    std::ofstream(home.path() / "PWEvt.dat", std::ios::binary) << std::string(5000, '\xFF');
    StartDaemon();
    EXPECT_EQ(Control("connect"), "ok");
    // The damaged log counts as an empty one, and the connect command before this adds no entry.
    EXPECT_TRUE(LogTexts().empty());
    const std::string err = daemon.Stderr();
    EXPECT_NE(err.find("PWSettings.dat is damaged"), std::string::npos) << err;
    EXPECT_NE(err.find("PWEvt.dat is damaged"), std::string::npos) << err;

    // The first save of the log keeps the damaged file beside it, and says so.
    EXPECT_EQ(Control("ac-failure"), "ok");
    EXPECT_TRUE(StderrSoon("kept the damaged event log as " + home.str() + "/PWEvt.dat.damaged-"))
        << daemon.Stderr();
    std::size_t kept = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(home.path())) {
        // Adds 1 for a file with the right prefix and the untouched size of 5000 bytes, otherwise
        // 0. The size is asked only when the name fits.
        kept += entry.path().filename().string().rfind("PWEvt.dat.damaged-", 0) == 0 &&
                fs::file_size(entry.path()) == 5000;
    }
    EXPECT_EQ(kept, 1u);
}

TEST_F(PylonwatchdTest, AnswersAfterAFloodOfJunk) {
    StartDaemon();
    // A fixed seed gives the same junk on each run, so a failure can be repeated.
    std::mt19937 random(7);
    UdpSocket socket;
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 0 to 1999 bytes, so empty datagrams and ones shorter than a header are
        // among them.
        bytes.resize(random() % 2000);
        for (std::uint8_t& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        socket.SendTo(bytes, SERVICE_ADDRESS, SERVICE_PORT);
    }
    // 65507 is the largest payload of a UDP datagram over IPv4: 65535 less 20 bytes of IP header
    // and 8 of UDP header.
    bytes.assign(65507, 0xEE);
    socket.SendTo(bytes, SERVICE_ADDRESS, SERVICE_PORT);
    Drain();
    // Gives the daemon time to work through its queue, so that its socket buffer has room for the
    // request below; the second drain removes what it answered meanwhile.
    std::this_thread::sleep_for(200ms);
    Drain();
    Send(SVC_GET_SETTINGS);
    EXPECT_TRUE(NextWithCode(SVC_GET_SETTINGS).has_value());
    EXPECT_EQ(Control("status").rfind("connected=1", 0), 0u);
}

TEST_F(PylonwatchdTest, ControlSocketIsPrivate) {
    StartDaemon();
    struct stat st {};
    ASSERT_EQ(::stat(daemon.ControlPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask strips the file type from the mode, leaving the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string answer, error;
    // Delivery succeeds even for a command that does not exist; the rejection is in the answer's
    // text.
    ASSERT_TRUE(SendControlCommand(daemon.ControlPath(), "explode", answer, error)) << error;
    EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
}

TEST_F(PylonwatchdTest, ListensOnLoopbackOnly) {
    StartDaemon();
    // Were the daemon bound to every address, this bind would find the port taken.
    UdpSocket other;
    EXPECT_TRUE(other.Bind(SERVICE_PORT, INADDR_LOOPBACK + 1));  // 127.0.0.2
}

// The system service has no one to step aside for: a port in use is an error.
TEST_F(PylonwatchdTest, APortInUseIsAClearError) {
    UdpSocket holder;
    ASSERT_TRUE(holder.Bind(SERVICE_PORT, INADDR_LOOPBACK));
    const fs::path system = output.path() / "system";
    for (const char* dir : {"state", "run", "etc"}) {
        fs::create_directories(system / dir);
    }
    daemon.UseSystemDirectories((system / "state").string(), (system / "run").string(),
                                (system / "etc").string());
    EXPECT_EQ(daemon.Run({"--system", "--scenario", IdleScenario()}), 1);
    EXPECT_NE(daemon.Stderr().find("127.0.0.1:13012"), std::string::npos) << daemon.Stderr();
    EXPECT_NE(daemon.Stderr().find("in use"), std::string::npos) << daemon.Stderr();
}

// The window announces itself once, at its start; a daemon that starts again
// (killed, or restarted by systemd) must still reach it.
TEST_F(PylonwatchdTest, ARestartedDaemonStillReachesTheOpenWindow) {
    StartDaemon();
    Send(SVC_MONITOR_OPEN);
    ASSERT_TRUE(NextWithCode(SVC_CONNECTION));
    // SIGKILL leaves the daemon no chance to tell the window anything or to tidy up.
    daemon.Signal(SIGKILL);
    ASSERT_EQ(daemon.Wait(), 128 + SIGKILL);

    // Started directly, since StartDaemon would drain the status socket and throw away the
    // connection notice this test waits for.
    daemon.Start({"--scenario", IdleScenario()});
    EXPECT_TRUE(NextWithCode(SVC_CONNECTION)) << daemon.Stderr();
    // The notice may arrive before the daemon is ready for commands, so its log is awaited before
    // the control socket is used.
    ASSERT_TRUE(StderrSoon("listening on"));
    EXPECT_EQ(Control("ac-failure"), "ok");
    std::optional<std::vector<std::uint8_t>> event = NextWithCode(SVC_EVENT);
    ASSERT_TRUE(event) << daemon.Stderr();
    EXPECT_EQ(ServiceDatagram(*event).ReadInt32(8), 1);  // AC failure

    // A window that the service itself closed is not looked for again.
    EXPECT_EQ(Control("close-monitor"), "ok");
    ASSERT_TRUE(NextWithCode(SVC_CLOSE_MONITOR));
    daemon.Signal(SIGTERM);
    ASSERT_EQ(daemon.Wait(), 0);
    // Draining does no harm here: the answer to the status command, not a datagram, shows whether
    // a window is known.
    StartDaemon();
    EXPECT_NE(Control("status").find("monitor=0"), std::string::npos);
}

// A window on a port of its own announces itself once too: a user's service
// killed and started again takes it back from its runtime directory and sends
// it the state and every change, as to the window on 13995.
TEST_F(PylonwatchdTest, ARestartedDaemonStillReachesAWindowOfItsOwnPort) {
    StartDaemon();
    UdpSocket window;
    ASSERT_TRUE(window.Bind(0, INADDR_LOOPBACK));
    ASSERT_TRUE(window.SendTo(BuildRequest(SVC_MONITOR_OPEN), SERVICE_ADDRESS, SERVICE_PORT));
    ASSERT_TRUE(Next(window));
    daemon.Signal(SIGKILL);
    ASSERT_EQ(daemon.Wait(), 128 + SIGKILL);
    EXPECT_TRUE(fs::exists(runtime.path() / "pylonwatch" / "announced-windows"));
    while (Next(window, 100ms)) {
    }

    daemon.Start({"--scenario", IdleScenario()});
    const auto connection = Next(window);
    ASSERT_TRUE(connection) << daemon.Stderr();
    EXPECT_EQ(ServiceDatagram(*connection).code(), SVC_CONNECTION);
    ASSERT_TRUE(StderrSoon("listening on"));
    EXPECT_EQ(Control("ac-failure"), "ok");
    std::optional<std::vector<std::uint8_t>> event;
    for (int i = 0; i < 10 && (!event || ServiceDatagram(*event).code() != SVC_EVENT); ++i) {
        event = Next(window);
    }
    ASSERT_TRUE(event) << daemon.Stderr();
    EXPECT_EQ(ServiceDatagram(*event).code(), SVC_EVENT);
    EXPECT_EQ(ServiceDatagram(*event).ReadInt32(8), 1) << "AC failure";
}

// A FIFO in a data file's place would block the daemon in open, deaf to
// everything; a link would serve another file of the user's.
TEST_F(PylonwatchdTest, DataFilesThatAreNotRegularFilesAreNotRead) {
    ASSERT_EQ(::mkfifo((home.path() / "PWSettings.dat").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((home.path() / "PWEvt.dat").c_str(), 0600), 0);
    // StartDaemon returning without a failure is itself part of the test: opening a FIFO for
    // reading waits for a writer, and there is none.
    StartDaemon();
    EXPECT_NE(daemon.Stderr().find("PWEvt.dat: not a regular file"), std::string::npos)
        << daemon.Stderr();
    daemon.Signal(SIGTERM);
    ASSERT_EQ(daemon.Wait(), 0);

    // The FIFO has to go first, because a symbolic link cannot be created over an existing name.
    fs::remove(home.path() / "PWEvt.dat");
    // The length is given explicitly, as the string would otherwise end at its first zero byte.
    std::ofstream(output.path() / "other", std::ios::binary) << std::string("\1\0\0\0", 4);
    fs::create_symlink(output.path() / "other", home.path() / "PWEvt.dat");
    StartDaemon();
    EXPECT_NE(daemon.Stderr().find("PWEvt.dat: it is a symbolic link"), std::string::npos)
        << daemon.Stderr();
}

TEST_F(PylonwatchdTest, ADataDirectoryOthersMayWriteIsRefused) {
    // The mode is loosened before the start, because the daemon is expected to refuse the folder
    // and exit with 1.
    ASSERT_EQ(::chmod(home.str().c_str(), 0777), 0);
    EXPECT_EQ(daemon.Run({"--scenario", IdleScenario()}), 1);
    EXPECT_NE(daemon.Stderr().find("others may write"), std::string::npos) << daemon.Stderr();
}

TEST_F(PylonwatchdTest, AFloodOfRequestsIsFoldedInTheLog) {
    StartDaemon({"--verbose", "--scenario", IdleScenario()});
    UdpSocket socket;
    const RequestBytes request = BuildRequest(SVC_CLEAR_EVENT_LOG);
    for (int i = 0; i < 3000; ++i) {
        socket.SendTo(request, SERVICE_ADDRESS, SERVICE_PORT);
    }
    // The summary line is awaited first, so the count below is taken after folding has set in.
    EXPECT_TRUE(StderrSoon("repeated ")) << daemon.Stderr().substr(0, 2000);
    const std::string err = daemon.Stderr();
    std::size_t lines = 0;
    // Stepping one past each match keeps find from returning the same place again.
    for (std::size_t at = 0; (at = err.find("request: clear event log", at)) != std::string::npos;
         ++at) {
        ++lines;
    }
    // 3000 requests were sent; one line for each would be far beyond this bound.
    EXPECT_LT(lines, 50u);
}

struct CommandLine {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    // This and the next field are substrings to be found in the two outputs, not their whole text.
    const char* stdoutHas;
    const char* stderrHas;
};

class PylonwatchdCommandLine : public PylonwatchdTest,
                               public testing::WithParamInterface<CommandLine> {};

TEST_P(PylonwatchdCommandLine, ExitsWithItsCodeAndSaysWhy) {
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        // The scenario's path depends on the temporary folder and is unknown when the table is
        // built, so a placeholder stands in the arguments. The misspelt command is on the third
        // line, with a comment line before it, so the number in the message shows that comments
        // are counted.
        if (arg == "BAD_SCENARIO") {
            arg = WriteScenario("0 connect\n# fine\n3 ac-falure\n");
        }
    }
    EXPECT_EQ(daemon.Run(args), GetParam().exitCode);
    EXPECT_NE(daemon.Stdout().find(GetParam().stdoutHas), std::string::npos) << daemon.Stdout();
    std::string expectedErr = GetParam().stderrHas;
    // The placeholder for the expected message is replaced in the same way, now that the path is
    // known.
    if (expectedErr == "FILE:3:") {
        expectedErr = output.str() + "/plan.scenario:3: unknown command 'ac-falure'";
    }
    EXPECT_NE(daemon.Stderr().find(expectedErr), std::string::npos) << daemon.Stderr();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Arguments, PylonwatchdCommandLine, testing::Values(
    CommandLine{"Help",           {"--help"},                        0, "ctl COMMAND", ""},
    CommandLine{"UnknownOption",  {"--bogus"},                       2, "", "unknown argument '--bogus'"},
    CommandLine{"OldRunProgram",  {"--run-program", "--help"},       0, "--dry-run",
                "--run-program is no longer needed; ignored"},
    CommandLine{"BadScenario",    {"--scenario", "BAD_SCENARIO"},    2, "", "FILE:3:"},
    CommandLine{"CheckBad",       {"--check-scenario", "BAD_SCENARIO"}, 2, "", "FILE:3:"},
    CommandLine{"MissingScenario", {"--scenario", "/nonexistent/x"}, 2, "", "/nonexistent/x: no such file"},
    CommandLine{"BadControlWord", {"ctl", "fly"},                    2, "", "unknown command 'fly'"},
    CommandLine{"NoDaemonToControl", {"ctl", "connect"},             3, "", "no pylonwatchd is running"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A window on a port of its own announces itself from there and hears every
// notice there; once its socket is gone and another account holds the port,
// that account hears nothing, nor does the window's account when it takes the
// port again without announcing itself.
TEST_F(PylonwatchdTest, AnAnnouncedWindowIsHeardUntilItsPortChangesHands) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a socket of another account needs root";
    }
    StartDaemon();
    std::optional<UdpSocket> window;
    window.emplace();
    ASSERT_TRUE(window->Bind(0, INADDR_LOOPBACK));
    const std::uint16_t port = window->LocalPort();
    const RequestBytes open = BuildRequest(SVC_MONITOR_OPEN, nullptr);
    ASSERT_TRUE(window->SendTo(open, SERVICE_ADDRESS, SERVICE_PORT));
    const auto connection = Next(*window);
    ASSERT_TRUE(connection);
    EXPECT_EQ(ServiceDatagram(*connection).code(), SVC_CONNECTION);
    EXPECT_EQ(Control("ac-failure"), "ok");
    const auto event = Next(*window);
    ASSERT_TRUE(event);
    EXPECT_EQ(ServiceDatagram(*event).ReadInt32(8), 1) << "AC failure";

    window.reset();
    AccountSocket nobody(AccountSocket::NobodyUid(), AccountSocket::NobodyGid(),
                         AccountSocket::Kind::Udp, port);
    ASSERT_TRUE(nobody.IsOpen());
    Drain();
    EXPECT_EQ(Control("ac-normal"), "ok");
    ASSERT_TRUE(NextWithCode(SVC_EVENT)) << "this account's window on 13995 hears it";
    EXPECT_EQ(nobody.Waiting(), 0U) << "the port's new holder heard a notice";
    nobody.Close();

    window.emplace();
    ASSERT_TRUE(window->Bind(port, INADDR_LOOPBACK));
    EXPECT_EQ(Control("battery-low"), "ok");
    ASSERT_TRUE(NextWithCode(SVC_EVENT));
    EXPECT_FALSE(Next(*window, 300ms)) << "a forgotten window hears nothing until it announces";
}

// Requests from each kind of sender: this account (root here, which is the
// service's own), `nobody` (a child that dropped its ids; its socket stays
// open) and a socket closed before the service could look (the daemon is
// stopped while the request is sent and the socket closed). A request that
// changes something is taken only from an identified, allowed sender; one
// that only reads is answered unless another account's socket sent it, and
// by the service for the whole machine (--system) from every account.
enum class From { OwnAccount, OwnIpv6, Nobody, Closed };
struct RequestSenderCase {
    const char* name;
    From from;
    std::int32_t code;
    const char* logName;
    bool taken;
    bool system = false;
    // The answer goes to the asking socket only, not to this account's
    // status port (another account asked).
    bool toAsker = false;
    // The asking socket announced itself as a window first.
    bool announced = false;
    // An answer is due to the asking socket (toAsker).
    bool answerDue = true;
};

class RequestSenders : public PylonwatchdTest,
                       public testing::WithParamInterface<RequestSenderCase> {};

TEST_P(RequestSenders, OnlyAllowedAccountsChangeTheService) {
    const RequestSenderCase& c = GetParam();
    if (c.system) {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "nobody's socket needs root";
        }
        const fs::path system = output.path() / "system";
        for (const char* dir : {"state", "run", "etc"}) {
            fs::create_directories(system / dir);
        }
        daemon.UseSystemDirectories((system / "state").string(), (system / "run").string(),
                                    (system / "etc").string());
        StartDaemon({"--system", "--verbose", "--scenario", IdleScenario()});
    } else {
        StartDaemon({"--verbose", "--scenario", IdleScenario()});
    }
    SettingsRecord record = SettingsStore::Defaults();
    record.setHostAddress({10, 1, 2, 3});
    const RequestBytes bytes = BuildRequest(c.code, &record);
    std::unique_ptr<AccountSocket> nobody;
    std::size_t waitingBefore = 0;
    Drain();
    switch (c.from) {
        case From::OwnAccount:
            SendRaw(bytes);
            break;
        case From::OwnIpv6:
            // This account's IPv6 socket, through ::ffff:127.0.0.1.
            nobody = std::make_unique<AccountSocket>(::geteuid(), ::getegid(),
                                                     AccountSocket::Kind::Udp6);
            ASSERT_TRUE(nobody->SendTo(bytes, SERVICE_PORT));
            break;
        case From::Nobody:
            nobody = std::make_unique<AccountSocket>(
                AccountSocket::NobodyUid(), AccountSocket::NobodyGid(), AccountSocket::Kind::Udp);
            if (c.announced) {
                ASSERT_TRUE(nobody->SendTo(BuildRequest(SVC_MONITOR_OPEN, &record), SERVICE_PORT));
                ASSERT_TRUE(StderrSoon("request: monitor open")) << daemon.Stderr();
                ASSERT_TRUE(WaitFor([&] { return nobody->Waiting() > 0; })) << "its state";
                std::this_thread::sleep_for(100ms);  // the whole state has come
            }
            waitingBefore = nobody->Waiting();
            ASSERT_TRUE(nobody->SendTo(bytes, SERVICE_PORT));
            break;
        case From::Closed: {
            daemon.Signal(SIGSTOP);
            {
                UdpSocket gone;
                ASSERT_TRUE(gone.SendTo(bytes, SERVICE_ADDRESS, SERVICE_PORT));
            }
            daemon.Signal(SIGCONT);
            break;
        }
    }
    const std::string verdict = c.taken ? std::string("request: ") + c.logName
                                        : std::string("dropped a request (") + c.logName + ")";
    ASSERT_TRUE(StderrSoon(verdict)) << daemon.Stderr();
    // A dropped request has done all it ever does once its drop is logged.
    const std::chrono::milliseconds wait = c.taken ? std::chrono::milliseconds(kPatience) : 0ms;
    if (c.toAsker) {
        // The answer reaches the asking socket, and nothing of it this
        // account's status port.
        EXPECT_EQ(WaitFor([&] { return nobody->Waiting() > waitingBefore; },
                          c.answerDue ? kPatience : 500ms),
                  c.answerDue);
        for (auto d = Next(status, 300ms); d; d = Next(status, 300ms)) {
            EXPECT_NE(ServiceDatagram(*d).code(), c.code) << "the answer reached another account";
        }
        return;
    }
    switch (c.code) {
        case SVC_GET_SETTINGS:
            // Taken: the settings themselves come back, not just any notice.
            EXPECT_EQ(c.taken ? NextWithCode(SVC_GET_SETTINGS).has_value()
                              : Next(status, wait).has_value(),
                      c.taken);
            break;
        case SVC_QUERY_HOSTS:
            EXPECT_EQ(Next(query, wait).has_value(), c.taken);
            break;
        case SVC_PUT_SETTINGS: {
            Drain();
            Send(SVC_GET_SETTINGS);
            const std::optional<std::vector<std::uint8_t>> reply = NextWithCode(SVC_GET_SETTINGS);
            ASSERT_TRUE(reply);
            SettingsRecord now;
            now.DecodeReply(*reply);
            EXPECT_EQ(now.hostAddress() == record.hostAddress(), c.taken);
            break;
        }
        default:
            break;
    }
}

// clang-format off
const RequestSenderCase kRequestSenders[] = {
    {"OwnPutSettings",      From::OwnAccount, SVC_PUT_SETTINGS,    "put settings",    true},
    {"OwnClearEventLog",    From::OwnAccount, SVC_CLEAR_EVENT_LOG, "clear event log", true},
    {"OwnQueryHosts",       From::OwnAccount, SVC_QUERY_HOSTS,     "query hosts",     true},
    {"OwnGetSettings",      From::OwnAccount, SVC_GET_SETTINGS,    "get settings",    true},
    {"OwnGetEventLog",      From::OwnAccount, SVC_GET_EVENT_LOG,   "get event log",   true},
    {"OwnIpv6PutSettings",  From::OwnIpv6,    SVC_PUT_SETTINGS,    "put settings",    true},
    {"OwnIpv6QueryHosts",   From::OwnIpv6,    SVC_QUERY_HOSTS,     "query hosts",     true},
    {"NobodyPutSettings",   From::Nobody,     SVC_PUT_SETTINGS,    "put settings",    false},
    {"NobodyClearEventLog", From::Nobody,     SVC_CLEAR_EVENT_LOG, "clear event log", false},
    {"NobodyQueryHosts",    From::Nobody,     SVC_QUERY_HOSTS,     "query hosts",     false},
    {"NobodyGetSettings",   From::Nobody,     SVC_GET_SETTINGS,    "get settings",    false},
    {"NobodyMonitorOpen",   From::Nobody,     SVC_MONITOR_OPEN,    "monitor open",    false},
    {"ClosedPutSettings",   From::Closed,     SVC_PUT_SETTINGS,    "put settings",    false},
    {"ClosedClearEventLog", From::Closed,     SVC_CLEAR_EVENT_LOG, "clear event log", false},
    {"ClosedQueryHosts",    From::Closed,     SVC_QUERY_HOSTS,     "query hosts",     false},
    {"ClosedGetSettings",   From::Closed,     SVC_GET_SETTINGS,    "get settings",    true},
    {"ClosedGetEventLog",   From::Closed,     SVC_GET_EVENT_LOG,   "get event log",   true},
    {"SystemNobodyGetSettings",   From::Nobody, SVC_GET_SETTINGS,    "get settings",    true,  true, true},
    {"SystemNobodyGetEventLogFromItsWindow", From::Nobody, SVC_GET_EVENT_LOG, "get event log", true, true,
     true, true},
    {"SystemNobodyGetEventLogElsewhereGetsNothing", From::Nobody, SVC_GET_EVENT_LOG, "get event log",
     true, true, true, false, false},
    {"SystemNobodyMonitorOpen",   From::Nobody, SVC_MONITOR_OPEN,    "monitor open",    true,  true},
    {"SystemNobodyPutSettings",   From::Nobody, SVC_PUT_SETTINGS,    "put settings",    false, true},
    {"SystemNobodyClearEventLog", From::Nobody, SVC_CLEAR_EVENT_LOG, "clear event log", false, true},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Senders, RequestSenders, testing::ValuesIn(kRequestSenders),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// The system service in the test's own directories, reading every
// account's requests.
class SystemReaders : public PylonwatchdTest {
protected:
    void StartSystem() {
        const fs::path system = output.path() / "system";
        for (const char* dir : {"state", "run", "etc"}) {
            fs::create_directories(system / dir);
        }
        daemon.UseSystemDirectories((system / "state").string(), (system / "run").string(),
                                    (system / "etc").string());
        StartDaemon({"--system", "--scenario", IdleScenario()});
    }

    // Settings with both secrets set, put by this account (root, allowed).
    SettingsRecord PutSecrets() {
        SettingsRecord record = SettingsStore::Defaults();
        EXPECT_TRUE(record.setCommunityName("private"));
        EXPECT_TRUE(record.setRunProgramPath("/usr/local/sbin/ups-cleanup"));
        record.setAcFailDelaySec(77);
        Send(SVC_PUT_SETTINGS, &record);
        Drain();
        Send(SVC_GET_SETTINGS);
        const std::optional<std::vector<std::uint8_t>> reply = NextWithCode(SVC_GET_SETTINGS);
        EXPECT_TRUE(reply);
        SettingsRecord now;
        if (reply) {
            now.DecodeReply(*reply);
        }
        EXPECT_EQ(now.communityName(), "private");
        Drain();
        return record;
    }

    std::unique_ptr<AccountSocket> Nobody() {
        auto socket = std::make_unique<AccountSocket>(
            AccountSocket::NobodyUid(), AccountSocket::NobodyGid(), AccountSocket::Kind::Udp);
        EXPECT_TRUE(socket->IsOpen());
        return socket;
    }

    // The next datagram with this code that the account's socket receives.
    static std::optional<std::vector<std::uint8_t>> NextFrom(
        AccountSocket& socket, std::int32_t code,
        std::chrono::milliseconds wait = std::chrono::milliseconds(kPatience)) {
        return socket.ReceiveCode(code, wait);
    }
};

// What each reader of the settings gets back: the record whole only when it
// may change it; the community name and the program path never otherwise.
struct ReaderCase {
    const char* name;
    From from;
    bool whole;
};

class SettingsReaders : public SystemReaders, public testing::WithParamInterface<ReaderCase> {};

TEST_P(SettingsReaders, SeeTheSecretsOnlyWhenTheyMayChangeThem) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "nobody's socket needs root";
    }
    StartSystem();
    const SettingsRecord put = PutSecrets();
    const RequestBytes request = BuildRequest(SVC_GET_SETTINGS);
    std::unique_ptr<AccountSocket> nobody;
    switch (GetParam().from) {
        case From::OwnAccount:
            SendRaw(request);
            break;
        case From::Nobody:
            nobody = Nobody();
            ASSERT_TRUE(nobody->SendTo(request, SERVICE_PORT));
            break;
        case From::Closed:
            daemon.Signal(SIGSTOP);
            {
                UdpSocket gone;
                ASSERT_TRUE(gone.SendTo(request, SERVICE_ADDRESS, SERVICE_PORT));
            }
            daemon.Signal(SIGCONT);
            break;
        case From::OwnIpv6:
            FAIL() << "no row of this table asks from IPv6";
    }
    // Another account's answer goes to its own socket; the others' come to
    // the status port, held by this account.
    const std::optional<std::vector<std::uint8_t>> reply =
        nobody ? NextFrom(*nobody, SVC_GET_SETTINGS) : NextWithCode(SVC_GET_SETTINGS);
    ASSERT_TRUE(reply) << daemon.Stderr();
    SettingsRecord seen;
    seen.DecodeReply(*reply);
    EXPECT_EQ(seen.acFailDelaySec(), 77u);
    EXPECT_EQ(seen.communityName(), GetParam().whole ? "private" : "");
    EXPECT_EQ(seen.runProgramPath(), GetParam().whole ? put.runProgramPath() : "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Readers, SettingsReaders, testing::Values(
    ReaderCase{"OwnAccount",          From::OwnAccount, true},
    ReaderCase{"AnotherAccount",      From::Nobody,     false},
    ReaderCase{"AClosedSocket",       From::Closed,     false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The event log, the largest answer, goes to an account that may not change
// the settings at most once a second.
TEST_F(SystemReaders, TheEventLogGoesToAnotherAccountOnceASecond) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "nobody's socket needs root";
    }
    StartSystem();
    // Its window announced itself: the event log may go there.
    std::unique_ptr<AccountSocket> nobody = Nobody();
    ASSERT_TRUE(nobody->SendTo(BuildRequest(SVC_MONITOR_OPEN), SERVICE_PORT));
    ASSERT_TRUE(NextFrom(*nobody, SVC_CONNECTION)) << daemon.Stderr();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(nobody->SendTo(BuildRequest(SVC_GET_EVENT_LOG), SERVICE_PORT));
    }
    int answers = 0;
    while (NextFrom(*nobody, SVC_GET_EVENT_LOG, 500ms)) {
        ++answers;
    }
    EXPECT_EQ(answers, 1);
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(nobody->SendTo(BuildRequest(SVC_GET_EVENT_LOG), SERVICE_PORT));
    EXPECT_TRUE(NextFrom(*nobody, SVC_GET_EVENT_LOG));
    // This account's own requests are not held back by nobody's.
    for (int i = 0; i < 3; ++i) {
        Send(SVC_GET_EVENT_LOG);
        EXPECT_TRUE(NextWithCode(SVC_GET_EVENT_LOG)) << i;
    }
}

// A flood of reads from one account costs that account its answers: the
// service answers it within its limit, and answers every other account.
TEST_F(SystemReaders, AFloodFromOneAccountLeavesTheOthersAnswered) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "nobody's socket needs root";
    }
    StartSystem();
    PutSecrets();
    std::unique_ptr<AccountSocket> nobody = Nobody();
    const RequestBytes request = BuildRequest(SVC_GET_SETTINGS);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3000; ++i) {
        ASSERT_TRUE(nobody->SendTo(request, SERVICE_PORT));
    }
    Send(SVC_GET_SETTINGS);
    int whole = 0;
    while (std::optional<std::vector<std::uint8_t>> reply = Next(status, 500ms)) {
        if (ServiceDatagram(*reply).code() != SVC_GET_SETTINGS) {
            continue;
        }
        SettingsRecord seen;
        seen.DecodeReply(*reply);
        whole += seen.communityName() == "private" ? 1 : 0;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(whole, 1);
    // The flood's answers went to the flooding socket: within its limit.
    int redacted = 0;
    while (std::optional<std::vector<std::uint8_t>> reply =
               NextFrom(*nobody, SVC_GET_SETTINGS, 300ms)) {
        SettingsRecord seen;
        seen.DecodeReply(*reply);
        EXPECT_EQ(seen.communityName(), "");
        ++redacted;
    }
    EXPECT_LE(redacted, 20 + static_cast<int>(10 * seconds) + 1) << seconds << " s";
    EXPECT_GE(redacted, 20);
    EXPECT_TRUE(StderrSoon("over the rate limit from account " +
                           std::to_string(AccountSocket::NobodyUid())))
        << daemon.Stderr();
}

// Commands that make up what the UPS says are for a simulated UPS only.
struct ControlCase {
    const char* name;
    const char* command;
    bool simulated;
    bool taken;
};

class ControlOnARealUps : public PylonwatchdTest,
                          public testing::WithParamInterface<ControlCase> {};

TEST_P(ControlOnARealUps, TakesOnlyWhatMakesNothingUp) {
    // Without a scenario it watches upsd on 127.0.0.1:3493, where nothing
    // listens in the test's network, and UPower on a bus where none is.
    StartDaemon(GetParam().simulated ? std::vector<std::string>{"--scenario", IdleScenario()}
                                     : std::vector<std::string>{"--nut", "ups1@127.0.0.1"});
    const std::string answer = Control(GetParam().command);
    if (GetParam().taken) {
        EXPECT_EQ(answer.rfind("error", 0), std::string::npos) << answer;
    } else {
        EXPECT_EQ(answer.rfind("error: refused '" + std::string(GetParam().command) + "'", 0),
                  0u)
            << answer;
        EXPECT_NE(answer.find("watches a real UPS"), std::string::npos) << answer;
        EXPECT_NE(Control("status").find("countdown=off"), std::string::npos)
            << Control("status");
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Commands, ControlOnARealUps, testing::Values(
    ControlCase{"ForcedShutdownOnARealUps", "forced-shutdown",  false, false},
    ControlCase{"AcFailureOnARealUps",      "ac-failure",       false, false},
    ControlCase{"CountdownOnARealUps",      "countdown 5",      false, false},
    ControlCase{"DisconnectOnARealUps",     "disconnect",       false, false},
    ControlCase{"RawEventOnARealUps",       "event 1",          false, false},
    ControlCase{"StatusOnARealUps",         "status",           false, true},
    ControlCase{"AbortOnARealUps",          "shutdown-aborted", false, true},
    ControlCase{"CountdownOffOnARealUps",   "countdown off",    false, true},
    ControlCase{"ForcedShutdownSimulated",  "forced-shutdown",  true,  true},
    ControlCase{"AcFailureSimulated",       "ac-failure",       true,  true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
